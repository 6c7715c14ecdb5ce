// Ready signal, external links, the native save dialog and PDFs written to the cache folder.
// Outside the host each one falls back to what a browser can do.
import { invokeHost, isDesktopHost } from "./host";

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

// A multiple of 3, so each piece's Base64 stands alone; the first piece replaces the file. The
// host holds a piece a few times over while it decodes it: small pieces keep that small, and the
// bridge's cost per byte is the same.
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
 * Proposes `defaultName` in the save dialog; false when cancelled, true once every byte is
 * written. `onProgress` hears the bytes written after each piece.
 */
export async function saveFile(blob: SaveSource, defaultName: string, onProgress?: (written: number, size: number) => void): Promise<boolean> {
  if (!isDesktopHost()) {
    browserDownload(blob instanceof Blob ? blob : blob.slice(0, blob.size), defaultName);
    return true;
  }
  const path = await invokeHost<string | null>("plugin:dialog|save", { options: { defaultPath: defaultName } });
  if (path === null || path === undefined || path === "") return false;
  // In pieces, so neither the page nor the host ever holds a large file several times over.
  for (let at = 0; at === 0 || at < blob.size; at += SAVE_PIECE_BYTES) {
    const data = await blobToBase64(blob.slice(at, at + SAVE_PIECE_BYTES));
    await invokeHost("plugin:fs|write_file", at === 0 ? { path, data } : { path, data, options: { append: true } });
    onProgress?.(Math.min(blob.size, at + SAVE_PIECE_BYTES), blob.size);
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
