import { describe, expect, it } from "vitest";
import { round2, round3 } from "./money";

describe("round2", () => {
  it.each([
    ["4.30 Kz at 5 % VAT", 4.3 * 1.05, 4.52],
    ["1.005", 1.005, 1.01],
    ["1.015", 1.015, 1.02],
    ["2.675", 2.675, 2.68],
    ["10.235", 10.235, 10.24],
    ["0.125", 0.125, 0.13],
    ["negative half goes up: -0.125", -0.125, -0.12],
    ["-2.675", -2.675, -2.67],
    ["100 × 0.99 at 14 % (gross unit first)", 0.99 * 1.14, 1.13],
    ["zero", 0, 0],
    ["negative zero becomes zero", -0.001, 0],
    ["below half", 1.0049, 1],
    ["large amount", 123456789.125, 123456789.13],
    ["large negative", -98765432.105, -98765432.1],
  ])("%s", (_name, value, expected) => {
    const got = round2(value);
    expect(got).toBe(expected);
    expect(Object.is(got, -0)).toBe(false);
  });

  // Every half cent from 0.005 to 99.995, written as a decimal text: each must go up to the next cent.
  // The literal floating-point formula fails on about one in a hundred of these.
  it("rounds every half cent below 100 Kz upwards", () => {
    const wrong: string[] = [];
    for (let cents = 0; cents < 10000; cents++) {
      const text = `${Math.floor(cents / 100)}.${String(cents % 100).padStart(2, "0")}5`;
      const expected = (cents + 1) / 100;
      if (round2(Number(text)) !== expected) wrong.push(text);
    }
    expect(wrong).toEqual([]);
  });

  it("rounds every half cent of a price times a VAT rate upwards", () => {
    // price × (1 + rate) whose exact decimal value ends in a half cent
    const wrong: string[] = [];
    for (let cents = 1; cents < 5000; cents++) {
      for (const rate of [5, 7, 14]) {
        const exactThousandths = cents * (100 + rate) / 10; // in tenths of a cent
        if (!Number.isInteger(exactThousandths) || exactThousandths % 10 !== 5) continue;
        const value = (cents / 100) * (1 + rate / 100);
        const expected = (exactThousandths + 5) / 1000;
        if (round2(value) !== Math.round(expected * 100) / 100) wrong.push(`${cents / 100}@${rate}`);
      }
    }
    expect(wrong).toEqual([]);
  });

  it.each([NaN, Infinity, -Infinity])("passes %s through", (v) => {
    expect(round2(v)).toBe(v);
  });
});

describe("round3", () => {
  it.each([
    [0.1235, 0.124],
    [2.0005, 2.001],
    [-0.0005, 0],
    [1.23449, 1.234],
  ])("%d → %d", (value, expected) => {
    expect(round3(value)).toBe(expected);
  });
});
