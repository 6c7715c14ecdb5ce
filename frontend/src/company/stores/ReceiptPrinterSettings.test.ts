import { describe, expect, it } from "vitest";
import { DEFAULT_PRINTER_LABEL, printerOptions } from "./ReceiptPrinterSettings";

describe("printerOptions", () => {
  const values = (printers: string[], stored: string) => printerOptions(printers, stored).map((o) => o.value);
  it.each([
    ["nothing stored", ["Talao", "A4"], "", ["", "Talao", "A4"]],
    ["a stored printer the host no longer lists comes right after the default", ["Talao"], "Velha", ["", "Velha", "Talao"]],
    ["a listed stored printer appears once, in the host's order", ["A4", "Talao"], "Talao", ["", "A4", "Talao"]],
    ["an empty host list", [], "Velha", ["", "Velha"]],
  ])("%s", (_n, printers, stored, expected) => {
    expect(values(printers, stored)).toEqual(expected);
  });
  it("labels the empty value as the default printer", () => {
    expect(printerOptions([], "")[0]).toEqual({ value: "", label: DEFAULT_PRINTER_LABEL });
  });
});

