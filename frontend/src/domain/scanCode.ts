// The form in which two scanned codes are one code, for product codes and barcodes alike: what a
// reader or a keyboard types finds the product the service would find (its products are keyed by
// the same fold, foldCode in the service's text module).

const INVISIBLE = /[\p{Cc}\p{Cf}\p{Zl}\p{Zp}]/gu;
const SPACES = /\p{Zs}+/gu;
const UPC_A = /^[0-9]{12}$/;

/** Controls and zero-width characters dropped, NFKC, lower case, NFKC again, Unicode spaces as one
 * space, trimmed; twelve digits (UPC-A) as their EAN-13 form with the leading 0. Accents stay. */
export function scanKey(text: string): string {
  const folded = text.replace(INVISIBLE, "").normalize("NFKC").toLowerCase().normalize("NFKC").replace(SPACES, " ").trim();
  return UPC_A.test(folded) ? "0" + folded : folded;
}

/** The first product whose barcode folds as the code does, else the first whose code does. */
export function findByScanKey<P extends { barcode?: unknown; code?: unknown }>(code: string, items: readonly P[]): P | undefined {
  const key = scanKey(code);
  if (!key) return undefined;
  const keyOf = (v: unknown) => (typeof v === "string" && v ? scanKey(v) : "");
  return items.find((p) => keyOf(p.barcode) === key) ?? items.find((p) => keyOf(p.code) === key);
}
