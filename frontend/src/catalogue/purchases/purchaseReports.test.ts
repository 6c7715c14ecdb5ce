import { describe, expect, it, vi } from "vitest";
import type { Purchase } from "./purchases";
import { formatKz } from "../../domain/format";
import { printPurchase, purchaseLayout, purchasesReportLayout, supplierPurchaseTotals, suppliersReportLayout } from "./purchaseReports";

const printed = vi.hoisted(() => ({ layout: vi.fn() }));
vi.mock("../../print/printLayout", () => ({ printLayout: printed.layout }));

const tenant = { nif: "5000000000", logoUrl: null, company: { name: "Kianda, Lda", address: "Rua 1, Luanda" } } as never;
const NOW = new Date(Date.UTC(2026, 2, 6, 8, 5));

function purchase(over: Partial<Purchase> = {}): Purchase {
  return {
    id: "pc_1",
    number: "CP-2026-0001",
    supplierId: "su_a",
    supplierName: "Alfa",
    warehouseId: "w1",
    warehouseName: "Loja",
    date: "2026-03-01",
    items: [{ description: "Arroz", quantity: 3, unitCost: 1000, iva: 14, productId: "pd_1" }],
    subtotal: 3000,
    taxes: 420,
    total: 3420,
    rates: [{ rate: 14, base: 3000, iva: 420 }],
    status: "RECEIVED",
    ...over,
  };
}

const table = (l: ReturnType<typeof purchasesReportLayout>, title: string) => l.tables?.find((t) => t.title === title);

describe("purchases report", () => {
  it("has a supplier table only with two suppliers or more, ordered by total", () => {
    const one = purchasesReportLayout([purchase(), purchase({ total: 10 })], tenant, { statusLabel: "Todos os estados" }, NOW);
    expect(table(one, "Por fornecedor (sem as canceladas)")).toBeUndefined();
    const two = purchasesReportLayout([purchase(), purchase({ supplierId: "su_b", supplierName: "Beta", total: 9000 })], tenant, { statusLabel: "Recebida" }, NOW);
    expect(table(two, "Por fornecedor (sem as canceladas)")?.rows.map((r) => r[0])).toEqual(["Beta", "Alfa"]);
  });

  it("lists cancelled purchases and dates them, but leaves them out of suppliers and totals", () => {
    const list = [purchase(), purchase({ status: "CANCELLED", supplierId: "su_b", supplierName: "Beta", date: "2026-01-05", total: 99999 }), purchase({ status: "DRAFT", date: "2026-03-09", total: 50 })];
    const l = purchasesReportLayout(list, tenant, { statusLabel: "Todos os estados", search: "arroz", truncated: true, issuedBy: "Ana" }, NOW);
    expect(table(l, "Compras")?.rows).toHaveLength(3);
    expect(table(l, "Compras")?.rows.map((r) => r[1])).toEqual(["01/03/2026", "05/01/2026", "09/03/2026"]);
    expect(table(l, "Por fornecedor (sem as canceladas)")).toBeUndefined();
    expect(l.meta).toEqual(["Datas das compras: 05/01/2026 a 09/03/2026", "Todos os estados · Pesquisa «arroz»", "Impresso a 06/03/2026, 09:05", "Emitido por Ana"]);
    expect(l.totals?.at(-1)).toEqual({ label: "Total", value: formatKz(3470), strong: true });
    expect(l.kpis?.[0]).toEqual({ label: "Compras", value: "3", hint: "1 recebidas · 1 em rascunho" });
    expect(l.notes).toContain("Há mais compras do que cabem neste relatório");
  });

  it("names active purchases without supplier id or name one entry, and an empty list shows zeros", () => {
    const l = purchasesReportLayout([purchase({ supplierId: undefined, supplierName: undefined }), purchase({ supplierId: undefined, supplierName: undefined }), purchase()], tenant, { statusLabel: "" }, NOW);
    expect(table(l, "Por fornecedor (sem as canceladas)")?.rows.map((r) => [r[0], r[1]])).toEqual([
      ["Sem fornecedor", "2"],
      ["Alfa", "1"],
    ]);
    const empty = purchasesReportLayout([], tenant, { statusLabel: "Todos os estados" }, NOW);
    expect(empty.meta?.[0]).toBe("Datas das compras: —");
    expect(empty.kpis?.map((k) => k.value)).toEqual(["0", formatKz(0), formatKz(0), formatKz(0)]);
    expect(table(empty, "Compras")?.empty).toBe("Nenhuma compra com estes filtros.");
  });
});

