// The accounting page against a scripted service, on a clock set to March 2026: the period arrows
// and what they read, the VAT table, the regime chooser and the accountant's CSV.
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { markOffline } from "../../core/network";
import type { AnswerOf } from "../../core/api/contract";
import { answer, installFetch, refusal, type SentRequest } from "../../core/api/testing";
import { documentRecord, expenseRecord } from "../../print/testRecords";
import { freshScreenEachTest, showScreen } from "../../shell/screenTesting";
import { toaster } from "../../shell/widgets/toaster";

const saveFile = vi.fn<(blob: Blob, name: string) => Promise<boolean>>();
vi.mock("../../shell/bridge/files", async (original) => ({ ...(await original<typeof import("../../shell/bridge/files")>()), saveFile: (blob: Blob, name: string) => saveFile(blob, name) }));

const printAccountingReport = vi.fn();
vi.mock("./accountingReport", () => ({ printAccountingReport: (...a: unknown[]) => printAccountingReport(...a) }));

vi.useFakeTimers({ toFake: ["Date"] });
vi.setSystemTime(new Date(2026, 2, 10, 12));
const { default: AccountingScreen } = await import("./AccountingScreen");
const { useTenant } = await import("../../shell/stores");

const QUARTER_LABEL: Record<string, string> = { "2026-01": "1.º trimestre de 2026", "2026-03": "1.º trimestre de 2026", "2025-12": "4.º trimestre de 2025" };

function summaryFor(period: string, ref: string, regime: string | null): AnswerOf<"/accounting/summary", "get"> {
  return {
    period: { type: period, months: [ref], from: ref + "-01", to: ref + "-28", label: period === "quarter" ? QUARTER_LABEL[ref] : period === "year" ? ref.slice(0, 4) : ref },
    regime,
    sales: { base: 1100, iva: 140, total: 1242, documents: 2, byRate: [{ rate: 14, base: 1000, iva: 140, total: 1140 }, { rate: 2, base: 100, iva: 2, total: 102 }] },
    purchases: { base: 400, iva: 56, total: 456, count: 1, byRate: [{ rate: 14, base: 400, iva: 56, total: 456 }], byCategory: [{ category: "renda", count: 1, base: 400, total: 456 }] },
    result: 700,
    vatDue: regime === "geral" ? 84 : regime === "simplificado" ? 140 : null,
    series: [],
    receivables: { count: 1, total: 500, byAge: { upTo30: { count: 0, total: 0 }, from31to60: { count: 1, total: 500 }, over60: { count: 0, total: 0 } }, top: [{ invoiceNumber: "FT 2026/7", customerName: "Hotel Sol", issuedAt: "2026-01-20T10:00:00Z", total: 500, days: 49 }] },
  };
}

function service(opts: { regime?: string | null; extra?: (req: SentRequest) => Response | undefined } = {}) {
  let regime = opts.regime ?? null;
  return installFetch((req) => {
    const other = opts.extra?.(req);
    if (other) return other;
    const url = new URL(req.url);
    if (url.pathname.endsWith("/accounting/summary")) return answer("/accounting/summary", "get", 200, summaryFor(url.searchParams.get("period")!, url.searchParams.get("ref")!, regime));
    if (url.pathname.endsWith("/accounting/settings") && req.method === "PATCH") {
      regime = (req.json as { ivaRegime: string }).ivaRegime;
      return answer("/accounting/settings", "patch", 200, { ivaRegime: regime });
    }
    return undefined;
  });
}

const summaryReads = (net: { sent: SentRequest[] }) =>
  net.sent.filter((r) => r.path.startsWith("/api/accounting/summary")).map((r) => new URL(r.url).searchParams.toString());

const show = () => showScreen(AccountingScreen, "/");

const arrow = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

