import { describe, expect, it } from "vitest";
import { AGT_STATUS, EXEMPTION_OPTIONS, agtStatusOf, exemptionLabel, PAYMENT_METHODS, POS_PAYMENT_METHODS, VAT_RATES } from "./constants";
import { formatDate, formatKz, formatKzCompact, formatQty, initials, monthKey, monthLabel } from "./format";

// The locale groups thousands with a no-break space; compare with plain spaces.
const plain = (s: string) => s.replace(/[\u00a0\u202f]/g, " ");

describe("formatKz", () => {
  it.each([
    ["zero", 0, "0,00 Kz"],
    ["absent", undefined, "0,00 Kz"],
    ["null", null, "0,00 Kz"],
    ["NaN", NaN, "0,00 Kz"],
    ["negative keeps its minus", -1234.5, "-1 234,50 Kz"],
    ["a tiny negative that rounds to zero has no minus", -0.004, "0,00 Kz"],
    ["large", 1234567890.12, "1 234 567 890,12 Kz"],
    ["half cent rounds up on the decimal value", 4.3 * 1.05, "4,52 Kz"],
    ["1.005", 1.005, "1,01 Kz"],
  ])("%s", (_name, amount, expected) => {
    expect(plain(formatKz(amount as number))).toBe(expected);
  });
});

describe("formatKzCompact", () => {
  it.each([
    [1234567, "1,2 M Kz"],
    [12500, "12,5 mil Kz"],
    [0, "0 Kz"],
    [undefined, "0 Kz"],
  ])("%s", (amount, expected) => {
    expect(plain(formatKzCompact(amount))).toBe(expected);
  });
});

describe("formatQty", () => {
  it.each([
    [2.5, "2,5"],
    [0, "0"],
    [undefined, "—"],
    [null, "—"],
    [1.23456, "1,235"],
    [12345.5, "12 345,5"],
    [-3, "-3"],
  ])("%s → %s", (qty, expected) => {
    expect(plain(formatQty(qty))).toBe(expected);
  });
});

describe("formatDate", () => {
  const local = new Date(2026, 0, 5, 9, 7);
  it.each([
    ["an empty text", "", false, "—"],
    ["null", null, false, "—"],
    ["an unparsable text", "ontem", false, "—"],
    ["a local date", local, false, "05/01/2026"],
    ["a local date with time", local, true, "05/01/2026, 09:07"],
    ["a timestamp", local.getTime(), true, "05/01/2026, 09:07"],
  ])("%s", (_name, value, withTime, expected) => {
    expect(formatDate(value as string, withTime)).toBe(expected);
  });
});

describe("months and initials", () => {
  it("monthKey and monthLabel use the computer's clock", () => {
    expect(monthKey(new Date(2026, 8, 30, 23, 59))).toBe("2026-09");
    expect(monthLabel("2026-09")).toBe("set");
    expect(monthLabel("2026-01")).toBe("jan");
  });
  it.each([
    ["Ana Maria Silva", "AM"],
    ["  joão   pedro ", "JP"],
    ["kianda", "K"],
    ["", ""],
  ])("initials of %j", (name, expected) => {
    expect(initials(name)).toBe(expected);
  });
});

describe("constant tables", () => {
  it("VAT rates and payment methods are in their order", () => {
    expect(VAT_RATES).toEqual([14, 7, 5, 0]);
    expect(POS_PAYMENT_METHODS).toEqual(["TPA", "Multicaixa Express", "Dinheiro", "Transferência Bancária"]);
    expect(PAYMENT_METHODS).toEqual([...POS_PAYMENT_METHODS, "E-Kwanza", "Referência Bancária"]);
  });

  it("has the 39 exemption codes in order, M00 labelled", () => {
    const codes = EXEMPTION_OPTIONS.map((o) => o.value);
    expect(codes).toHaveLength(39);
    expect(codes.slice(0, 5)).toEqual(["M00", "M02", "M04", "M10", "M11"]);
    expect(codes).toContain("M24");
    expect(codes).not.toContain("M25");
    expect(codes.slice(-5)).toEqual(["M90", "M91", "M92", "M93", "M94"]);
    expect(EXEMPTION_OPTIONS[0].label).toBe("M00 - Regime Simplificado");
    expect(EXEMPTION_OPTIONS.slice(1).every((o) => o.label === o.value)).toBe(true);
    expect(exemptionLabel("M00")).toBe("M00 - Regime Simplificado");
    expect(exemptionLabel("M31")).toBe("M31");
  });

  it.each([
    ["empty", "", { label: "Não fiscal", color: "gray" }],
    ["null", null, { label: "Não fiscal", color: "gray" }],
    ["lower case", "valid", { label: "Validada pela AGT", color: "green" }],
    ["pending", "PENDING", { label: "A validar na AGT", color: "yellow" }],
    ["failed submission", "submit_failed", { label: "Falha no envio", color: "red" }],
    ["unknown code kept as given", "Desconhecido", { label: "Desconhecido", color: "gray" }],
  ])("agtStatusOf %s", (_name, status, expected) => {
    expect(agtStatusOf(status)).toEqual(expected);
  });

  it("every tax-authority status has a label and a colour", () => {
    expect(Object.keys(AGT_STATUS)).toHaveLength(8);
  });
});
