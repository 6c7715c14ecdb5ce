import { describe, expect, it } from "vitest";
import { customerBlockProblems, isValidNif, normalizeNif, normalizeNifFor, sameTaxpayer, TAXPAYER_TYPES } from "./taxpayer";

describe("normalizeNif", () => {
  it.each([
    ["blanks and dashes dropped", "  500-000 0000 ", "5000000000"],
    ["letters upper-cased", "000000000la000", "000000000LA000"],
    ["a 15-character paste is cut to 14", "123456789AB1234", "123456789AB123"],
    ["accented letters and symbols dropped", "12345é6789/ç0", "1234567890"],
    ["empty", "", ""],
    ["null", null, ""],
  ])("%s", (_name, input, expected) => {
    expect(normalizeNif(input)).toBe(expected);
  });

  it.each([
    ["colectiva", "123456789AB1234", "123456789A"],
    ["singular", "123456789AB1234", "123456789AB123"],
  ] as const)("normalizeNifFor %s cuts to the type's length", (type, input, expected) => {
    expect(normalizeNifFor(input, type)).toBe(expected);
  });
});

describe("isValidNif", () => {
  it.each([
    ["10 digits (company)", "5000000000", true],
    ["ID card: 9 digits, 2 letters, 3 digits", "000000000LA000", true],
    ["the final consumer", "999999999", true],
    ["another 9-digit number", "123456789", false],
    ["8 digits, 2 letters, 4 digits", "12345678LA0000", false],
    ["lower-case letters", "000000000la000", false],
    ["a blank inside", "50000 00000", false],
    ["11 digits", "50000000000", false],
    ["9 digits", "500000000", false],
    ["empty", "", false],
  ])("%s", (_name, input, expected) => {
    expect(isValidNif(input)).toBe(expected);
  });

  it("each type's pattern accepts its own placeholder", () => {
    for (const info of Object.values(TAXPAYER_TYPES)) expect(info.re.test(info.nifPlaceholder)).toBe(true);
  });

  it("matches customers by normalised tax id", () => {
    expect(sameTaxpayer(" 500 000 0000", "5000000000")).toBe(true);
    expect(sameTaxpayer("000000000la000", "000000000LA000")).toBe(true);
    expect(sameTaxpayer("5000000000", "5000000001")).toBe(false);
  });
});

describe("customer block checks", () => {
  it.each([
    ["complete", { name: "Kianda, Lda", nif: "5000000000", phone: "923456789" }, []],
    ["the final consumer with no phone", { name: "Consumidor Final", nif: "999999999" }, []],
    ["blank name", { name: "   ", nif: "5000000000" }, ["indique o cliente"]],
    ["no tax id", { name: "A", nif: "" }, ["indique o NIF do cliente"]],
    ["an invalid tax id", { name: "A", nif: "123" }, ["NIF do cliente inválido (10 dígitos, BI ou 999999999)"]],
    ["an incomplete phone", { name: "A", nif: "999999999", phone: "92345" }, ["telefone do cliente incompleto"]],
    ["everything wrong, in order", { name: "", nif: "12", phone: "823456789" }, ["indique o cliente", "NIF do cliente inválido (10 dígitos, BI ou 999999999)", "telefone do cliente incompleto"]],
  ])("%s", (_name, customer, expected) => {
    expect(customerBlockProblems(customer)).toEqual(expected);
  });
});
