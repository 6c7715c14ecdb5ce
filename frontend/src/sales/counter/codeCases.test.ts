// The table of look-alike codes that the cloud service runs too: the counter's look-up in the
// catalogue it holds (online, through its index, and offline, through the offline copy) finds
// the product the service finds for every scan, and what the service refuses as a clash folds
// onto the product it clashes with.
import { describe, expect, it } from "vitest";
import cases from "../../../../tests/fixtures/code-cases.json";
import { findOfflineByCode } from "../../core/offline/overlay";
import { findByCode } from "./entry";
import { indexCatalogue } from "./productEntry";
import type { Product } from "../../domain/product";
import { scanKey } from "../../domain/scanCode";

const catalogue = cases.catalogue.map((p) => ({ ...p, type: "fisico", price: 100, iva: 14 }) as unknown as Product);

describe("the look-up by code folds as the service does", () => {
  const index = indexCatalogue(catalogue);
  it.each(cases.scans.map((s) => [s.name, s.code, s.product] as const))("%s", (_n, code, product) => {
    expect(findByCode(code, catalogue)?.id ?? null).toBe(product);
    expect(index(code)?.id ?? null).toBe(product);
    expect(findOfflineByCode(code, catalogue, [])?.id ?? null).toBe(product);
  });

  it.each(cases.clashes.map((c) => [c.name, c.value, c.with] as const))("a clash the service refuses finds its holder: %s", (_n, value, holder) => {
    expect(findByCode(value, catalogue)?.id ?? null).toBe(holder);
  });
});

describe("scanKey", () => {
  it.each([
    ["twelve digits gain the leading 0 of EAN-13", "036000291452", "0036000291452"],
    ["thirteen digits stay", "0036000291452", "0036000291452"],
    ["eleven digits stay", "36000291452", "36000291452"],
    ["spaces at the ends go and runs of them are one", "\u00a0 A \u2003 B ", "a b"],
    ["only invisible characters leave nothing", "\u200b\u2060", ""],
  ])("%s", (_n, text, key) => {
    expect(scanKey(text)).toBe(key);
  });

  it("an empty or invisible code finds nothing, even beside products without codes", () => {
    const noCodes = [{ ...catalogue[0], code: "", barcode: "" }];
    expect(findByCode("", noCodes)).toBeUndefined();
    expect(findByCode("\u200b", noCodes)).toBeUndefined();
    expect(indexCatalogue(noCodes)("")).toBeNull();
  });
});
