import { afterEach, describe, expect, it, vi } from "vitest";
import { uploadWithProgress, UPLOAD_FAILED_NETWORK_TEXT } from "./helpers";

type Outcome = { status?: number; transportFailure?: boolean; progress?: [number, number, boolean][] };

function installXhr(outcome: Outcome) {
  const made: FakeXhr[] = [];
  class FakeXhr {
    method = "";
    url = "";
    headers: Record<string, string> = {};
    status = 0;
    body: unknown;
    upload: { onprogress: ((e: { lengthComputable: boolean; loaded: number; total: number }) => void) | null } = { onprogress: null };
    onload: (() => void) | null = null;
    onerror: (() => void) | null = null;
    onabort: (() => void) | null = null;
    constructor() {
      made.push(this);
    }
    open(method: string, url: string) {
      this.method = method;
      this.url = url;
    }
    setRequestHeader(k: string, v: string) {
      this.headers[k] = v;
    }
    send(body: unknown) {
      this.body = body;
      queueMicrotask(() => {
        for (const [loaded, total, known] of outcome.progress ?? []) this.upload.onprogress?.({ lengthComputable: known, loaded, total });
        if (outcome.transportFailure) return this.onerror?.();
        this.status = outcome.status ?? 200;
        this.onload?.();
      });
    }
  }
  vi.stubGlobal("XMLHttpRequest", FakeXhr);
  return made;
}

afterEach(() => vi.unstubAllGlobals());

describe("uploadWithProgress", () => {
  const file = new File(["%PDF"], "manual.pdf", { type: "application/pdf" });

  it("PUTs the bytes with the content type and only that header, reporting known progress", async () => {
    const made = installXhr({ status: 200, progress: [[1, 4, true], [2, 0, false], [4, 4, true]] });
    const seen: number[] = [];
    await uploadWithProgress("https://up.test/signed?x=1", file, (f) => seen.push(f));
    expect(made[0]).toMatchObject({ method: "PUT", url: "https://up.test/signed?x=1", headers: { "Content-Type": "application/pdf" } });
    expect(made[0].body).toBe(file);
    expect(seen).toEqual([0.25, 1]);
  });

  it.each<[string, Outcome, string | null]>([
    ["a 2xx resolves", { status: 204 }, null],
    ["another status rejects with it", { status: 403 }, "O envio do ficheiro falhou (403)."],
    ["a transport failure", { transportFailure: true }, UPLOAD_FAILED_NETWORK_TEXT],
  ])("%s", async (_n, outcome, message) => {
    installXhr(outcome);
    const p = uploadWithProgress("https://up.test/x", file);
    if (message) await expect(p).rejects.toThrow(message);
    else await expect(p).resolves.toBeUndefined();
  });

  it("an answered content type wins and an empty one sends none", async () => {
    const made = installXhr({ status: 200 });
    await uploadWithProgress("https://up.test/a", file, undefined, "application/octet-stream");
    await uploadWithProgress("https://up.test/b", new Blob(["x"]));
    expect(made[0].headers).toEqual({ "Content-Type": "application/octet-stream" });
    expect(made[1].headers).toEqual({});
  });
});
