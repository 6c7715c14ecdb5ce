// Angolan tax ids (NIF): the two kinds of taxpayer with their form texts, normalisation of what is
// typed, the validity test and the final consumer's id.

import { isOptionalPhone } from "./phone";

export type TaxpayerType = "colectiva" | "singular";

export interface TaxpayerTypeInfo {
  option: string;
  nifLabel: string;
  nifHelp: string;
  nifPlaceholder: string;
  maxLength: number;
  re: RegExp;
  error: string;
  nameLabel: string;
  namePlaceholder: string;
}

export const TAXPAYER_TYPES: Record<TaxpayerType, TaxpayerTypeInfo> = {
  colectiva: {
    option: "Empresa (pessoa colectiva)",
    nifLabel: "NIF da empresa",
    nifHelp: "Número de Identificação Fiscal da empresa, com 10 dígitos.",
    nifPlaceholder: "5000000000",
    maxLength: 10,
    re: /^\d{10}$/,
    error: "O NIF da empresa tem 10 dígitos.",
    nameLabel: "Nome da empresa",
    namePlaceholder: "Ex.: Kianda Comércio, Lda",
  },
  singular: {
    option: "Particular (pessoa singular)",
    nifLabel: "NIF pessoal (número do BI)",
    nifHelp: "Para pessoa singular, o NIF é o número do Bilhete de Identidade.",
    nifPlaceholder: "000000000LA000",
    maxLength: 14,
    re: /^\d{9}[A-Z]{2}\d{3}$/,
    error: "O número do BI tem 9 dígitos, 2 letras e 3 dígitos (ex.: 000000000LA000).",
    nameLabel: "Nome completo",
    namePlaceholder: "Ex.: Joana Manuela dos Santos",
  },
};

export const FINAL_CONSUMER_NIF = "999999999";

export const INVALID_NIF_MESSAGE =
  "NIF inválido: 10 dígitos (empresa), BI (9 dígitos, 2 letras, 3 dígitos) ou 999999999 (consumidor final).";

export const FINAL_CONSUMER_CUSTOMER = {
  name: "Consumidor Final",
  nif: FINAL_CONSUMER_NIF,
  address: "",
  phone: "",
} as const;

const MAX_NIF = 14;

function keepNifChars(text: string | null | undefined): string {
  return (text ?? "").replace(/[^0-9a-zA-Z]+/g, "").toUpperCase();
}

export function normalizeNif(text: string | null | undefined): string {
  return keepNifChars(text).slice(0, MAX_NIF);
}

export function normalizeNifFor(text: string | null | undefined, type: TaxpayerType): string {
  return keepNifChars(text).slice(0, TAXPAYER_TYPES[type].maxLength);
}

/** Tests the text as given (callers normalise first): a lower-case letter or a blank is invalid. */
export function isValidNif(text: string | null | undefined): boolean {
  const t = text ?? "";
  return t === FINAL_CONSUMER_NIF || TAXPAYER_TYPES.colectiva.re.test(t) || TAXPAYER_TYPES.singular.re.test(t);
}

/** A catalogue customer is the document's customer when their normalised tax ids agree. */
export function sameTaxpayer(a: string | null | undefined, b: string | null | undefined): boolean {
  return normalizeNif(a) === normalizeNif(b);
}

export interface CustomerBlock {
  name: string;
  nif: string;
  address?: string;
  phone?: string;
}

/** Shown beside an invalid tax id and an invalid phone in the document forms. */
export const NIF_FIELD_HINT = "10 dígitos, BI (ex.: 000000000LA000) ou 999999999.";
export const PHONE_FIELD_HINT = "9 dígitos a começar por 9.";

/** What the document editor lists as missing from the customer block, in this order. */
export function customerBlockProblems(customer: CustomerBlock): string[] {
  const problems: string[] = [];
  if (customer.name.trim() === "") problems.push("indique o cliente");
  if (customer.nif === "") problems.push("indique o NIF do cliente");
  else if (!isValidNif(customer.nif)) problems.push("NIF do cliente inválido (10 dígitos, BI ou 999999999)");
  if (!isOptionalPhone(customer.phone ?? "")) problems.push("telefone do cliente incompleto");
  return problems;
}
