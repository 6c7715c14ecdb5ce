// The invoices ZIP dialog against a scripted service and a recorded save stream: the period's
// reads, the file asked for before any PDF, four PDFs in flight at most, stopping, leaving or a
// failed write drop the file, and failures listed inside the archive.
import { fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Schemas } from "../../core/api/contract";
import { answer, installFetch, refusal, text } from "../../core/api/testing";
import { documentRecord } from "../../print/testRecords";
import { freshScreenEachTest } from "../../shell/screenTesting";
import { renderWithKit } from "../../shell/widgets/testKit";
import { toaster } from "../../shell/widgets/toaster";

/** What the dialog wrote to the file the user chose, and how that file ended. */
interface SavedFile {
  name: string;
  parts: Uint8Array[];
  finished: boolean;
  aborted: boolean;
  fetchedBeforeOpen: number;
}
const files: SavedFile[] = [];
let cancelDialog = false;
let failWriteAt = 0;
// Writes wait for this while it is set, then fail if the file was dropped meanwhile.
let holdWrites: Promise<void> | null = null;
let pdfRequests = () => 0;
const openSaveStream = vi.fn(async (name: string) => {
  if (cancelDialog) return null;
  const file: SavedFile = { name, parts: [], finished: false, aborted: false, fetchedBeforeOpen: pdfRequests() };
  files.push(file);
  let writes = 0;
  return {
    written: 0,
    write: async (bytes: Uint8Array) => {
      if (holdWrites) await holdWrites;
      if (file.finished || file.aborted) throw new Error("fechado");
      if (++writes === failWriteAt) throw new Error("Disco cheio.");
      file.parts.push(bytes.slice());
    },
    finish: async () => {
      if (file.aborted) throw new Error("fechado");
      file.finished = true;
    },
    abort: async () => {
      if (!file.finished) file.aborted = true;
    },
  };
});
vi.mock("../../shell/bridge", async (original) => ({ ...(await original<typeof import("../../shell/bridge")>()), openSaveStream: (name: string) => openSaveStream(name) }));

const { InvoicesZipDialog } = await import("./InvoicesZipDialog");

const doc = (n: number, over: Partial<Schemas["Document"]> = {}) =>
  documentRecord({ invoiceType: "FR", invoiceNumber: `FR 2026/${n}`, issuedAt: "2026-02-02T10:00:00Z", items: [{ description: "Cadeira", quantity: 1, unitPrice: 100, iva: 14 }], ...over });

/** Every month answers its own documents; PDFs wait until released (or fail for the numbers given). */
function service(byMonth: Record<string, Schemas["Document"][]>, failing: string[] = []) {
  const waiting: (() => void)[] = [];
  let inFlight = 0;
  let most = 0;
  const net = installFetch((req) => {
    const url = new URL(req.url);
    if (url.pathname.endsWith("/documents/export")) return answer("/documents/export", "get", 200, { documents: byMonth[url.searchParams.get("month") ?? ""] ?? [], next: null });
    if (url.pathname.endsWith("/pdf/file")) {
      const number = decodeURIComponent(url.pathname.split("/").at(-3) ?? "");
      return () =>
        new Promise<Response>((resolve) => {
          inFlight++;
          most = Math.max(most, inFlight);
          waiting.push(() => {
            inFlight--;
            // A PDF that does not come: the proxy in front of the service answers its own page.
            resolve(failing.includes(number) ? text(502, "<html><body>Bad Gateway</body></html>") : new Response(new Uint8Array([37, 80, 68, 70])));
          });
        });
    }
    return undefined;
  });
  const releaseAll = async () => {
    while (waiting.length > 0 || inFlight > 0) {
      waiting.splice(0).forEach((go) => go());
      await new Promise((r) => setTimeout(r, 5));
    }
  };
  pdfRequests = () => net.sent.filter((r) => r.path.endsWith("/pdf/file")).length;
  return { net, waiting, releaseAll, most: () => most };
}

/** The central directory's names, read back from the archive's bytes. */
async function zipNames(blob: Blob): Promise<string[]> {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  const view = new DataView(bytes.buffer);
  const names: string[] = [];
  for (let i = 0; i + 4 <= bytes.length; i++) {
    if (view.getUint32(i, true) !== 0x02014b50) continue;
    const len = view.getUint16(i + 28, true);
    names.push(new TextDecoder().decode(bytes.subarray(i + 46, i + 46 + len)));
  }
  return names;
}

async function startDownload() {
  const button = await screen.findByRole("button", { name: "Descarregar ZIP" });
  await waitFor(() => expect((button as HTMLButtonElement).disabled).toBe(false));
  fireEvent.click(button);
}

