import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const toasts = vi.hoisted(() => ({ create: vi.fn() }));
vi.mock("../shell/widgets/toaster", () => ({ toaster: toasts }));

import { resetInlinedFonts } from "./fonts";
import { printJob, printLayout, receiptHeightMm, startPrintJob } from "./printLayout";
import { hostCalled, stubPrintFrames, stubPrintHost, type PrintHostStub } from "./testing";

let host: PrintHostStub;
const settled = (commands: number) => hostCalled(host, commands);

const MONO_FACE =
  "@font-face { font-family: 'IBM Plex Mono'; src: url(/assets/ibm-plex-mono-latin-400-normal-Bx3k9aZ1.woff2) format('woff2'); unicode-range: U+0000-00FF; }";
const SANS_FACE =
  "@font-face { font-family: 'IBM Plex Sans'; font-weight: 400; src: url(/assets/ibm-plex-sans-latin-400-normal-Dk2x9Aa1.woff2) format('woff2'); unicode-range: U+0000-00FF; }";
// The screen's variable face: a PDF would embed it as unnamed Type 3 glyphs, so paper never takes it.
const VARIABLE_FACE =
  "@font-face { font-family: 'IBM Plex Sans Variable'; src: url(/assets/ibm-plex-sans-latin-wght-normal-Cq1x2Zk9.woff2) format('woff2-variations'); unicode-range: U+0000-00FF; }";

/** Runs `check` with the built page's own font faces in the document (their files unreadable here). */
async function withPageFontFace(check: () => Promise<void>, faces = MONO_FACE): Promise<void> {
  vi.spyOn(globalThis, "fetch").mockRejectedValue(new TypeError("Failed to fetch"));
  const page = document.createElement("style");
  page.textContent = faces;
  document.head.appendChild(page);
  resetInlinedFonts();
  try {
    await check();
  } finally {
    page.remove();
  }
}

