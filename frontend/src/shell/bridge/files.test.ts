import { afterEach, describe, expect, it, vi } from "vitest";
import { appReady, bytesToBase64, cachedPdfNames, openCachedPdf, openExternal, openSaveStream, saveFile, SAVE_PIECE_BYTES } from "./files";
import { HostError, invokeHost, isDesktopHost, NO_HOST_TEXT } from "../../core/host";
import { installFakeHost, removeFakeHost } from "./testHost";

afterEach(() => {
  removeFakeHost();
  vi.restoreAllMocks();
});

describe("cached PDF names", () => {
  it.each([
    ["a slash and a colon become one dash each", "FR 2026/12: cópia", "FR 2026-12- cópia.pdf", "FR 2026-12- cópia"],
    ["a run of unsafe characters becomes one dash", 'a\\/:*?"<>|b', "a-b.pdf", "a-b"],
    ["an ending in capitals is kept and dropped from the title", "Factura.PDF", "Factura.PDF", "Factura"],
    ["spaces around are trimmed", "  Recibo 1  ", "Recibo 1.pdf", "Recibo 1"],
    ["empty", "", "documento.pdf", "documento"],
    ["only spaces", "    ", "documento.pdf", "documento"],
    ["a path cannot escape the folder", "../../etc/passwd", "..-..-etc-passwd.pdf", "..-..-etc-passwd"],
  ])("%s", (_name, input, fileName, title) => {
    expect(cachedPdfNames(input)).toEqual({ fileName, title });
  });
});

describe("host access", () => {
  it("outside the host there is no host, and commands reject with the no-host text", async () => {
    expect(isDesktopHost()).toBe(false);
    await expect(invokeHost("app_ready")).rejects.toThrow(NO_HOST_TEXT);
  });

  it("a host rejection text becomes a HostError with that message", async () => {
    installFakeHost();
    expect(isDesktopHost()).toBe(true);
    const err = (await invokeHost("plugin:nada|x").catch((e: unknown) => e)) as HostError;
    expect(err).toBeInstanceOf(HostError);
    expect(err.message).toBe("Command plugin:nada|x not found");
  });

  it("appReady swallows every error, in and out of the host", async () => {
    await expect(appReady()).resolves.toBeUndefined();
    const host = installFakeHost({ app_ready: () => { throw "recusado"; } });
    await expect(appReady()).resolves.toBeUndefined();
    expect(host.commands()).toEqual(["app_ready"]);
  });

  it("openExternal asks the host's opener; outside the host a browser window opens", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    await openExternal("https://example.ao/");
    expect(open).toHaveBeenCalledWith("https://example.ao/", "_blank", "noopener,noreferrer");
    const host = installFakeHost({ "plugin:opener|open_url": () => null });
    await openExternal("mailto:a@b.ao");
    expect(host.calls).toEqual([["plugin:opener|open_url", { url: "mailto:a@b.ao" }]]);
  });
});