freshScreenEachTest();
beforeEach(() => {
  saveFile.mockReset();
  printAccountingReport.mockReset();
  useTenant.setState({ tenant: null });
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe("accounting page", { timeout: 60000 }, () => {
  it("arrows: a month back and forth, the running quarter cannot go forward, a quarter back is December", async () => {
    const net = service({ regime: "geral" });
    show();
    expect(await screen.findByText("Março de 2026")).toBeTruthy();
    expect(arrow("Período seguinte").disabled).toBe(true);
    fireEvent.click(arrow("Período anterior"));
    expect(await screen.findByText("Fevereiro de 2026")).toBeTruthy();
    expect(arrow("Período seguinte").disabled).toBe(false);

    fireEvent.click(arrow("Período seguinte"));
    await screen.findByText("Março de 2026");
    fireEvent.click(screen.getByRole("radio", { name: /Trimestre/ }));
    expect(await screen.findByText("1.º trimestre de 2026")).toBeTruthy();
    expect(arrow("Período seguinte").disabled).toBe(true);
    fireEvent.click(arrow("Período anterior"));
    expect(await screen.findByText("4.º trimestre de 2025")).toBeTruthy();
    expect(arrow("Período seguinte").disabled).toBe(false);
    expect(summaryReads(net)).toEqual(["period=month&ref=2026-03", "period=month&ref=2026-02", "period=month&ref=2026-03", "period=quarter&ref=2026-03", "period=quarter&ref=2025-12"]);

    fireEvent.click(screen.getByRole("radio", { name: /Ano/ }));
    await screen.findByText("2025");
    fireEvent.click(arrow("Período seguinte"));
    expect(await screen.findByText("2026")).toBeTruthy();
    expect(arrow("Período seguinte").disabled).toBe(true);
  });

  it("the VAT table has the four listed rates, zeros where nothing was sold, and the summary's own totals", async () => {
    service({ regime: "geral" });
    show();
    // The table is drawn with zeros until the answer is in.
    await screen.findByText("IVA a entregar");
    const table = (await screen.findByText("IVA por taxa")).closest("div")!.querySelector("table")!;
    await waitFor(() => expect(within(table).getAllByRole("row")).toHaveLength(6));
    const rows = within(table).getAllByRole("row").map((r) => Array.from(r.querySelectorAll("td,th")).map((c) => c.textContent?.replace(/\s/g, " ")));
    expect(rows.map((r) => r[0])).toEqual(["Taxa", "14%", "7%", "5%", "Isento (0%)", "Total"]);
    expect(rows[2].slice(1)).toEqual(["0,00 Kz", "0,00 Kz", "0,00 Kz", "0,00 Kz"]);
    // The 2 % row is not shown, but counts in the totals.
    expect(rows[5].slice(1)).toEqual(["1 100,00 Kz", "140,00 Kz", "400,00 Kz", "56,00 Kz"]);
    expect(screen.getByText("IVA a entregar")).toBeTruthy();
    expect(screen.getByText("há 49 dias")).toBeTruthy();
  });

  it("without a regime the page asks for one; choosing it saves, reads again and follows it", async () => {
    const net = service({ regime: null });
    const toast = vi.spyOn(toaster, "create");
    show();
    expect(await screen.findByText("Em que regime de IVA está a sua empresa?")).toBeTruthy();
    expect(screen.getByText("Escolha o regime acima para estimar")).toBeTruthy();
    fireEvent.click(screen.getByRole("radio", { name: /Regime Geral/ }));
    await waitFor(() => expect(toast).toHaveBeenCalledWith({ type: "success", title: "Regime Geral guardado" }));
    expect(net.sent.find((r) => r.method === "PATCH")?.json).toEqual({ ivaRegime: "geral" });
    expect(await screen.findByText("IVA a entregar")).toBeTruthy();
    expect(screen.queryByText("Em que regime de IVA está a sua empresa?")).toBeNull();
    expect(summaryReads(net)).toHaveLength(2);
  });

  it("a refused regime keeps the one before", async () => {
    service({ regime: "simplificado", extra: (req) => (req.method === "PATCH" ? refusal(403, { success: false, error: "Sem permissão.", code: "FORBIDDEN" }) : undefined) });
    const toast = vi.spyOn(toaster, "create");
    show();
    await screen.findByText("No Simplificado o IVA das compras não se desconta");
    fireEvent.click(screen.getByRole("radio", { name: /Regime Geral/ }));
    await waitFor(() => expect(toast).toHaveBeenCalledWith({ type: "error", title: "Não foi possível guardar", description: "Sem permissão." }));
    expect((screen.getByRole("radio", { name: /Regime Simplificado/ }) as HTMLInputElement).checked).toBe(true);
  });

  it("offline the exports and the regime are off with Precisa de internet; the printed report still works", async () => {
    service({ regime: "geral" });
    show();
    await screen.findByText("IVA a entregar");
    const pdf = screen.getByRole("button", { name: /Descarregar PDF/ }) as HTMLButtonElement;
    expect(pdf.disabled).toBe(true);
    const tenant = { company: { name: "Loja Kianda" } };
    act(() => useTenant.setState({ tenant: tenant as never }));
    expect(screen.getByText(/de Loja Kianda, a partir do que emite/)).toBeTruthy();
    act(() => markOffline());
    await waitFor(() => expect((screen.getByRole("button", { name: /Enviar ao contabilista/ }) as HTMLButtonElement).disabled).toBe(true));
    expect(screen.getByRole("button", { name: /Descarregar facturas/ }).getAttribute("title")).toBe("Precisa de internet");
    expect((screen.getByRole("radio", { name: /Regime Geral/ }) as HTMLInputElement).disabled).toBe(true);
    fireEvent.click(pdf);
    expect(printAccountingReport).toHaveBeenCalledTimes(1);
    const [summary, company, options] = printAccountingReport.mock.calls[0];
    expect(summary).toMatchObject({ sales: { base: 1100 }, period: { months: ["2026-03"] } });
    expect(company).toBe(tenant);
    expect(options).toMatchObject({ periodTitle: "Março de 2026", regime: "geral" });
    expect(options.categoryName("agua_luz")).toBe("Água e luz");
  });

  it("the accountant's CSV: a cancelled save keeps the dialog open; a saved one closes it with the counts", async () => {
    service({
      regime: "geral",
      extra: (req) => {
        if (req.path.startsWith("/api/documents/export")) return answer("/documents/export", "get", 200, { documents: [documentRecord({ invoiceType: "FR", invoiceNumber: "FR 2026/1", issuedAt: "2026-03-02T10:00:00Z", items: [{ description: "Cadeira", quantity: 1, unitPrice: 100, iva: 14 }], customerName: "=Ana", customerNif: "" })], next: null });
        if (req.path.startsWith("/api/expenses/export")) return answer("/expenses/export", "get", 200, { items: [expenseRecord({ date: "2026-03-01", supplierName: "ENDE", category: "agua_luz", base: 877.19, iva: 14, ivaAmount: 122.81, total: 1000, paymentMethod: "" })], from: "2026-03-01", to: "2026-03-31" });
        return undefined;
      },
    });
    const toast = vi.spyOn(toaster, "create");
    show();
    await screen.findByText("IVA a entregar");
    fireEvent.click(screen.getByRole("button", { name: /Enviar ao contabilista/ }));
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByText("2 vendas (FR e FT por receber)")).toBeTruthy();
    expect(within(dialog).getByText("1 despesa registada")).toBeTruthy();

    saveFile.mockResolvedValueOnce(false);
    fireEvent.click(within(dialog).getByRole("button", { name: "Descarregar ficheiro" }));
    await waitFor(() => expect(saveFile).toHaveBeenCalledTimes(1));
    await waitFor(() => expect((within(dialog).getByRole("button", { name: "Descarregar ficheiro" }) as HTMLButtonElement).disabled).toBe(false));
    expect(toast).not.toHaveBeenCalledWith(expect.objectContaining({ title: "CSV descarregado" }));
    expect(screen.queryByRole("dialog")).toBeTruthy();

    saveFile.mockResolvedValueOnce(true);
    fireEvent.click(within(dialog).getByRole("button", { name: "Descarregar ficheiro" }));
    await waitFor(() => expect(toast).toHaveBeenCalledWith({ type: "success", title: "CSV descarregado", description: "1 vendas e 1 despesas." }));
    const [blob, name] = saveFile.mock.calls[1];
    expect(name).toBe("contabilidade-2026-03-month.csv");
    const text = new TextDecoder().decode(await blob.arrayBuffer());
    expect(text.split("\r\n").slice(1, 3)).toEqual([
      '2026-03-01;Despesa;;ENDE;;Água e luz;"877,19";14;"122,81";"1000,00";',
      '2026-03-02;Venda;Factura-Recibo FR 2026/1;\'=Ana;;;"100,00";;"14,00";"114,00";Pago',
    ]);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });
});