describe("printLayout", () => {
  beforeEach(() => {
    localStorage.clear();
    toasts.create.mockReset();
    host = stubPrintHost();
    stubPrintFrames();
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
    // Past about 875 mm the engine's room outgrows the 4 mm.
    [7559, 2009],
  ])("a receipt %i px high gets a roll of %i mm", (px, mm) => {
    expect(receiptHeightMm(px)).toBe(mm);
  });

  it("an 80 mm job is sent at its measured height with its own page rule", async () => {
    localStorage.setItem("zuvarento.print.silent", "1");
    vi.spyOn(HTMLElement.prototype, "scrollHeight", "get").mockReturnValue(500);
    printLayout("<p>Talão</p>", "FR 1", "80mm");
    await settled(1);
    expect(host.calls[0].cmd).toBe("print_html");
    expect(host.calls[0].args).toMatchObject({ printer: null, widthMm: 80, heightMm: 137 });
    expect(String(host.calls[0].args.html)).toContain("@page { size: 80mm 137mm; margin: 0 }");
    expect(String(host.calls[0].args.html)).toContain("<p>Talão</p>");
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
    expect(host.calls.map((c) => c.cmd)).toEqual(["pdf_html", "open_pdf_window"]);
    expect(host.calls[0].args).toMatchObject({ widthMm: 210, heightMm: 297, name: "a<b" });
    expect(String(host.calls[0].args.html)).toContain("<title>a&lt;b</title>");
    expect(host.calls[1].args).toEqual({ path: "/cache/pdf/x.pdf", title: "a<b" });
  });

  it.each([
    ["silent printing on", "1"],
    ["silent printing off", "0"],
  ])("a download is a file in the PDF window, %s", async (_n, silent) => {
    localStorage.setItem("zuvarento.print.silent", silent);
    localStorage.setItem("zuvarento.print.printer", "Caixa");
    printLayout("<p>Relatório</p>", "Relatório de vendas", "a4", "pdf");
    await settled(2);
    expect(host.calls.map((c) => c.cmd)).toEqual(["pdf_html", "open_pdf_window"]);
    expect(host.calls[0].args).toMatchObject({ widthMm: 210, heightMm: 297, name: "Relatório de vendas" });
  });

  it("a silent print the host refuses falls back to the PDF of the same document", async () => {
    localStorage.setItem("zuvarento.print.silent", "1");
    localStorage.setItem("zuvarento.print.printer", "Caixa");
    host.refuse = { print_html: "A impressora não está disponível." };
    printLayout("<p>Talão</p>", "FR 1", "80mm");
    await settled(3);
    expect(host.calls.map((c) => c.cmd)).toEqual(["print_html", "pdf_html", "open_pdf_window"]);
    expect(host.calls[0].args.printer).toBe("Caixa");
    expect(host.calls[1].args.html).toBe(host.calls[0].args.html);
    expect(toasts.create).toHaveBeenCalledWith({
      type: "error",
      title: "Não foi possível imprimir sem perguntar. A abrir o PDF.",
      description: "A impressora não está disponível.",
    });
  });

  it("a failed PDF shows its toast, and the frame goes and the title comes back", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    host.refuse = { pdf_html: "A impressão falhou." };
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

  it("the page's own font files stay behind: only the inlined faces travel to the host", async () => {
    await withPageFontFace(async () => {
      printLayout("<p>Talão</p>", "FR 1", "80mm");
      await settled(1);
      const sent = String(host.calls[0].args.html);
      expect(sent).not.toContain("/assets/");
      expect(sent).toContain("data:font/woff2;base64,");
      expect(sent).toContain("@page { size: 80mm");
    });
  });

  it("every picture travels inside the document: the logo is inlined, an unreadable one left out", async () => {
    vi.spyOn(globalThis, "fetch").mockImplementation(async (url) =>
      String(url).includes("logo") ? new Response(new Blob(["png"], { type: "image/png" })) : new Response("", { status: 404 }),
    );
    printLayout('<img id="a" src="http://127.0.0.1:7001/logo.png"><img id="b" src="http://127.0.0.1:7001/nada.png">', "x");
    await settled(1);
    const sent = new DOMParser().parseFromString(String(host.calls[0].args.html), "text/html");
    expect(sent.getElementById("a")?.getAttribute("src")).toMatch(/^data:image\/png;base64,/);
    expect(sent.getElementById("b")?.hasAttribute("src")).toBe(false);
  });

  it("the frame lays the document out with the faces that travel to the host", async () => {
    await withPageFontFace(async () => {
      printLayout("<p>Talão</p>", "FR 1", "80mm");
      // The frame is written once its faces are known, after this.
      const written = vi.spyOn(document.querySelector("iframe")!.contentDocument!, "write");
      await settled(1);
      const laid = String(written.mock.calls[0][0]);
      expect(laid).toContain("data:font/woff2;base64,");
      expect(laid).not.toContain("/assets/");
    });
  });

  it.each([
    ["a receipt: the one family its sheet sets", "80mm" as const, ["IBM Plex Mono"]],
    ["an A4 page: every family, the sans in its static faces", "a4" as const, ["IBM Plex Mono", "IBM Plex Sans"]],
  ])("the frame and the host get the faces of the format only: %s", async (_n, format, families) => {
    await withPageFontFace(async () => {
      printLayout("<p>Talão</p>", "FR 1", format);
      const written = vi.spyOn(document.querySelector("iframe")!.contentDocument!, "write");
      await settled(1);
      const sent = String(host.calls[0].args.html);
      const laid = String(written.mock.calls[0][0]);
      for (const family of ["IBM Plex Mono", "IBM Plex Sans", "IBM Plex Sans Variable"]) {
        const named = new RegExp(`font-family: ["']${family}["'];`);
        expect(named.test(sent), family).toBe(families.includes(family));
        expect(named.test(laid), family).toBe(families.includes(family));
      }
    }, MONO_FACE + SANS_FACE + VARIABLE_FACE);
  });

  describe("startPrintJob tells when the document has gone to the host", () => {
    it.each([
      ["silent: once print_html is asked, before it answers", "1", "print_html"],
      ["the PDF road: once pdf_html is asked, before it answers", null, "pdf_html"],
    ])("%s", async (_n, silent, command) => {
      if (silent) localStorage.setItem("zuvarento.print.silent", silent);
      host.held = { [command]: { answer: () => undefined } };
      let gone = false;
      const run = startPrintJob("<p>Talão</p>", "FR 1", "80mm");
      void run.sent.then(() => (gone = true));
      await vi.waitFor(() => expect(gone).toBe(true));
      expect(host.calls.map((c) => c.cmd)).toEqual([command]);
      let ended: string | undefined;
      void run.ended.then((o) => (ended = o));
      await new Promise((r) => setTimeout(r, 20));
      expect(ended).toBeUndefined();
      host.held[command].answer(command === "pdf_html" ? "/cache/pdf/x.pdf" : null);
      await vi.waitFor(() => expect(ended).toBe(command === "pdf_html" ? "pdf" : "printed"));
    });

    it("a job that fails before anything went still says so, once it has ended", async () => {
      vi.spyOn(console, "error").mockImplementation(() => undefined);
      vi.spyOn(HTMLIFrameElement.prototype, "contentDocument", "get").mockReturnValue(null);
      const run = startPrintJob("<p>Talão</p>", "FR 1", "80mm");
      await run.sent;
      expect(await run.ended).toBe("failed");
      expect(host.calls).toEqual([]);
    });
  });

  describe("printJob tells how the job ended", () => {
    it.each([
      ["the spooler took it", "1", {}, "printed", ["print_html"]],
      ["silent printing off: the PDF window opened", null, {}, "pdf", ["pdf_html", "open_pdf_window"]],
      ["the silent print refused, its PDF opened", "1", { print_html: "Sem papel." }, "pdf", ["print_html", "pdf_html", "open_pdf_window"]],
      ["the PDF window refused", null, { open_pdf_window: "Sem janela." }, "failed", ["pdf_html", "open_pdf_window"]],
      ["both roads refused", "1", { print_html: "Sem papel.", pdf_html: "Disco cheio." }, "failed", ["print_html", "pdf_html"]],
    ])("%s", async (_n, silent, refused, outcome, commands) => {
      if (silent) localStorage.setItem("zuvarento.print.silent", silent);
      host.refuse = refused;
      vi.spyOn(console, "error").mockImplementation(() => undefined);
      expect(await printJob("<p>Talão</p>", "FR 1", "80mm")).toBe(outcome);
      expect(host.calls.map((c) => c.cmd)).toEqual(commands);
      // The toasts are those of the fire-and-forget road.
      expect(toasts.create).toHaveBeenCalledTimes(Object.keys(refused).length);
    });

    it("resolves only when the host answers the silent print", async () => {
      localStorage.setItem("zuvarento.print.silent", "1");
      host.held = { print_html: { answer: () => undefined } };
      let outcome: string | undefined;
      void printJob("<p>Talão</p>", "FR 1", "80mm").then((o) => (outcome = o));
      await settled(1);
      await new Promise((r) => setTimeout(r, 50));
      expect(outcome).toBeUndefined();
      host.held.print_html.answer(null);
      await vi.waitFor(() => expect(outcome).toBe("printed"));
    });
  });
});
