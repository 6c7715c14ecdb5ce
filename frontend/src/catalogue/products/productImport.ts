// The product import's file side: the template, the size limit, the decoding of a chosen file and
// the report's texts. Parsing and checking the rows is the service's.
import { buildCsv } from "../../shell/format/csv";
import type { ProductType } from "../../domain/product";

export const PRODUCT_TEMPLATE_ROWS: readonly (readonly string[])[] = [
  ["nome", "tipo", "sku", "descrição", "preço", "iva", "motivo de isenção", "stock", "alerta de stock", "categoria"],
  ["Arroz agulha 25 kg", "Físico", "FIS-001", "Saco de arroz agulha", "12500,00", "14", "", "50", "10", ""],
  ["Consultoria fiscal (hora)", "Serviço", "SRV-001", "Hora de consultoria", "15000,00", "14", "", "", "", ""],
  ["Livro escolar", "Físico", "FIS-002", "Produto isento de IVA", "3500,50", "0", "M00 - Regime Simplificado", "20", "5", ""],
];

export const TEMPLATE_NAME = "modelo-produtos.csv";
export const MAX_IMPORT_FILE_BYTES = 850 * 1024;
export const TOO_LARGE_TEXT = "O ficheiro é demasiado grande. Importe no máximo 1000 produtos de cada vez.";

/** U+FEFF, then the rows in UTF-8, ";" between cells, CR LF after every row, the prices in quotes. */
export function templateText(): string {
  return buildCsv(PRODUCT_TEMPLATE_ROWS);
}

export function templateBlob(): Blob {
  return new Blob([templateText()], { type: "text/csv;charset=utf-8" });
}

// windows-1252 differs from Latin-1 only at 0x80–0x9F (five of them unassigned, kept as they are).
// Decoded here: some engines' TextDecoder reads the label as Latin-1.
const CP1252_HIGH = "€\u0081‚ƒ„…†‡ˆ‰Š‹Œ\u008DŽ\u008F\u0090‘’“”•–—˜™š›œ\u009DžŸ";

export function decodeWindows1252(bytes: Uint8Array): string {
  let out = "";
  for (let i = 0; i < bytes.length; i += 8192) {
    const chunk = bytes.subarray(i, i + 8192);
    out += String.fromCharCode(...Array.from(chunk, (b) => (b >= 0x80 && b <= 0x9f ? CP1252_HIGH.charCodeAt(b - 0x80) : b)));
  }
  return out;
}

/** UTF-8 when every byte sequence is valid (a leading U+FEFF dropped), else windows-1252. */
export function decodeCsvText(bytes: Uint8Array): string {
  try {
    return new TextDecoder("utf-8", { fatal: true, ignoreBOM: false }).decode(bytes);
  } catch {
    return decodeWindows1252(bytes);
  }
}

export interface ImportReportRow {
  line: number;
  name: string;
  code: string;
  type: ProductType | string;
  price: number | null;
  /** The price cell as the file writes it. */
  priceText?: string;
  iva: number | null;
  errors: string[];
}

/** Under a price read from a file, how the file wrote it, when the reading is not plain digits. */
export function priceAsWritten(row: Pick<ImportReportRow, "price" | "priceText">): string | null {
  const text = row.priceText?.trim() ?? "";
  if (row.price === null || text === "" || /^\d+$/.test(text)) return null;
  return "no ficheiro: " + text;
}

export interface ProductImportReport {
  valid?: number;
  invalid: number;
  total?: number;
  created?: number;
  rows: ImportReportRow[];
}

const plural = (n: number, one: string, many: string) => n + " " + (n === 1 ? one : many);

export const importTexts = {
  imported: (n: number) => plural(n, "produto importado", "produtos importados"),
  created: (n: number) => plural(n, "produto criado", "produtos criados"),
  valid: (n: number) => plural(n, "válido", "válidos"),
  lines: (n: number) => "de " + plural(n, "linha", "linhas"),
  confirm: (n: number) => (n > 0 ? "Importar " + plural(n, "produto", "produtos") : "Importar"),
  failed: (n: number) => plural(n, "linha falhou", "linhas falharam") + " e não foram importadas. Corrija-as no ficheiro e importe só essas.",
};

export function reportErrors(report: ProductImportReport | null): string[] {
  return (report?.rows ?? []).flatMap((r) => r.errors ?? []);
}