describe("saveFile", () => {
  it("cancelled dialog: false and nothing written", async () => {
    const host = installFakeHost({ "plugin:dialog|save": () => null });
    expect(await saveFile(new Blob(["x"]), "a.csv")).toBe(false);
    expect(host.calls).toEqual([["plugin:dialog|save", { options: { defaultPath: "a.csv" } }]]);
  });

  it("writes every byte as Base64 to the chosen path", async () => {
    const host = installFakeHost({ "plugin:dialog|save": () => "/home/u/a.csv", "plugin:fs|write_file": () => null });
    const bytes = new Uint8Array([0, 1, 2, 250, 255]);
    expect(await saveFile(new Blob([bytes]), "a.csv")).toBe(true);
    expect(host.calls[1]).toEqual(["plugin:fs|write_file", { path: "/home/u/a.csv", data: "AAEC+v8=" }]);
  });

  it("a file larger than a piece goes through a save stream whose last piece finishes it", async () => {
    const pieces: { rid: number; data: string; options?: unknown }[] = [];
    const host = installFakeHost({
      "plugin:dialog|save": () => "/home/u/f.zip",
      "plugin:fs|open": () => 7,
      "plugin:fs|write": (a) => void pieces.push(a as never),
    });
    const bytes = new Uint8Array(SAVE_PIECE_BYTES * 2 + 7).map((_, i) => (i * 31) % 251);
    const heard: number[] = [];
    expect(await saveFile(new Blob([bytes]), "f.zip", (written, size) => heard.push(written / size))).toBe(true);
    expect(host.calls[1]).toEqual(["plugin:fs|open", { path: "/home/u/f.zip", options: { write: true, create: true, truncate: true } }]);
    expect(host.commands()).not.toContain("plugin:fs|write_file");
    expect(pieces.map((p) => [p.rid, p.options])).toEqual([[7, undefined], [7, undefined], [7, { finish: true }]]);
    expect(heard).toEqual([SAVE_PIECE_BYTES / bytes.length, (2 * SAVE_PIECE_BYTES) / bytes.length, 1]);
    const back = Buffer.concat(pieces.map((p) => Buffer.from(p.data, "base64")));
    expect(back.equals(Buffer.from(bytes))).toBe(true);
  });

  it("a large file whose write fails on the way rejects and writes nothing more", async () => {
    let writes = 0;
    const host = installFakeHost({
      "plugin:dialog|save": () => "/home/u/f.zip",
      "plugin:fs|open": () => 3,
      "plugin:fs|write": () => {
        if (++writes === 2) throw "sem espaço";
      },
      "plugin:resources|close": () => null,
    });
    await expect(saveFile(new Blob([new Uint8Array(SAVE_PIECE_BYTES * 3)]), "f.zip")).rejects.toThrow("sem espaço");
    expect(host.commands().filter((c) => c === "plugin:fs|write")).toHaveLength(2);
    expect(host.calls.some(([, a]) => (a.options as { finish?: boolean } | undefined)?.finish)).toBe(false);
  });
  it("an empty file is still written once", async () => {
    const host = installFakeHost({ "plugin:dialog|save": () => "/e.txt", "plugin:fs|write_file": () => null });
    expect(await saveFile(new Blob([]), "e.txt")).toBe(true);
    expect(host.calls[1]).toEqual(["plugin:fs|write_file", { path: "/e.txt", data: "" }]);
  });

  it("a failed write reaches the caller", async () => {
    installFakeHost({ "plugin:dialog|save": () => "/x", "plugin:fs|write_file": () => { throw "sem espaço"; } });
    await expect(saveFile(new Blob(["x"]), "a.csv")).rejects.toThrow("sem espaço");
  });
});

