import { describe, expect, it } from "vitest";
import { applyNumberEdit, cleanNumberText, displayText, focusText, groupMoney, parseNumberText } from "./numberText";

describe("cleaning what was typed", () => {
  it.each([
    ["both marks: the last is decimal", "1.234,5", 2, "1234,5"],
    ["both marks, point last", "1,234.56", 2, "1234,56"],
    ["one point is the decimal mark", "12.345", 2, "12,34"],
    ["letters dropped", "12a3", 2, "123"],
    ["only letters", "abc", 2, ""],
    ["integer drops marks", "12,5", 0, "125"],
    ["quantity keeps 3 decimals", "0,1234", 3, "0,123"],
    ["a leading mark gets a 0", ",5", 2, "0,5"],
    ["a trailing mark stays", "5,", 2, "5,"],
    ["extra marks after the decimal dropped", "1,2,3", 2, "1,23"],
  ])("%s", (_n, raw, d, expected) => {
    expect(cleanNumberText(raw, d)).toBe(expected);
  });

  it.each([
    ["", null],
    ["  ", null],
    ["1234,5", 1234.5],
    ["1 234,5", 1234.5],
    ["5,", 5],
  ])("parse %j", (text, expected) => {
    expect(parseNumberText(text)).toBe(expected);
  });

  it.each([
    ["1234,5", "1 234,5"],
    ["0012", "12"],
    ["0", "0"],
    ["000,5", "0,5"],
    ["1234567", "1 234 567"],
    ["", ""],
  ])("groupMoney %j", (clean, expected) => {
    expect(groupMoney(clean)).toBe(expected);
  });
});

describe("a money field", () => {
  it.each([
    ["1.234,5", 1234.5, "1 234,5"],
    ["1,234.56", 1234.56, "1 234,56"],
    ["12.345", 12.34, "12,34"],
    ["", null, ""],
  ])("typing %j gives %s and shows %j", (raw, value, text) => {
    const edit = applyNumberEdit(raw, raw.length, 2, true);
    expect(edit).toMatchObject({ value, text });
  });

  it("a value above max is refused", () => {
    expect(applyNumberEdit("1001", 4, 2, true, 1000)).toBeNull();
    expect(applyNumberEdit("1000", 4, 2, true, 1000)).toMatchObject({ value: 1000 });
  });

  it("keeps the caret after the same digit when grouping inserts a space", () => {
    // "123|4" typed into "1234" → "1 23|4"
    const edit = applyNumberEdit("1234", 3, 2, true)!;
    expect(edit.text).toBe("1 234");
    expect(edit.caret).toBe(4);
    // deleting the space's neighbour: "1 2|34" after removing a digit → "1|34"? digits before caret stay
    const del = applyNumberEdit("1 34", 1, 2, true)!;
    expect(del.text).toBe("134");
    expect(del.caret).toBe(1);
  });

  it("a typed point counts as the comma for the caret when there is none", () => {
    const edit = applyNumberEdit("1234.5", 5, 2, true)!;
    expect(edit.text).toBe("1 234,5");
    expect(edit.caret).toBe(6);
  });

  it.each([
    [1234.5, true, "1 234,5", "1 234,50"],
    [1234.5, false, "1234,5", "1234,5"],
    [null, true, "", ""],
    [NaN, false, "", ""],
    [-1234.5, true, "-1 234,5", "-1 234,50"],
  ])("value %s (money %s): focused %j, blurred %j", (value, money, focused, blurred) => {
    expect(focusText(value, 2, money)).toBe(focused);
    expect(displayText(value, 2, money)).toBe(blurred);
  });
});
