import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const toasts = vi.hoisted(() => ({ create: vi.fn() }));
vi.mock("../shell/widgets/toaster", () => ({ toaster: toasts }));

import { printLayout, receiptHeightMm } from "./printLayout";

type Call = { cmd: string; args: Record<string, unknown> };
let calls: Call[] = [];
let refuse: Record<string, string> = {};

function host() {
  calls = [];
  window.__ZUV_HOST__ = {
    label: "main",
    createChannel: () => "",
    invoke: (cmd: string, args: object = {}) => {
      calls.push({ cmd, args: args as Record<string, unknown> });
      if (refuse[cmd]) return Promise.reject(refuse[cmd]);
      return Promise.resolve(cmd === "pdf_html" ? "/cache/pdf/x.pdf" : null);
    },
  };
}

// The test DOM loads no frame pages: each frame gets a document of its own, as a browser's
// about:blank frame would.
const frameDocs = new WeakMap<HTMLIFrameElement, Document>();
function frames() {
  vi.spyOn(HTMLIFrameElement.prototype, "contentDocument", "get").mockImplementation(function (this: HTMLIFrameElement) {
    if (!frameDocs.has(this)) frameDocs.set(this, document.implementation.createHTMLDocument(""));
    return frameDocs.get(this)!;
  });
  vi.spyOn(HTMLIFrameElement.prototype, "contentWindow", "get").mockReturnValue(null);
}

async function settled(commands: number) {
  await vi.waitFor(() => expect(calls.length).toBeGreaterThanOrEqual(commands), { timeout: 4000 });
  await new Promise((r) => setTimeout(r, 20));
}

describe("printLayout", () => {
  beforeEach(() => {
    localStorage.clear();
    refuse = {};
    toasts.create.mockReset();
    host();
    frames();
    document.querySelectorAll("iframe").forEach((f) => f.remove());
  });
  afterEach(() => {
    delete window.__ZUV_HOST__;
    vi.restoreAllMocks();
  });

  it.each([
    [500, 137],
    [0, 4],
    [96, 30],
  ])("a receipt %i px high gets a roll of %i mm", (px, mm) => {
    expect(receiptHeightMm(px)).toBe(mm);
  });

  it("an 80 mm job is sent at its measured height with its own page rule", async () => {
    localStorage.setItem("zuvarento.print.silent", "1");
    vi.spyOn(HTMLElement.prototype, "scrollHeight", "get").mockReturnValue(500);
    printLayout("<p>Talão</p>", "FR 1", "80mm");
    await settled(1);
    expect(calls[0].cmd).toBe("print_html");
    expect(calls[0].args).toMatchObject({ printer: null, widthMm: 80, heightMm: 137 });
    expect(String(calls[0].args.html)).toContain("@page { size: 80mm 137mm; margin: 0 }");
    expect(String(calls[0].args.html)).toContain("<p>Talão</p>");
  });

  it.each([
    ["absent", null],
    ["0", "0"],
    ["true", "true"],
    ["yes", "yes"],
    ["2", "2"],
  ])("silent setting %s: the PDF road, an A4 job at 210 x 297", async (_n, value) => {
    if (value !== null) localStorage.setItem("zuvarento.print.silent", value);
    printLayout("<p>A4</p>", "a<b");
    await settled(2);
    expect(calls.map((c) => c.cmd)).toEqual(["pdf_html", "open_pdf_window"]);
    expect(calls[0].args).toMatchObject({ widthMm: 210, heightMm: 297, name: "a<b" });
    expect(String(calls[0].args.html)).toContain("<title>a&lt;b</title>");
    expect(calls[1].args).toEqual({ path: "/cache/pdf/x.pdf", title: "a<b" });
  });

  it("a silent print the host refuses falls back to the PDF of the same document", async () => {
    localStorage.setItem("zuvarento.print.silent", "1");
    localStorage.setItem("zuvarento.print.printer", "Caixa");
    refuse = { print_html: "A impressora não está disponível." };
    printLayout("<p>Talão</p>", "FR 1", "80mm");
    await settled(3);
    expect(calls.map((c) => c.cmd)).toEqual(["print_html", "pdf_html", "open_pdf_window"]);
    expect(calls[0].args.printer).toBe("Caixa");
    expect(calls[1].args.html).toBe(calls[0].args.html);
    expect(toasts.create).toHaveBeenCalledWith({
      type: "error",
      title: "Não foi possível imprimir sem perguntar. A abrir o PDF.",
      description: "A impressora não está disponível.",
    });
  });

  it("a failed PDF shows its toast, and the frame goes and the title comes back", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    refuse = { pdf_html: "A impressão falhou." };
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    document.title = "Zuvarento";
    printLayout("<p/>", "Extracto");
    expect(document.title).toBe("Extracto");
    await settled(1);
    expect(toasts.create).toHaveBeenCalledWith({ type: "error", title: "Não foi possível abrir o PDF para imprimir.", description: "A impressão falhou." });
    expect(document.title).toBe("Zuvarento");
    expect(document.querySelectorAll("iframe")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1100);
    expect(document.querySelectorAll("iframe")).toHaveLength(0);
    vi.useRealTimers();
  });

  it("every picture travels inside the document: the logo is inlined, an unreadable one left out", async () => {
    vi.spyOn(globalThis, "fetch").mockImplementation(async (url) =>
      String(url).includes("logo") ? new Response(new Blob(["png"], { type: "image/png" })) : new Response("", { status: 404 }),
    );
    printLayout('<img id="a" src="http://127.0.0.1:7001/logo.png"><img id="b" src="http://127.0.0.1:7001/nada.png">', "x");
    await settled(1);
    const sent = new DOMParser().parseFromString(String(calls[0].args.html), "text/html");
    expect(sent.getElementById("a")?.getAttribute("src")).toMatch(/^data:image\/png;base64,/);
    expect(sent.getElementById("b")?.hasAttribute("src")).toBe(false);
  });
});
