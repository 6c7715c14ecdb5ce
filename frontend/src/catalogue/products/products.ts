// The product editor's small rules: the files a product takes, its VAT choices, a typed stock.
import { round3 } from "../../domain/money";
import { VAT_RATES } from "../../domain/constants";

export function formatFileSize(bytes: number): string {
  if (bytes >= 1048576) return (bytes / 1048576).toFixed(1) + " MB";
  return Math.max(1, Math.round(bytes / 1024)) + " KB";
}

export const PRODUCT_IMAGE_TYPES = ["image/jpeg", "image/png", "image/webp"] as const;
export const MAX_PRODUCT_IMAGE_BYTES = 5 * 1048576;
export const MAX_DIGITAL_FILE_BYTES = 500 * 1048576;
export const PRODUCT_VAT_OPTIONS = VAT_RATES.map((rate) => ({ value: String(rate), label: "IVA " + rate + "%" }));
export const DIGITAL_TYPES = [{ value: "download", label: "Download (Arquivo)" }] as const;

/** Why a chosen image is refused, or null. */
export function imageFileProblem(file: Pick<File, "type" | "size">): string | null {
  if (!(PRODUCT_IMAGE_TYPES as readonly string[]).includes(file.type)) return "A imagem tem de ser JPEG, PNG ou WebP.";
  if (file.size > MAX_PRODUCT_IMAGE_BYTES) return "A imagem excede 5 MB.";
  return null;
}

export function digitalFileProblem(file: Pick<File, "size">): string | null {
  return file.size > MAX_DIGITAL_FILE_BYTES ? "O arquivo excede 500 MB." : null;
}

export function parseStockQty(text: string): number | null {
  if (text.trim() === "") return null;
  const n = Number(text.replace(",", "."));
  if (!Number.isFinite(n)) return null;
  return Math.max(0, round3(n));
}