freshScreenEachTest();
beforeEach(() => {
  openSaveStream.mockClear();
  files.length = 0;
  cancelDialog = false;
  failWriteAt = 0;
  holdWrites = null;
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2026, 2, 10, 12));
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("invoices ZIP dialog", { timeout: 30000 }, () => {
  it("reads every month of the running quarter only up to the current one, and counts what goes in", async () => {
    const { net } = service({
      "2026-01": [doc(1), doc(2, { invoiceType: "PROFORMA", invoiceNumber: "PP 2026/1" })],
      "2026-02": [doc(3, { invoiceType: "FT", invoiceNumber: "FT 2026/1" }), doc(4, { mock: true })],
      "2026-03": [doc(5, { convertedFrom: "FT 2026/1" })],
    });
    renderWithKit(<InvoicesZipDialog refMonth="2026-02" kind="quarter" onClose={() => {}} />);
    expect(await screen.findByText("Factura-Recibo: 1 · Factura: 1 · Recibos: 1")).toBeTruthy();
    expect(screen.getByText(/1 documento fica de fora: são dados de teste/)).toBeTruthy();
    const months = net.sent.filter((r) => r.path.startsWith("/api/documents/export")).map((r) => new URL(r.url).searchParams.get("month"));
    expect(months.sort()).toEqual(["2026-01", "2026-02", "2026-03"]);
    // The hints name the period of each kind that holds the reference month.
    expect(screen.getByText("Fevereiro de 2026")).toBeTruthy();
    expect(screen.getByText("1.º trimestre de 2026")).toBeTruthy();

    fireEvent.click(screen.getByRole("checkbox", { name: "Incluir as pró-formas" }));
    expect(await screen.findByText("Factura-Recibo: 1 · Pró-forma: 1 · Factura: 1 · Recibos: 1")).toBeTruthy();
  });

  it("a period with nothing to download says so and keeps the button off", async () => {
    service({ "2026-03": [doc(1, { invoiceType: "PROFORMA" })] });
    renderWithKit(<InvoicesZipDialog refMonth="2026-03" kind="month" onClose={() => {}} />);
    expect(await screen.findByText("Não há PDF para descarregar neste período. Escolha outro período ou inclua as pró-formas.")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Descarregar ZIP" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("stopping in the middle aborts every fetch and writes no file, even when the PDFs arrive afterwards", async () => {
    const svc = service({ "2026-03": Array.from({ length: 10 }, (_, i) => doc(i + 1)) });
    const onClose = vi.fn();
    renderWithKit(<InvoicesZipDialog refMonth="2026-03" kind="month" onClose={onClose} />);
    await startDownload();
    await waitFor(() => expect(svc.waiting).toHaveLength(4));
    expect(screen.getByText("A descarregar 0 de 10…")).toBeTruthy();
    // The endless animations behind the dialog hold still while it runs, and only then.
    expect(document.documentElement.hasAttribute("data-long-work")).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Parar" }));
    expect(onClose).toHaveBeenCalled();
    await svc.releaseAll();
    await new Promise((r) => setTimeout(r, 20));
    expect(files).toHaveLength(1);
    expect(files[0]).toMatchObject({ finished: false, aborted: true });
    expect(document.documentElement.hasAttribute("data-long-work")).toBe(false);
    // No worker took a fifth document after the abort.
    expect(svc.net.sent.filter((r) => r.path.endsWith("/pdf/file"))).toHaveLength(4);
  });

  it("leaving the page in the middle aborts too: no file", async () => {
    const svc = service({ "2026-03": Array.from({ length: 6 }, (_, i) => doc(i + 1)) });
    const view = renderWithKit(<InvoicesZipDialog refMonth="2026-03" kind="month" onClose={() => {}} />);
    await startDownload();
    await waitFor(() => expect(svc.waiting).toHaveLength(4));
    view.unmount();
    await svc.releaseAll();
    await new Promise((r) => setTimeout(r, 20));
    expect(files[0]).toMatchObject({ finished: false, aborted: true });
    expect(svc.net.sent.filter((r) => r.path.endsWith("/pdf/file"))).toHaveLength(4);
  });

  it("ten documents of which three fail: seven PDFs and the list in the ZIP, a warning, the dialog stays", async () => {
    const svc = service({ "2026-03": Array.from({ length: 10 }, (_, i) => doc(i + 1, { invoiceNumber: `FT 2026/${i + 1}`, invoiceType: "FT" })) }, ["FT 2026/3", "FT 2026/6", "FT 2026/9"]);
    const toast = vi.spyOn(toaster, "create");
    const onClose = vi.fn();
    renderWithKit(<InvoicesZipDialog refMonth="2026-03" kind="month" onClose={onClose} />);
    await startDownload();
    await waitFor(() => expect(svc.waiting.length).toBeGreaterThan(0));
    await svc.releaseAll();
    await waitFor(() => expect(files[0]?.finished).toBe(true));
    await waitFor(() => expect(document.documentElement.hasAttribute("data-long-work")).toBe(false));
    expect(svc.most()).toBe(4);
    expect(files[0].name).toBe("facturas-março-de-2026.zip");
    // The file was chosen before any PDF was asked for.
    expect(files[0].fetchedBeforeOpen).toBe(0);
    const names = await zipNames(new Blob(files[0].parts as BlobPart[]));
    expect(names).toHaveLength(8);
    expect(names).toContain("Factura/FT 2026_1.pdf");
    expect(names).toContain("NAO_DESCARREGADOS.txt");
    await waitFor(() => expect(toast).toHaveBeenCalledWith({ type: "warning", title: "ZIP descarregado", description: "7 PDF. 3 não responderam: a lista vai dentro do ZIP." }));
    expect(screen.getByText("7 de 10 descarregados · 3 sem resposta")).toBeTruthy();
    expect(onClose).not.toHaveBeenCalled();
  });

  it("no PDF at all: an error toast and no file", async () => {
    const svc = service({ "2026-03": [doc(1)] }, ["FR 2026/1"]);
    const toast = vi.spyOn(toaster, "create");
    renderWithKit(<InvoicesZipDialog refMonth="2026-03" kind="month" onClose={() => {}} />);
    await startDownload();
    await waitFor(() => expect(svc.waiting.length).toBe(1));
    await svc.releaseAll();
    await waitFor(() => expect(toast).toHaveBeenCalledWith({ type: "error", title: "Nenhum PDF descarregado", description: "Tente de novo daqui a pouco." }));
    expect(files[0]).toMatchObject({ finished: false, aborted: true });
  });

  it("a failed read shows its message and no download", async () => {
    installFetch((req) => (req.path.startsWith("/api/documents/export") ? refusal(500, { success: false, error: "Serviço em baixo.", code: "INTERNAL" }) : undefined));
    renderWithKit(<InvoicesZipDialog refMonth="2026-03" kind="month" onClose={() => {}} />);
    expect((await screen.findByRole("alert")).textContent).toBe("Serviço em baixo.");
    expect((screen.getByRole("button", { name: "Descarregar ZIP" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("a cancelled save dialog asks for no PDF and shows nothing", async () => {
    const svc = service({ "2026-03": [doc(1), doc(2)] });
    cancelDialog = true;
    const toast = vi.spyOn(toaster, "create");
    renderWithKit(<InvoicesZipDialog refMonth="2026-03" kind="month" onClose={() => {}} />);
    await startDownload();
    await waitFor(() => expect(openSaveStream).toHaveBeenCalledTimes(1));
    await new Promise((r) => setTimeout(r, 20));
    expect(svc.net.sent.filter((r) => r.path.endsWith("/pdf/file"))).toHaveLength(0);
    expect(toast).not.toHaveBeenCalled();
    expect(screen.queryByText(/A descarregar/)).toBeNull();
  });

  it("a write that fails on the way stops the fetches, drops the file and says why", async () => {
    const svc = service({ "2026-03": Array.from({ length: 12 }, (_, i) => doc(i + 1)) });
    failWriteAt = 3;
    const toast = vi.spyOn(toaster, "create");
    renderWithKit(<InvoicesZipDialog refMonth="2026-03" kind="month" onClose={() => {}} />);
    await startDownload();
    await waitFor(() => expect(svc.waiting.length).toBeGreaterThan(0));
    await svc.releaseAll();
    await waitFor(() => expect(toast).toHaveBeenCalledWith({ type: "error", title: "Não foi possível guardar o ficheiro.", description: "Disco cheio." }));
    expect(files[0]).toMatchObject({ finished: false, aborted: true });
    expect(svc.net.sent.filter((r) => r.path.endsWith("/pdf/file")).length).toBeLessThan(12);
    expect(toast).not.toHaveBeenCalledWith(expect.objectContaining({ title: "ZIP descarregado" }));
  });

  it("stopping while a PDF is being written drops the file without telling of a failure", async () => {
    const svc = service({ "2026-03": Array.from({ length: 6 }, (_, i) => doc(i + 1)) });
    let release: () => void = () => {};
    holdWrites = new Promise<void>((r) => (release = r));
    const toast = vi.spyOn(toaster, "create");
    renderWithKit(<InvoicesZipDialog refMonth="2026-03" kind="month" onClose={() => {}} />);
    await startDownload();
    await waitFor(() => expect(svc.waiting).toHaveLength(4));
    svc.waiting.splice(0, 1).forEach((go) => go());
    await new Promise((r) => setTimeout(r, 20));
    fireEvent.click(screen.getByRole("button", { name: "Parar" }));
    release();
    await svc.releaseAll();
    await new Promise((r) => setTimeout(r, 20));
    expect(files[0]).toMatchObject({ finished: false, aborted: true });
    expect(toast).not.toHaveBeenCalled();
  });
});
