// Ready signal, external links, the native save dialog and PDFs written to the cache folder.
// Outside the host each one falls back to what a browser can do.
import { invokeHost, isDesktopHost } from "../../core/host";

export async function appReady(): Promise<void> {
  try {
    await invokeHost("app_ready", {});
  } catch {
    // outside the host, or the host already showed the window: nothing to do
  }
}

export async function openExternal(url: string): Promise<void> {
  if (!isDesktopHost()) {
    window.open(url, "_blank", "noopener,noreferrer");
    return;
  }
  await invokeHost("plugin:opener|open_url", { url });
}

export function bytesToBase64(bytes: Uint8Array): string {
  // btoa takes a binary string; build it in chunks so large files do not overflow the call stack.
  let binary = "";
  const CHUNK = 0x8000;
  for (let i = 0; i < bytes.length; i += CHUNK) {
    binary += String.fromCharCode.apply(null, Array.from(bytes.subarray(i, i + CHUNK)));
  }
  return btoa(binary);
}

async function blobBytes(blob: Blob): Promise<Uint8Array> {
  return new Uint8Array(await blob.arrayBuffer());
}

function browserDownload(blob: Blob, name: string): void {
  const url = URL.createObjectURL(blob);
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  a.rel = "noopener";
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// The bytes of one host call. The host holds a piece a few times over while it decodes it: small
// pieces keep that small, and the bridge's cost per byte is the same.
export const SAVE_PIECE_BYTES = 1536 * 1024;

/** Base64 of a Blob by the engine's own encoder, without the bytes passing through script. */
export function blobToBase64(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result);
      resolve(url.slice(url.indexOf(",") + 1));
    };
    reader.onerror = () => reject(reader.error ?? new Error("Não foi possível ler o ficheiro."));
    reader.readAsDataURL(blob);
  });
}

/** Bytes read a range at a time: a Blob, or an archive that makes each range's Blob when asked. */
export interface SaveSource {
  readonly size: number;
  slice(start: number, end: number): Blob;
}

/**
 * A file the user chose, written front to back. Nothing is at the chosen path until `finish`
 * has answered: `abort`, a failed write, or a page that goes away leave no file (the host keeps
 * the bytes beside it and puts the file in place whole). Writes may be called without waiting;
 * they go out in order.
 */
export interface SaveStream {
  write(bytes: Uint8Array): Promise<void>;
  finish(): Promise<void>;
  abort(): Promise<void>;
  readonly written: number;
}

const CLOSED_TEXT = "O ficheiro já foi fechado.";

class HostSaveStream implements SaveStream {
  private held: Uint8Array[] = [];
  private heldBytes = 0;
  private queue: Promise<void> = Promise.resolve();
  private failure: unknown = null;
  private state: "open" | "finished" | "closed" = "open";
  written = 0;

  constructor(private readonly rid: number) {}

  write(bytes: Uint8Array): Promise<void> {
    if (this.state !== "open") return Promise.reject(this.failure ?? new Error(CLOSED_TEXT));
    if (bytes.length > 0) {
      this.held.push(bytes);
      this.heldBytes += bytes.length;
    }
    if (this.heldBytes < SAVE_PIECE_BYTES) return this.failure ? Promise.reject(this.failure) : Promise.resolve();
    return this.send(false);
  }

  finish(): Promise<void> {
    if (this.state !== "open") return Promise.reject(this.failure ?? new Error(CLOSED_TEXT));
    const done = this.send(true);
    this.state = "finished";
    return done;
  }

  async abort(): Promise<void> {
    if (this.state === "closed") return;
    const finishing = this.state === "finished";
    this.state = "closed";
    this.held = [];
    this.heldBytes = 0;
    await this.queue.catch(() => undefined);
    // A finish that went through is in place; anything else is dropped in the host (a failed
    // write already was, and closing it again only answers that it is gone).
    if (finishing && this.failure === null) return;
    await invokeHost("plugin:resources|close", { rid: this.rid }).catch(() => undefined);
  }

  private send(finish: boolean): Promise<void> {
    const piece = new Blob(this.held as BlobPart[]);
    this.held = [];
    this.heldBytes = 0;
    this.queue = this.queue.then(async () => {
      if (this.failure !== null) throw this.failure;
      if (this.state === "closed") throw new Error(CLOSED_TEXT);
      try {
        const data = await blobToBase64(piece);
        await invokeHost("plugin:fs|write", finish ? { rid: this.rid, data, options: { finish: true } } : { rid: this.rid, data });
        this.written += piece.size;
      } catch (error) {
        this.failure = error;
        throw error;
      }
    });
    return this.queue;
  }
}

