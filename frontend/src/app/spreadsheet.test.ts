// Every CSV the page writes, opened by LibreOffice Calc with the import a person in Portuguese
// settings gets by default (and once more with dates and times detected): numbers are number
// cells, codes stay text with their leading zeros, days are Luanda's, accents survive.
import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { buildCsv, TEXT_MARK } from "../shell/format/csv";
import { csvRows } from "../sales/list/listRules";
import { stockCsvRows } from "../catalogue/stock/stock";
import { productsCsv } from "../reports/sales/reportRules";
import { activityCsv } from "../reports/activity/activity";
import { accountantCsvRows } from "../reports/accountantExports";
import { templateText } from "../catalogue/products/productImport";
import type { Invoice } from "../domain/documents";

const READER = resolve(__dirname, "../../../tests/spreadsheet/sheet_cells.py");

// A sale at 00:30 in Luanda on 1 January 2027 is 23:30 UTC on 31 December 2026.
const NEW_YEAR_SALE = "2026-12-31T23:30:00.000Z";

const files: Record<string, string> = {
  "documentos.csv": buildCsv(
    csvRows([
      {
        invoiceNumber: "FR 2027/1",
        invoiceType: "FR",
        issuedAt: NEW_YEAR_SALE,
        customerName: "Crédito & Ávila, Lda",
        customerNif: "0012345678",
        paymentMethod: "Multicaixa",
        subtotal: 1753479.66,
        taxes: 245487.15,
        total: 1998966.81,
        agtStatus: "VALID",
      } as Invoice,
    ]),
  ),
  "stock.csv": buildCsv(
    stockCsvRows(
      [
        { productName: "Açúcar", code: "00123", barcode: "0012345678905", unit: "kg", qty: 2.5, alert: 3, cost: 1234.56, value: 3086.4 },
        { productName: "Parafuso 3-4", code: "3-4", barcode: "12:30", unit: "un", qty: -1.125, alert: null, cost: null, value: null },
      ],
      true,
    ),
  ),
  "produtos.csv": buildCsv(
    productsCsv([{ key: "p1", productId: "p1", description: "Pão de ló", categoryId: "c1", qty: 1.5, base: 1234.5, total: 1407.33, cost: 800, margin: 434.5, marginPct: 35.2 }], null, new Map([["c1", "Padaria"]]), true),
  ),
  "actividade.csv": buildCsv(
    activityCsv([{ id: "a1", at: NEW_YEAR_SALE, occurredAt: null, actor: { uid: "u", name: "Joana", role: "caixa" }, kind: "sale", action: "issue", summary: "FR 2027/1 emitida", amount: 1998966.81 }], null),
  ),
  "contabilidade.csv": buildCsv(
    accountantCsvRows(
      [{ invoiceType: "FR", invoiceNumber: "FR 2027/1", agtDocumentNo: "FR 0001/2027", issuedAt: NEW_YEAR_SALE, customerName: "Crédito", customerNif: "005000000", total: 1998966.81, taxes: 245487.15 }],
      [],
      (k) => k,
    ).rows,
  ),
  "modelo-produtos.csv": templateText(),
};

type Cell = [string | null, string | null, string];
let plain: Record<string, Cell[][]>;
let special: Record<string, Cell[][]>;

function opened(detectSpecial: boolean): Record<string, Cell[][]> {
  const dir = mkdtempSync(join(tmpdir(), "csv-"));
  const paths = Object.entries(files).map(([name, text]) => {
    writeFileSync(join(dir, name), text);
    return join(dir, name);
  });
  return JSON.parse(execFileSync("python3", [READER, ...(detectSpecial ? ["--special-numbers"] : []), ...paths], { maxBuffer: 1 << 24 }).toString());
}

beforeAll(() => {
  plain = opened(false);
  special = opened(true);
}, 300_000);

const num = (value: number): Cell => ["float", String(value), expect.any(String) as unknown as string];
const text = (t: string): Cell => ["string", null, t];
const code = (t: string): Cell => ["string", null, TEXT_MARK + t];
const day = (iso: string): Cell => ["date", iso, expect.any(String) as unknown as string];

describe.each([
  ["the default import", () => plain],
  ["the import that detects dates and times", () => special],
])("CSV files in LibreOffice pt-PT, %s", (_how, sheets) => {
  it.each<[string, number, Cell[]]>([
    [
      "documentos.csv",
      1,
      [text("FR 2027/1"), text("FR"), day("2027-01-01"), text("Crédito & Ávila, Lda"), code("0012345678"), text("Multicaixa"), num(1753479.66), num(245487.15), num(1998966.81), text("VALID")],
    ],
    ["stock.csv", 1, [text("Açúcar"), code("00123"), code("0012345678905"), text("kg"), num(2.5), num(3), num(1234.56), num(3086.4)]],
    ["stock.csv", 2, [text("Parafuso 3-4"), code("3-4"), code("12:30"), text("un"), num(-1.125)]],
    ["produtos.csv", 1, [text("Pão de ló"), text("Padaria"), num(1.5), num(1234.5), num(1407.33), num(800), num(434.5), num(35.2)]],
    ["contabilidade.csv", 1, [day("2027-01-01"), text("Venda"), text("Factura-Recibo FR 0001/2027"), text("Crédito"), code("005000000"), [null, null, ""], num(1753479.66), [null, null, ""], num(245487.15), num(1998966.81), text("Pago")]],
    ["modelo-produtos.csv", 1, [text("Arroz agulha 25 kg"), text("Físico"), text("FIS-001"), text("Saco de arroz agulha"), num(12500), num(14), [null, null, ""], num(50), num(10)]],
  ])("%s row %i reads as the screen shows it", (file, row, cells) => {
    expect(sheets()[file][row]).toEqual(cells);
  });

  it("keeps every header's accents and the activity's Luanda time and amount", () => {
    expect(sheets()["stock.csv"][0].map((c) => c[2])).toEqual(["Produto", "Código", "Código de barras", "Unidade", "Quantidade", "Alerta", "Custo", "Valor"]);
    const [when, , , , , , , , amount] = sheets()["actividade.csv"][1];
    expect(when[2]).toMatch(/^01\/01\/2027 00:30/);
    expect(amount).toEqual(num(1998966.81));
  });

  it("sums the documents' totals as numbers", () => {
    const total = sheets()["documentos.csv"].slice(1).map((r) => Number(r[8][1]));
    expect(total.reduce((a, b) => a + b, 0)).toBeCloseTo(1998966.81, 2);
  });
});
