import { describe, expect, it } from "vitest";
import { agtCard, EMPTY_SUMMARY, firstName, greetingForHour, openInvoicesText, showsFeNotice, summaryOrEmpty } from "./dashboardRules";

describe("dashboard texts", () => {
  it.each([
    [4, "Boa noite"],
    [5, "Bom dia"],
    [11, "Bom dia"],
    [12, "Boa tarde"],
    [18, "Boa tarde"],
    [19, "Boa noite"],
    [0, "Boa noite"],
  ])("at %i h: %s", (hour, text) => expect(greetingForHour(hour)).toBe(text));

  it("greets by the first word of the name, or the single word", () => {
    expect(firstName("Ana Maria Caixa")).toBe("Ana");
    expect(firstName("Kianda")).toBe("Kianda");
    expect(firstName(null)).toBe("");
  });

  it.each([
    [1, 0, "1 rejeitado", "red"],
    [2, 5, "2 rejeitados", "red"],
    [0, 3, "3 a validar", "purple"],
  ])("%i refused and %i waiting show %s", (rejected, pendingAgt, value, tone) => {
    expect(agtCard({ ...EMPTY_SUMMARY, rejected, pendingAgt })).toMatchObject({ value, tone });
  });

  it("open invoices: one, several, none", () => {
    expect(openInvoicesText(1)).toBe("1 factura por receber");
    expect(openInvoicesText(2)).toBe("2 facturas por receber");
    expect(openInvoicesText(0)).toBeNull();
  });

  it("the e-invoicing notice never shows in the internal mode", () => {
    expect(showsFeNotice({ fe: { configured: false }, feMode: "interno" })).toBe(false);
    expect(showsFeNotice({ fe: { configured: false }, feMode: "agt" })).toBe(true);
    expect(showsFeNotice({ fe: { configured: true }, feMode: "agt" })).toBe(false);
  });

  it("without an answer every figure is 0 and every list empty", () => {
    expect(summaryOrEmpty(null)).toEqual(EMPTY_SUMMARY);
    expect(summaryOrEmpty({ revenue: 10, series: "x" as never }).series).toEqual([]);
  });
});
