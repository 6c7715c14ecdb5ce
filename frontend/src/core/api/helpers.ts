// Small request-building helpers of the endpoint objects.

export interface PagedList<T = unknown> {
  items: T[];
  page: number;
  pageSize: number;
  total: number;
  pages: number;
  /** Present only on answers made by the offline store. */
  __offline?: { at: string };
}

function uuidHex(): string {
  const c = globalThis.crypto;
  if (typeof c?.randomUUID === "function") return c.randomUUID().replace(/-/g, "");
  const bytes = new Uint8Array(16);
  c.getRandomValues(bytes);
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

/** A version-4 UUID in its usual form, with hyphens (idempotency keys). */
export function uuidV4(): string {
  const hex = uuidHex();
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/** `<prefix>_` followed by a version-4 UUID as 32 lower-case hex digits. */
export function newId(prefix: string): string {
  return prefix + "_" + uuidHex();
}

export function withClientId<T extends object>(prefix: string, body: T): T & { id: string } {
  const id = (body as { id?: unknown }).id;
  if (typeof id === "string" && id !== "") return body as T & { id: string };
  return { ...body, id: newId(prefix) };
}

export function jsonInit(method: string, body?: unknown, headers?: HeadersInit): RequestInit {
  const init: RequestInit = { method };
  if (headers !== undefined) init.headers = headers;
  if (body !== undefined) init.body = JSON.stringify(body);
  return init;
}

/** A file's bytes as the body; a file the browser gave no type travels as opaque bytes. */
export function fileInit(file: Blob, method = "POST"): RequestInit {
  return { method, body: file, headers: { "Content-Type": file.type || "application/octet-stream" } };
}

/** The write's own key, when the caller keeps one across the user's presses. */
export function keyHeader(key?: string): Record<string, string> | undefined {
  return key ? { "Idempotency-Key": key } : undefined;
}

export function baseHeaders(updatedAt?: string | null): Record<string, string> | undefined {
  return updatedAt ? { "X-Base-Updated-At": updatedAt } : undefined;
}

export type QueryValue = string | number | boolean | null | undefined;

export function toQuery(params?: Record<string, QueryValue> | object | null): string {
  if (!params) return "";
  const search = new URLSearchParams();
  for (const [key, value] of Object.entries(params)) {
    if (value === undefined || value === null || value === "") continue;
    search.append(key, String(value));
  }
  const text = search.toString();
  return text ? "?" + text : "";
}

export const UPLOAD_FAILED_NETWORK_TEXT = "O envio do ficheiro falhou. Verifique a ligação.";

/** PUT of a file to a signed upload address: no session, store or App Check header. */
export function uploadWithProgress(
  url: string,
  file: Blob,
  onProgress?: (fraction: number) => void,
  contentType: string = file.type,
): Promise<void> {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open("PUT", url);
    if (contentType) xhr.setRequestHeader("Content-Type", contentType);
    xhr.upload.onprogress = (event) => {
      if (event.lengthComputable && event.total > 0) onProgress?.(event.loaded / event.total);
    };
    xhr.onload = () => {
      if (xhr.status >= 200 && xhr.status < 300) resolve();
      else reject(new Error("O envio do ficheiro falhou (" + xhr.status + ")."));
    };
    xhr.onerror = () => reject(new Error(UPLOAD_FAILED_NETWORK_TEXT));
    xhr.onabort = () => reject(new Error(UPLOAD_FAILED_NETWORK_TEXT));
    xhr.send(file);
  });
}
