import { describe, expect, it } from "vitest";
import { firstFieldError } from "../framework/catalogTexts";
import { ageColor, CUSTOMER_FIELDS, customerFromForm, customerToForm, LIMIT_INVALID_TEXT, PHONE_INVALID_TEXT } from "./customers";
import { INVALID_NIF_MESSAGE } from "../../domain/taxpayer";

const field = (key: string) => CUSTOMER_FIELDS.find((f) => f.key === key)!;
const base = { name: "Loja", nif: "5000000000", phone: "", email: "", address: "", creditLimit: "" };

describe("customer form", () => {
  it.each([
    ["final consumer tax id", { nif: "999999999" }, null],
    ["BI", { nif: "000000000LA000" }, null],
    ["short tax id", { nif: "12345" }, INVALID_NIF_MESSAGE],
    ["tax id checked before the phone", { nif: "1", phone: "12" }, INVALID_NIF_MESSAGE],
    ["phone not starting with 9", { phone: "812345678" }, PHONE_INVALID_TEXT],
    ["empty phone", { phone: "" }, null],
    ["1500,5 limit", { creditLimit: "1500,5" }, null],
    ["1.500,50 limit", { creditLimit: "1.500,50" }, LIMIT_INVALID_TEXT],
    ["a lone comma", { creditLimit: "," }, LIMIT_INVALID_TEXT],
  ])("%s", (_n, over, expected) => {
    expect(firstFieldError(CUSTOMER_FIELDS, { ...base, ...over })).toBe(expected);
  });

  it.each([
    ["nif", " 500-000 0000 ", "5000000000"],
    ["nif", "000000000la000", "000000000LA000"],
    ["phone", "00244 923 456 789", "923456789"],
    ["phone", "244923456789", "923456789"],
    ["creditLimit", "1 500,5 Kz", "1500,5"],
  ])("every keystroke of %s passes its cleaner: %j → %j", (key, typed, held) => {
    expect(field(key).sanitize!(typed)).toBe(held);
  });

  it.each([
    ["limit with a comma", { creditLimit: "1500,5" }, { creditLimit: 1500.5 }],
    ["limit rounded to cents", { creditLimit: "10.555" }, { creditLimit: 10.56 }],
    ["empty limit is no limit", { creditLimit: "  " }, { creditLimit: null }],
    ["phone in its long form", { phone: "923456789" }, { phone: "+244 923 456 789" }],
    ["empty phone stays empty", { phone: "" }, { phone: "" }],
    ["texts trimmed", { name: " Ana ", email: " a@b.ao ", address: " Rua 1 " }, { name: "Ana", email: "a@b.ao", address: "Rua 1" }],
  ])("body: %s", (_n, over, expected) => {
    expect(customerFromForm({ ...base, ...over })).toMatchObject(expected);
  });

  it("reads a record back into the form", () => {
    expect(customerToForm({ id: "cu_1", name: "Ana", nif: "5000000000", phone: "+244 923 456 789", creditLimit: 1500.5 })).toEqual({
      name: "Ana",
      nif: "5000000000",
      phone: "923456789",
      email: "",
      address: "",
      creditLimit: "1500,5",
    });
  });

  it.each([
    [1, "gray"],
    [30, "gray"],
    [31, "orange"],
    [90, "orange"],
    [91, "red"],
  ])("a document of %i days shows %s", (days, colour) => expect(ageColor(days)).toBe(colour));
});