describe("openSaveStream", () => {
  const streamHost = (write: (a: Record<string, unknown>) => unknown = () => null) =>
    installFakeHost({ "plugin:dialog|save": () => "/home/u/facturas.zip", "plugin:fs|open": () => 5, "plugin:fs|write": write, "plugin:resources|close": () => null });

  it("cancelled dialog: null and no file opened", async () => {
    const host = installFakeHost({ "plugin:dialog|save": () => null });
    expect(await openSaveStream("facturas.zip")).toBeNull();
    expect(host.commands()).toEqual(["plugin:dialog|save"]);
  });

  it("small writes gather into pieces sent in order, and finish sends the rest with the finishing mark", async () => {
    const sent: { data: string; options?: unknown }[] = [];
    const host = streamHost((a) => void sent.push(a as never));
    const file = (await openSaveStream("facturas.zip"))!;
    const chunk = new Uint8Array(600 * 1024).map((_, i) => i % 253);
    // Not awaited one by one: they must still go out in order.
    const writes = [1, 2, 3, 4, 5].map((n) => file.write(chunk.map((b) => (b + n) % 256)));
    await Promise.all(writes);
    await file.finish();
    expect(host.commands().filter((c) => c === "plugin:fs|write")).toHaveLength(2);
    expect(sent.map((p) => p.options)).toEqual([undefined, { finish: true }]);
    const back = Buffer.concat(sent.map((p) => Buffer.from(p.data, "base64")));
    const expected = Buffer.concat([1, 2, 3, 4, 5].map((n) => Buffer.from(chunk.map((b) => (b + n) % 256))));
    expect(back.equals(expected)).toBe(true);
    expect(file.written).toBe(expected.length);
    expect(host.commands()).not.toContain("plugin:resources|close");
    await expect(file.write(new Uint8Array([1]))).rejects.toThrow();
  });

  it("abort drops the file in the host, after the pieces already on their way, and sends nothing more", async () => {
    let release: () => void = () => {};
    const host = streamHost(() => new Promise<void>((r) => (release = r)));
    const file = (await openSaveStream("facturas.zip"))!;
    const first = file.write(new Uint8Array(SAVE_PIECE_BYTES));
    await vi.waitFor(() => expect(host.commands()).toContain("plugin:fs|write"));
    const stopped = file.abort();
    await new Promise((r) => setTimeout(r, 5));
    expect(host.commands()).not.toContain("plugin:resources|close");
    release();
    await first;
    await stopped;
    expect(host.calls.filter(([c]) => c === "plugin:resources|close")).toEqual([["plugin:resources|close", { rid: 5 }]]);
    await expect(file.finish()).rejects.toThrow();
    expect(host.commands().filter((c) => c === "plugin:fs|write")).toHaveLength(1);
  });

  it("a failed piece fails every later write and the finish", async () => {
    const host = streamHost(() => {
      throw "disco cheio";
    });
    const file = (await openSaveStream("facturas.zip"))!;
    await expect(file.write(new Uint8Array(SAVE_PIECE_BYTES))).rejects.toThrow("disco cheio");
    await expect(file.write(new Uint8Array(SAVE_PIECE_BYTES))).rejects.toThrow("disco cheio");
    await expect(file.finish()).rejects.toThrow("disco cheio");
    expect(host.commands().filter((c) => c === "plugin:fs|write")).toHaveLength(1);
  });
});

describe("openCachedPdf", () => {
  it("writes into <cache>/pdf and opens the PDF window with the cleaned title", async () => {
    const host = installFakeHost({
      "plugin:path|resolve_directory": () => "/cache",
      "plugin:path|join": (a) => (a.paths as string[]).join("/"),
      "plugin:fs|mkdir": () => null,
      "plugin:fs|write_file": () => null,
      open_pdf_window: () => null,
    });
    await openCachedPdf(new Uint8Array([37, 80, 68, 70]), "FT 2026/7");
    expect(host.calls).toEqual([
      ["plugin:path|resolve_directory", { directory: "AppCache" }],
      ["plugin:path|join", { paths: ["/cache", "pdf"] }],
      ["plugin:fs|mkdir", { path: "/cache/pdf", options: { recursive: true } }],
      ["plugin:path|join", { paths: ["/cache/pdf", "FT 2026-7.pdf"] }],
      ["plugin:fs|write_file", { path: "/cache/pdf/FT 2026-7.pdf", data: "JVBERg==" }],
      ["open_pdf_window", { path: "/cache/pdf/FT 2026-7.pdf", title: "FT 2026-7" }],
    ]);
  });

  it("a host failure reaches the caller and opens no window", async () => {
    const host = installFakeHost({ "plugin:path|resolve_directory": () => { throw "sem pasta"; } });
    await expect(openCachedPdf(new Uint8Array([1]), "x")).rejects.toThrow("sem pasta");
    expect(host.commands()).not.toContain("open_pdf_window");
  });
});

it("bytesToBase64 handles more bytes than one chunk", () => {
  const bytes = new Uint8Array(100000).map((_, i) => i % 256);
  expect(atob(bytesToBase64(bytes)).length).toBe(100000);
  expect(atob(bytesToBase64(bytes)).charCodeAt(99999)).toBe(99999 % 256);
});
