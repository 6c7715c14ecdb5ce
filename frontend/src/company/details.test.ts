import { describe, expect, it } from "vitest";
import { EMPTY_COMPANY } from "../core/session";
import { ibanError, isCompanyDetailsValid, isIbanChecksumValid, isListedBank, normalizeIban } from "./details";

const GOOD = "AO06004000001234567890070";

describe("IBAN", () => {
  it.each([
    [GOOD, true],
    ["AO06004000001234567890000", false],
    ["AO06004000001234567890071", false],
    // the check is generic ISO 13616: a well-known valid foreign IBAN passes, a one-digit change fails
    ["GB82WEST12345698765432", true],
    ["GB82WEST12345698765433", false],
  ])("mod-97 of %s is %s", (iban, valid) => {
    expect(isIbanChecksumValid(iban)).toBe(valid);
  });

  it.each([
    ["", null],
    [GOOD, null],
    ["AO0600400000123456789007", "O IBAN deve ter 25 caracteres: AO06 seguido de 21 dígitos (tem 24)."],
    ["AO07004000001234567890070", "O IBAN deve ter 25 caracteres: AO06 seguido de 21 dígitos (tem 25)."],
    ["AO06A04000001234567890070", "O IBAN deve ter 25 caracteres: AO06 seguido de 21 dígitos (tem 25)."],
    ["AO06004000001234567890000", "IBAN inválido: confirme os dígitos."],
  ])("ibanError(%j)", (iban, message) => {
    expect(ibanError(iban)).toBe(message);
  });

  it.each([
    ["ao06 0040-0000 1234 5678 9007 0", GOOD],
    ["AO06.0040.0000.1234.5678.9007.0999", GOOD],
    ["çÁ12", "12"],
  ])("normalizeIban(%j)", (typed, kept) => {
    expect(normalizeIban(typed)).toBe(kept);
  });
});

describe("isCompanyDetailsValid", () => {
  const base = { ...EMPTY_COMPANY, name: "Kianda", address: "Talatona" };
  it.each([
    ["name and address", {}, true],
    ["one-letter name, even with spaces around", { name: "  K  " }, false],
    ["two-letter name", { name: "Ki" }, true],
    ["address of two characters", { address: " Lu " }, false],
    ["address of three characters", { address: "Lua" }, true],
    ["valid IBAN", { iban: GOOD }, true],
    ["half-typed IBAN", { iban: "AO0600" }, false],
    ["IBAN with a bad checksum", { iban: "AO06004000001234567890000" }, false],
    ["national phone", { phone: "923000000" }, true],
    ["phone with +244 and spaces", { phone: "+244 923 000 000" }, true],
    ["phone with 00244", { phone: "00244923000000" }, true],
    ["four digits of a phone", { phone: "9230" }, false],
    ["phone not starting with 9", { phone: "823000000" }, false],
    ["phone with a digit too many", { phone: "9230000001" }, false],
    ["empty phone", { phone: "" }, true],
  ])("%s → %s", (_name, patch, valid) => {
    expect(isCompanyDetailsValid({ ...base, ...patch })).toBe(valid);
  });
});

it.each([
  ["BAI", true],
  ["Banco Sol", true],
  ["bai", false],
  ["__other", false],
  ["", false],
])("isListedBank(%j) is %s", (name, listed) => {
  expect(isListedBank(name)).toBe(listed);
});
