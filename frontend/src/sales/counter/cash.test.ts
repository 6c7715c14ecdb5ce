// Cash sessions: expected cash at closing, the stored copy per station, movements, and the
// printed closing report.
import { beforeEach, describe, expect, it } from "vitest";
import type { Tenant } from "../../core/session/types";
import { closingFigures, countedMethods, resultMethods, type CashSession } from "../../domain/cash";
import { cashKey, movementProblem, readCashCopy, writeCashCopy } from "./cash";
import { cashClosingHtml } from "./cashClosingHtml";

const open: CashSession = {
  id: "cs_1",
  name: "Ana <b>",
  openingFloat: 1000,
  status: "OPEN",
  openedAt: "2026-12-15T08:07:00Z",
  movements: [
    { type: "entrada", amount: 500, reason: "reforço de trocos" },
    { type: "sangria", amount: 2000, reason: "depósito no banco" },
  ],
  sales: { count: 3, total: 9000, byMethod: { Dinheiro: 5000, TPA: 4000 } },
};

describe("expected cash at closing", () => {
  it.each([
    ["counted 4400: −100", { Dinheiro: 4400, TPA: 4000 }, { Dinheiro: -100, TPA: 0 }, -100],
    ["counted 4500: 0", { Dinheiro: 4500, TPA: 4000 }, { Dinheiro: 0, TPA: 0 }, 0],
    ["only cash filled: the card counts 0", { Dinheiro: 4500 }, { Dinheiro: 0, TPA: -4000 }, -4000],
    ["a method only declared", { Dinheiro: 4500, TPA: 4000, "Transferência Bancária": 50 }, { Dinheiro: 0, TPA: 0, "Transferência Bancária": 50 }, 50],
  ])("float 1000, cash 5000, +500, −2000, %s", (_name, declared, difference, total) => {
    const f = closingFigures(open, declared);
    expect(f.expected).toEqual({ Dinheiro: 4500, TPA: 4000 });
    expect(f.difference).toEqual(difference);
    expect(f.total).toBe(total);
  });

  it("a session without sales or movements expects its float", () => {
    expect(closingFigures({ openingFloat: 250.1, movements: [], sales: { count: 0, total: 0 } }, {}).expected).toEqual({ Dinheiro: 250.1 });
  });

  it("counting offers cash first, then the methods with sales; the result lists expected then only declared", () => {
    expect(countedMethods({ sales: { count: 1, total: 1, byMethod: { TPA: 1, Dinheiro: 2 } } })).toEqual(["Dinheiro", "TPA"]);
    expect(resultMethods({ expected: { Dinheiro: 1, TPA: 1 }, declared: { Outro: 1, Dinheiro: 1 } })).toEqual(["Dinheiro", "TPA", "Outro"]);
  });
});

describe("movements", () => {
  it.each([
    ["amount 0", 0, "depósito", false],
    ["no amount", null, "depósito", false],
    ["a reason of one letter after trimming", 100, "  a ", false],
    ["a reason of two letters", 100, "ab", true],
  ])("%s", (_name, amount, reason, ok) => {
    expect(movementProblem(amount, reason)).toBe(ok ? null : "Indique o valor e o motivo.");
  });
});

describe("the stored copy of the current session", () => {
  beforeEach(() => localStorage.clear());

  it("lives under the station's key, or \"web\"", () => {
    writeCashCopy("pt_1", { session: open, offlineQueue: true, allowNegative: false });
    expect(cashKey(null)).toBe("zuvarento.cache.cash.web");
    expect(readCashCopy("pt_1")).toEqual({ session: open, offlineQueue: true, allowNegative: false });
    expect(readCashCopy(null)).toBeNull();
  });

  it.each([
    ["without a session member", { offlineQueue: true }],
    ["without a boolean offlineQueue", { session: null, offlineQueue: "yes" }],
    ["a list", [1]],
  ])("does not count %s", (_name, value) => {
    localStorage.setItem("zuvarento.cache.cash.web", JSON.stringify(value));
    expect(readCashCopy(null)).toBeNull();
  });

  it("a closed till stored as null counts", () => {
    localStorage.setItem("zuvarento.cache.cash.web", JSON.stringify({ session: null, offlineQueue: false }));
    expect(readCashCopy(null)).toEqual({ session: null, offlineQueue: false, allowNegative: false });
  });
});

describe("the closing report", () => {
  const company = { nif: "5000123456", company: { name: "Kianda & Filhos" } } as Tenant;
  const closed: CashSession = {
    ...open,
    status: "CLOSED",
    closedAt: "2026-12-15T18:30:00Z",
    closedByName: "Beto",
    sales: { ...open.sales!, refunds: 1 },
    expected: { Dinheiro: 4500, TPA: 4000 },
    declared: { Dinheiro: 4400 },
    difference: { Dinheiro: -100, TPA: -4000 },
    notes: "Gaveta <presa>",
  };
  const text = (html: string) => {
    const el = document.createElement("div");
    el.innerHTML = html;
    return el.textContent ?? "";
  };

  it("escapes every data text and writes the sections in order", () => {
    const html = cashClosingHtml(closed, company, new Date("2026-12-15T19:00:00Z"));
    expect(html).not.toContain("<b>");
    expect(html).not.toContain("<presa>");
    const t = text(html);
    const order = ["Kianda & Filhos", "NIF 5000123456", "FECHO DE CAIXA", "Aberta", "Ana <b>", "Fechada", "Beto", "Vendas3", "Devoluções1", "Total vendido", "Fundo de maneio", "Entrada: reforço de trocos+500,00 Kz", "Sangria: depósito no banco\u22122 000,00 Kz", "Dinheiro", "Esperado4 500,00 Kz", "Contado4 400,00 Kz", "Diferença-100,00 Kz", "TPA", "DIFERENÇA TOTAL-4 100,00 Kz", "Gaveta <presa>", "Assinatura", "Impresso em", "Zuvarento"];
    let at = -1;
    for (const piece of order) {
      const next = t.replace(/\u00a0|\u202f/g, " ").indexOf(piece, at + 1);
      expect(next, piece).toBeGreaterThan(at);
      at = next;
    }
  });

  it("leaves out what is absent", () => {
    const t = text(cashClosingHtml({ ...closed, closedByName: undefined, sales: { count: 0, total: 0 }, notes: undefined, name: null }, null));
    expect(t).not.toContain("Devoluções");
    expect(t).not.toContain("NIF");
    expect(t.match(/Por/g)?.length).toBe(1);
    expect(t).toContain("Por—");
  });
});
