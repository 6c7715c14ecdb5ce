// The expenses list: its row texts, and the filters as the service receives them.
import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { answer, installFetch } from "../../core/api/testing";
import { expenseRecord } from "../../print/testRecords";
import { monthKey } from "../../domain/format";
import { freshScreenEachTest, showScreen } from "../../shell/screenTesting";
import ExpensesScreen from "./ExpensesScreen";

const ROW = expenseRecord({
  id: "ex_1",
  date: "2026-03-02",
  supplierName: "ENDE",
  category: "agua_luz",
  documentNumber: "FT 9/2026",
  description: "Luz de Fevereiro",
  total: 1000,
  iva: 14,
  base: 877.19,
  ivaAmount: 122.81,
  purchaseNumber: "CP-2026-0003",
  attachment: { url: "u", name: "r.pdf", contentType: "application/pdf" },
  mock: true,
});

freshScreenEachTest();
afterEach(() => {
  vi.restoreAllMocks();
});

describe("expenses list", { timeout: 30000 }, () => {
  it("shows each column and sends the category and month only when chosen", async () => {
    const net = installFetch((req) => (req.method === "GET" && req.path.startsWith("/api/expenses") ? answer("/expenses", "get", 200, { items: [ROW], page: 1, pageSize: 40, total: 1, pages: 1 }) : undefined));
    showScreen(ExpensesScreen, "/");
    const row = (await screen.findByText("ENDE")).closest("tr")!;
    expect(within(row).getByText("02/03/2026")).toBeTruthy();
    expect(within(row).getByText("FT 9/2026 · Luz de Fevereiro")).toBeTruthy();
    expect(within(row).getByRole("img", { name: "Com recibo" })).toBeTruthy();
    expect(within(row).getByRole("link", { name: "CP-2026-0003" }).getAttribute("href")).toBe("/app/compras");
    expect(within(row).getByText("Teste")).toBeTruthy();
    expect(within(row).getByText("Água e luz")).toBeTruthy();
    expect(within(row).getByText("14%")).toBeTruthy();
    expect(within(row).getByText("877,19 Kz")).toBeTruthy();
    expect(within(row).getByText("1 000,00 Kz")).toBeTruthy();
    expect(new URL(net.sent[0].url).search).toBe("?page=1&pageSize=40");

    const [categorySelect, monthSelect] = Array.from(document.querySelectorAll("select"));
    expect(monthSelect.options).toHaveLength(25);
    expect(monthSelect.options[1].value).toBe(monthKey(new Date()));
    fireEvent.change(categorySelect, { target: { value: "renda" } });
    await waitFor(() => expect(new URL(net.sent.at(-1)!.url).searchParams.get("category")).toBe("renda"));
    fireEvent.change(monthSelect, { target: { value: monthSelect.options[2].value } });
    await waitFor(() => expect(new URL(net.sent.at(-1)!.url).searchParams.get("month")).toBe(monthSelect.options[2].value));
    fireEvent.change(categorySelect, { target: { value: "all" } });
    await waitFor(() => expect(new URL(net.sent.at(-1)!.url).searchParams.has("category")).toBe(false));
  });
});
