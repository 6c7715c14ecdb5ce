import { describe, expect, it } from "vitest";
import { formatPhone, isOptionalPhone, isValidPhone, normalizePhone, toIntlPhone } from "./phone";

describe("phone helpers", () => {
  it.each([
    ["+244 prefix", "+244 923 456 789", "923456789"],
    ["00244 prefix", "00244923456789", "923456789"],
    ["244 with blanks in front", "  244 923-456-789", "923456789"],
    ["no prefix", "923 456 789", "923456789"],
    ["244 followed by fewer than 9 digits keeps it", "24492345", "24492345"],
    ["longer input cut to 9", "9234567891234", "923456789"],
    ["letters dropped", "9a2b3", "923"],
    ["empty", "", ""],
  ])("normalizePhone: %s", (_name, input, expected) => {
    expect(normalizePhone(input)).toBe(expected);
  });

  it.each([
    ["a mobile number", "923456789", true, true],
    ["with country code", "+244923456789", true, true],
    ["starting with 8", "823456789", false, false],
    ["244 and fewer than 9 digits", "24492345", false, false],
    ["empty", "", false, true],
    ["incomplete", "92345", false, false],
  ])("validity: %s", (_name, input, valid, optional) => {
    expect(isValidPhone(input)).toBe(valid);
    expect(isOptionalPhone(input)).toBe(optional);
  });

  it.each([
    ["", ""],
    ["92345", "+244 923 45"],
    ["923456789", "+244 923 456 789"],
    ["00244 923456789", "+244 923 456 789"],
    ["923", "+244 923"],
  ])("formatPhone(%j) = %j", (input, expected) => {
    expect(formatPhone(input)).toBe(expected);
  });

  it("toIntlPhone gives +244 and the digits only when valid", () => {
    expect(toIntlPhone("923 456 789")).toBe("+244923456789");
    expect(toIntlPhone("823456789")).toBeNull();
  });
});
