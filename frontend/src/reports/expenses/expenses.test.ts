import { describe, expect, it } from "vitest";
import { expenseCategoryLabel, expenseForm, expenseProblem, receiptProblem, recentMonths, splitGrossVat, todayLuanda } from "./expenses";

describe("expense rules", () => {
  it.each([
    [1000, 14, 877.19, 122.81],
    [1000, 0, 1000, 0],
    [1140, 14, 1000, 140],
    // 4.30 Kz at 5 %: the decimal half rounds up, where the binary value would round down
    [4.515, 0, 4.52, 0],
    [10, 7, 9.35, 0.65],
  ])("%s Kz at %s %% splits into %s + %s", (total, rate, base, iva) => {
    expect(splitGrossVat(total, rate)).toEqual({ base, ivaAmount: iva });
  });

  it.each([
    ["midday UTC", "2026-03-10T12:00:00Z", "2026-03-10"],
    ["22:59 UTC is still the same day in Luanda", "2026-03-10T22:59:59Z", "2026-03-10"],
    ["23:00 UTC is already the next day", "2026-03-10T23:00:00Z", "2026-03-11"],
    ["23:30 UTC on the last day of the year", "2026-12-31T23:30:00Z", "2027-01-01"],
    ["00:30 UTC", "2026-03-11T00:30:00Z", "2026-03-11"],
  ])("today in Luanda at %s", (_n, iso, day) => {
    expect(todayLuanda(new Date(iso))).toBe(day);
  });

  const valid = { ...expenseForm(null, "2026-03-10"), supplierName: "ENDE", category: "agua_luz", total: 1000 };
  it.each([
    ["a complete form", {}, null],
    ["no date", { date: "" }, "Indique a data."],
    ["today in Luanda", { date: "2026-03-10" }, null],
    ["tomorrow", { date: "2026-03-11" }, "A data não pode ser no futuro."],
    ["a blank supplier", { supplierName: "   " }, "Indique o fornecedor."],
    ["ten digits", { supplierNif: "5000000000" }, null],
    ["nine digits without the letters", { supplierNif: "123456789" }, "NIF do fornecedor inválido: 10 dígitos, BI (9 dígitos, 2 letras, 3 dígitos) ou 999999999."],
    ["an identity card number", { supplierNif: "123456789LA123" }, null],
    ["no category", { category: "" }, "Escolha a categoria."],
    ["no amount", { total: null }, "Indique o valor pago."],
    ["an amount of 0", { total: 0 }, "Indique o valor pago."],
    ["a date check comes before the supplier", { date: "2026-04-01", supplierName: "" }, "A data não pode ser no futuro."],
  ])("%s", (_n, change, problem) => {
    expect(expenseProblem({ ...valid, ...change }, "2026-03-10")).toBe(problem);
  });

  it("a new expense starts today at 14 %; an existing one keeps its values", () => {
    expect(expenseForm(null, "2026-03-10")).toMatchObject({ date: "2026-03-10", iva: 14, total: null, paymentMethod: "" });
    expect(expenseForm({ id: "ex_1", date: "2026-01-02", supplierName: "A", category: "renda", total: 50, iva: 0, base: 50, ivaAmount: 0 }, "2026-03-10")).toMatchObject({ date: "2026-01-02", iva: 0, total: 50 });
  });

  it.each([
    ["a PDF of exactly 5 MB", { type: "application/pdf", size: 5_242_880 }, null],
    ["a PDF one byte over", { type: "application/pdf", size: 5_242_881 }, "O recibo excede 5 MB."],
    ["a tiny GIF", { type: "image/gif", size: 10 }, "O recibo tem de ser uma imagem (JPEG, PNG, WebP) ou um PDF."],
    ["a huge GIF is refused for its type", { type: "image/gif", size: 50_000_000 }, "O recibo tem de ser uma imagem (JPEG, PNG, WebP) ou um PDF."],
    ["a WebP photo", { type: "image/webp", size: 1000 }, null],
  ])("receipt: %s", (_n, file, problem) => {
    expect(receiptProblem(file)).toBe(problem);
  });

  it("the month list has 24 months from the current one back, across the year", () => {
    const months = recentMonths(24, new Date(2026, 1, 15));
    expect(months).toHaveLength(24);
    expect(months[0]).toEqual({ value: "2026-02", label: "fevereiro de 2026" });
    expect(months[2].value).toBe("2025-12");
    expect(months[23].value).toBe("2024-03");
  });

  it("a category outside the list shows as its key", () => {
    expect(expenseCategoryLabel("agua_luz")).toBe("Água e luz");
    expect(expenseCategoryLabel("antiga")).toBe("antiga");
  });
});