describe("purchase sheet", () => {
  it.each([
    ["DRAFT", "Nota de encomenda", "Entregar em", "Confirmado pelo fornecedor", true, "Documento interno · sem valor fiscal"],
    ["RECEIVED", "Nota de entrada", "Entrou em", "Recebido por (nome e assinatura)", false, "Documento interno · sem valor fiscal"],
    ["CANCELLED", "Compra", "Entregar em", "Confirmado pelo fornecedor", true, "Cancelada"],
  ])("a %s purchase prints as %s", (status, title, card, signature, checked, stamp) => {
    const l = purchaseLayout(purchase({ status, receivedAt: "2026-03-02T10:00:00Z", receivedByName: "Rui" }), tenant);
    expect(l.title).toBe(title);
    expect(l.stamp).toBe(stamp);
    expect(l.cards?.[1]?.label).toBe(card);
    expect(l.signatures).toContain(signature);
    expect(l.tables?.[0]?.columns.some((c) => c.label === "Conferido")).toBe(checked);
    expect(l.meta?.some((m) => m.startsWith("Recebida a "))).toBe(status === "RECEIVED");
  });

  it("a line of 3 at 1000 with 14 % totals 3420; at 0 % the rate says Isento; 0 % rates give no VAT line", () => {
    const l = purchaseLayout(purchase({ items: [{ description: "A", quantity: 3, unitCost: 1000, iva: 14 }, { description: "B", quantity: 1, unitCost: 5, iva: 0 }], rates: [{ rate: 0, base: 5, iva: 0 }] }), tenant);
    expect(l.tables?.[0]?.rows[0]?.slice(4, 6)).toEqual(["14%", formatKz(3420)]);
    expect(l.tables?.[0]?.rows[1]?.[4]).toBe("Isento");
    expect(l.totals?.map((t) => t.label)).toEqual(["Total sem IVA", "IVA", "Total"]);
  });

  it("writes its dates day first and the receiving time in Luanda", () => {
    const l = purchaseLayout(purchase({ status: "RECEIVED", date: "2026-12-16", receivedAt: "2026-12-16T23:30:00Z", receivedByName: "Rui" }), tenant);
    expect(l.meta).toEqual(["Data: 16/12/2026", "Estado: Recebida", "Recebida a 17/12/2026 00:30 por Rui"]);
  });

  it("names the PDF of a draft an order note", () => {
    printed.layout.mockClear();
    printPurchase(purchase({ status: "DRAFT" }), tenant);
    expect(printed.layout.mock.calls[0]?.[1]).toMatch(/CP-2026-0001 Nota de encomenda Alfa$/);
    expect(printed.layout.mock.calls[0]?.[3]).toBe("pdf");
    printPurchase(purchase(), tenant);
    expect(printed.layout.mock.calls[1]?.[1]).toMatch(/CP-2026-0001 Compra Alfa$/);
  });
});

describe("suppliers report", () => {
  it("totals only received purchases with a supplier, the latest date whatever the order", () => {
    const totals = supplierPurchaseTotals([
      purchase({ date: "2026-03-05" }),
      purchase({ date: "2026-01-01", total: 100 }),
      purchase({ status: "DRAFT" }),
      purchase({ status: "CANCELLED" }),
      purchase({ supplierId: undefined }),
    ]);
    expect([...totals.entries()]).toEqual([["su_a", { count: 2, total: 3520, last: "2026-03-05" }]]);
  });

  it("orders suppliers by total, equal totals by name", () => {
    const l = suppliersReportLayout(
      [
        { id: "b", name: "Beta" },
        { id: "a", name: "Alfa", nif: "5000000000", address: "Viana" },
        { id: "c", name: "Gama", phone: "+244 923 000 111", email: "g@g.ao" },
      ],
      new Map([["c", { count: 1, total: 10, last: "2026-01-01" }]]),
      tenant,
      {},
      NOW,
    );
    expect(l.tables?.[0]?.rows.map((r) => r[0])).toEqual(["Gama", "Alfa — Viana", "Beta"]);
    expect(l.tables?.[0]?.rows[0]?.[2]).toBe("+244 923 000 111 · g@g.ao");
    expect(l.tables?.[0]?.rows.map((r) => r[4])).toEqual(["01/01/2026", "—", "—"]);
    expect(l.meta?.[0]).toBe("Impresso a 06/03/2026, 09:05");
    expect(l.kpis?.map((k) => k.value)).toEqual(["3", formatKz(10), "1"]);
  });
});
