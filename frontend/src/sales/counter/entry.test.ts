// Codes typed or scanned at the counter: the quantity prefix, scale labels by the store's settings,
// the offline catalogue's lookups and the store the counter sells for.
import { describe, expect, it } from "vitest";
import type { Store } from "../../core/session/types";
import { findByCode, labelQuantity, parseEntry, parseScaleLabel, pickCounterStore, searchCatalog, warehouseOf, withoutLeadingZeros } from "./entry";

describe("parseEntry", () => {
  it.each([
    ["plain code", "5601234567890", { quantity: 1, code: "5601234567890" }],
    ["trimmed", "  AGU-15 ", { quantity: 1, code: "AGU-15" }],
    ["whole quantity", "3*5601234567890", { quantity: 3, code: "5601234567890" }],
    ["decimal comma", "1,5*123", { quantity: 1.5, code: "123" }],
    ["decimal point", "0.250*123", { quantity: 0.25, code: "123" }],
    ["star inside a name is no prefix", "água*gás", { quantity: 1, code: "água*gás" }],
    ["nothing after the star", "3*", { quantity: 1, code: "3*" }],
    ["a code that holds a star itself", "2*AB*C", { quantity: 2, code: "AB*C" }],
    ["quantity 0 reaches the cart as written", "0*123", { quantity: 0, code: "123" }],
  ])("%s", (_name, text, expected) => {
    expect(parseEntry(text)).toEqual(expected);
  });

  it("an empty or blank text is nothing", () => {
    expect(parseEntry("")).toBeNull();
    expect(parseEntry("   ")).toBeNull();
  });
});

const store = (mode: "off" | "weight" | "price", prefixes = "2, 21"): Pick<Store, "scale"> => ({ scale: { mode, prefixes } });

describe("parseScaleLabel with the prefixes \"2, 21\"", () => {
  it.each([
    ["weight label under 21", "2100123012505", store("weight"), { plu: "00123", value: 1250, mode: "weight" }],
    ["weight label under 2 (the plu is the same characters)", "2000123012505", store("weight"), { plu: "00123", value: 1250, mode: "weight" }],
    ["price label", "2100123012505", store("price"), { plu: "00123", value: 1250, mode: "price" }],
    ["prefixes separated by blanks only", "2100123012505", store("weight", " 21  22 "), { plu: "00123", value: 1250, mode: "weight" }],
  ])("%s", (_name, code, s, expected) => {
    expect(parseScaleLabel(code, s)).toEqual(expected);
  });

  it.each([
    ["mode off", "2100123012505", store("off")],
    ["no scale settings", "2100123012505", {}],
    ["no store", "2100123012505", null],
    ["12 digits", "210012301250", store("weight")],
    ["14 digits", "21001230125055", store("weight")],
    ["letters", "21001230125A5", store("weight")],
    ["another prefix", "5601234567890", store("weight")],
    ["empty prefixes", "2100123012505", store("weight", " , ")],
  ])("none: %s", (_name, code, s) => {
    expect(parseScaleLabel(code, s as Pick<Store, "scale"> | null)).toBeNull();
  });

  it("weight labels carry grams; price labels carry Kz with VAT, divided by the gross unit price", () => {
    expect(labelQuantity({ plu: "00123", value: 1250, mode: "weight" }, { price: 999, iva: 14 })).toBe(1.25);
    // 1250 / round2(877.19 × 1.14) = 1250 / 1000.00
    expect(labelQuantity({ plu: "00123", value: 1250, mode: "price" }, { price: 877.19, iva: 14 })).toBe(1.25);
    // 1000 / 300 = 3.3333… → 3.333
    expect(labelQuantity({ plu: "00123", value: 1000, mode: "price" }, { price: 300, iva: 0 })).toBe(3.333);
  });

  it("the plu without its leading zeros", () => {
    expect(withoutLeadingZeros("00123")).toBe("123");
    expect(withoutLeadingZeros("12300")).toBe("12300");
    expect(withoutLeadingZeros("00000")).toBe("0");
  });
});

describe("the offline catalogue", () => {
  const catalogue = [
    { id: "a", name: "Pão de água", code: "123", barcode: "999" },
    { id: "b", name: "Açúcar AMARELO", code: "999", barcode: "777" },
    ...Array.from({ length: 10 }, (_, i) => ({ id: "c" + i, name: "Cerveja " + i, code: "C" + i, barcode: "" })),
  ];

  it("the barcode wins over the code, then the code, exactly", () => {
    expect(findByCode("999", catalogue)?.id).toBe("a");
    expect(findByCode("123", catalogue)?.id).toBe("a");
    expect(findByCode("12", catalogue)).toBeUndefined();
  });

  it("a name search without accents or case, the first 8 in catalogue order", () => {
    expect(searchCatalog("acucar", catalogue).map((p) => p.id)).toEqual(["b"]);
    expect(searchCatalog("ÁGUA", catalogue).map((p) => p.id)).toEqual(["a"]);
    expect(searchCatalog("cerveja", catalogue).map((p) => p.id)).toEqual(["c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7"]);
  });
});

describe("pickCounterStore", () => {
  const stores: Store[] = [
    { id: "s1", name: "Viana", active: true, main: false },
    { id: "s2", name: "Sede", active: true, main: true, warehouseId: "w9" },
    { id: "s3", name: "Talatona", active: true, main: false },
  ];
  it.each([
    ["the station's store first", "s3", "s1", "s3"],
    ["else the selected store", null, "s1", "s1"],
    ["an unknown id falls to the main store", "zz", null, "s2"],
    ["nothing wanted: the main store", null, null, "s2"],
  ])("%s", (_name, stationStore, selected, expected) => {
    expect(pickCounterStore(stores, stationStore, selected)?.id).toBe(expected);
  });

  it("without a main store the first; with none, none", () => {
    expect(pickCounterStore([stores[0], stores[2]], null, null)?.id).toBe("s1");
    expect(pickCounterStore([], "s1", "s1")).toBeNull();
  });

  it("the stock is the store's warehouse, else the store itself", () => {
    expect(warehouseOf(stores[1])).toBe("w9");
    expect(warehouseOf(stores[0])).toBe("s1");
    expect(warehouseOf(null)).toBeNull();
  });
});
