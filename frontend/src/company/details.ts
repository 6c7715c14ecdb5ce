// Rules of the company data form: the IBAN check, the bank list and when the details may be saved.

import type { CompanyInfo } from "../core/session";

export const ANGOLAN_BANKS: readonly { value: string; label: string }[] = [
  { value: "BAI", label: "BAI — Banco Angolano de Investimentos" },
  { value: "BFA", label: "BFA — Banco de Fomento Angola" },
  { value: "Banco BIC", label: "Banco BIC" },
  { value: "Millennium Atlântico", label: "Banco Millennium Atlântico" },
  { value: "BPC", label: "BPC — Banco de Poupança e Crédito" },
  { value: "Standard Bank Angola", label: "Standard Bank Angola" },
  { value: "Banco Sol", label: "Banco Sol" },
  { value: "BCI", label: "BCI — Banco de Comércio e Indústria" },
  { value: "Banco Económico", label: "Banco Económico" },
  { value: "Banco Keve", label: "Banco Keve" },
  { value: "BNI", label: "BNI — Banco de Negócios Internacional" },
  { value: "Banco Caixa Geral Angola", label: "Banco Caixa Geral Angola" },
  { value: "Access Bank Angola", label: "Access Bank Angola" },
  { value: "Banco Yetu", label: "Banco Yetu" },
  { value: "BCH", label: "BCH — Banco Comercial do Huambo" },
  { value: "BIR", label: "BIR — Banco de Investimento Rural" },
  { value: "BCS", label: "BCS — Banco de Crédito do Sul" },
  { value: "Banco Valor", label: "Banco Valor" },
  { value: "Finibanco Angola", label: "Finibanco Angola" },
  { value: "Bank of China (Luanda)", label: "Bank of China — Sucursal de Luanda" },
];

/** Drives the bank select only; never stored in `bankName`. */
export const OTHER_BANK = "__other";

export const IBAN_LENGTH = 25;

export function isListedBank(name: string | null | undefined): boolean {
  return ANGOLAN_BANKS.some((b) => b.value === name);
}

export function normalizeIban(text: string | null | undefined): string {
  return (text ?? "").replace(/[^A-Za-z0-9]+/g, "").toUpperCase().slice(0, IBAN_LENGTH);
}

/** ISO 7064 MOD 97-10 over the rearranged IBAN, digit by digit so no big numbers are needed. */
export function isIbanChecksumValid(iban: string): boolean {
  if (!/^[A-Z0-9]{5,}$/.test(iban)) return false;
  const moved = iban.slice(4) + iban.slice(0, 4);
  let remainder = 0;
  for (const ch of moved) {
    const digits = ch >= "A" && ch <= "Z" ? String(ch.charCodeAt(0) - 55) : ch;
    for (const d of digits) remainder = (remainder * 10 + Number(d)) % 97;
  }
  return remainder === 1;
}

export function ibanError(iban: string | null | undefined): string | null {
  const text = iban ?? "";
  if (text === "") return null;
  if (!/^AO06\d{21}$/.test(text)) {
    return `O IBAN deve ter 25 caracteres: AO06 seguido de 21 dígitos (tem ${text.length}).`;
  }
  if (!isIbanChecksumValid(text)) return "IBAN inválido: confirme os dígitos.";
  return null;
}

export function isCompanyDetailsValid(details: CompanyInfo): boolean {
  // Not cut to 9 digits: a longer number is refused, not shortened.
  const phone = (details.phone ?? "").replace(/\D+/g, "").replace(/^(?:00)?244(?=\d{9})/, "");
  return (
    (details.name ?? "").trim().length >= 2 &&
    (details.address ?? "").trim().length >= 3 &&
    ibanError(details.iban ?? "") === null &&
    (phone === "" || /^9\d{8}$/.test(phone))
  );
}