/** Outside the host: the bytes gather here and go to the browser's download at the end. */
class BrowserSaveStream implements SaveStream {
  private parts: Uint8Array[] = [];
  written = 0;
  constructor(private readonly name: string) {}
  async write(bytes: Uint8Array): Promise<void> {
    this.parts.push(bytes);
    this.written += bytes.length;
  }
  async finish(): Promise<void> {
    browserDownload(new Blob(this.parts as BlobPart[]), this.name);
    this.parts = [];
  }
  async abort(): Promise<void> {
    this.parts = [];
  }
}

/** The save dialog proposing `defaultName`, and the chosen file opened for writing; null when cancelled. */
export async function openSaveStream(defaultName: string): Promise<SaveStream | null> {
  if (!isDesktopHost()) return new BrowserSaveStream(defaultName);
  const path = await invokeHost<string | null>("plugin:dialog|save", { options: { defaultPath: defaultName } });
  if (path === null || path === undefined || path === "") return null;
  const rid = await invokeHost<number>("plugin:fs|open", { path, options: { write: true, create: true, truncate: true } });
  return new HostSaveStream(rid);
}

/**
 * Proposes `defaultName` in the save dialog; false when cancelled, true once every byte is
 * written. A file of one piece is written whole at once; a larger one through a save stream, so
 * that a failure on the way leaves no file. `onProgress` hears the bytes written after each piece.
 */
export async function saveFile(blob: SaveSource, defaultName: string, onProgress?: (written: number, size: number) => void): Promise<boolean> {
  if (!isDesktopHost()) {
    browserDownload(blob instanceof Blob ? blob : blob.slice(0, blob.size), defaultName);
    return true;
  }
  if (blob.size <= SAVE_PIECE_BYTES) {
    const path = await invokeHost<string | null>("plugin:dialog|save", { options: { defaultPath: defaultName } });
    if (path === null || path === undefined || path === "") return false;
    await invokeHost("plugin:fs|write_file", { path, data: await blobToBase64(blob.slice(0, blob.size)) });
    onProgress?.(blob.size, blob.size);
    return true;
  }
  const file = await openSaveStream(defaultName);
  if (!file) return false;
  try {
    for (let at = 0; at < blob.size; at += SAVE_PIECE_BYTES) {
      const piece = new Uint8Array(await blob.slice(at, at + SAVE_PIECE_BYTES).arrayBuffer());
      if (at + SAVE_PIECE_BYTES >= blob.size) {
        await file.write(piece);
        await file.finish();
      } else {
        await file.write(piece);
      }
      onProgress?.(Math.min(blob.size, at + SAVE_PIECE_BYTES), blob.size);
    }
  } catch (error) {
    await file.abort();
    throw error;
  }
  return true;
}

const UNSAFE_RUN = /[\\/:*?"<>|]+/g;
const PDF_END = /\.pdf$/i;

/** The file name and window title of a cached PDF; the name can hold no path separator. */
export function cachedPdfNames(name: string): { fileName: string; title: string } {
  const cleaned = name.replace(UNSAFE_RUN, "-").trim() || "documento.pdf";
  return {
    fileName: PDF_END.test(cleaned) ? cleaned : cleaned + ".pdf",
    title: cleaned.replace(PDF_END, ""),
  };
}

export type PdfBytes = Uint8Array | ArrayBuffer | Blob;

async function toBytes(data: PdfBytes): Promise<Uint8Array> {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  return blobBytes(data);
}

/** Writes the PDF into "<cache>/pdf" (overwriting a file of the same name) and opens the PDF window. */
export async function openCachedPdf(data: PdfBytes, name: string): Promise<void> {
  const bytes = await toBytes(data);
  const { fileName, title } = cachedPdfNames(name);
  if (!isDesktopHost()) {
    const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: "application/pdf" }));
    window.open(url, "_blank", "noopener");
    return;
  }
  const cache = await invokeHost<string>("plugin:path|resolve_directory", { directory: "AppCache" });
  const folder = await invokeHost<string>("plugin:path|join", { paths: [cache, "pdf"] });
  await invokeHost("plugin:fs|mkdir", { path: folder, options: { recursive: true } });
  const path = await invokeHost<string>("plugin:path|join", { paths: [folder, fileName] });
  await invokeHost("plugin:fs|write_file", { path, data: bytesToBase64(bytes) });
  await invokeHost("open_pdf_window", { path, title });
}
