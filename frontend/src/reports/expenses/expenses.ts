// What the company pays: the expense record, its categories, the split of a paid amount into base
// and VAT, today's date in Luanda, and the editor's checks on the fields and the receipt file.
import { round2 } from "../../domain/money";
import { isValidNif } from "../../domain/taxpayer";
import { monthKey } from "../../domain/format";

export interface ExpenseAttachment {
  url: string;
  name: string;
  contentType: string;
}

export interface Expense {
  id: string;
  date: string;
  supplierName: string;
  supplierNif?: string;
  category: string;
  description?: string;
  documentNumber?: string;
  total: number;
  iva: number;
  paymentMethod?: string;
  base: number;
  ivaAmount: number;
  attachment?: ExpenseAttachment | null;
  purchaseNumber?: string;
  mock?: boolean;
  createdAt?: string;
  updatedAt?: string | null;
  _pending?: boolean;
  [field: string]: unknown;
}

export const expenseCategories = [
  { key: "mercadorias", label: "Mercadorias e matérias-primas" },
  { key: "renda", label: "Renda" },
  { key: "pessoal", label: "Salários e pessoal" },
  { key: "agua_luz", label: "Água e luz" },
  { key: "transportes", label: "Combustível e transportes" },
  { key: "comunicacoes", label: "Telefone e internet" },
  { key: "escritorio", label: "Material de escritório" },
  { key: "servicos", label: "Serviços (contabilista, consultoria…)" },
  { key: "manutencao", label: "Manutenção e reparações" },
  { key: "impostos", label: "Impostos e taxas" },
  { key: "publicidade", label: "Publicidade" },
  { key: "equipamento", label: "Equipamento" },
  { key: "outras", label: "Outras" },
] as const;

export type ExpenseCategory = (typeof expenseCategories)[number]["key"];

/** The category's label; a key that is not in the list is shown as it is. */
export function expenseCategoryLabel(key: string): string {
  return expenseCategories.find((c) => c.key === key)?.label ?? key;
}

export function splitGrossVat(total: number, rate: number): { base: number; ivaAmount: number } {
  const base = round2(total / (1 + rate / 100));
  return { base, ivaAmount: round2(total - base) };
}

const LUANDA_OFFSET_MS = 3_600_000;

/** YYYY-MM-DD in Luanda (UTC+1 all year). */
export function todayLuanda(now: Date = new Date()): string {
  return new Date(now.getTime() + LUANDA_OFFSET_MS).toISOString().slice(0, 10);
}

const monthLong = new Intl.DateTimeFormat("pt-AO", { month: "long", year: "numeric" });

/** "março de 2026" for "2026-03". */
export function monthInFull(key: string): string {
  const [y, m] = key.split("-").map(Number);
  return monthLong.format(new Date(y, m - 1, 1));
}

export function capitalized(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

/** `count` months from the computer's current one backwards, as YYYY-MM with their labels. */
export function recentMonths(count: number, now: Date = new Date(), label: (key: string) => string = monthInFull): { value: string; label: string }[] {
  return Array.from({ length: count }, (_, i) => {
    const key = monthKey(new Date(now.getFullYear(), now.getMonth() - i, 1));
    return { value: key, label: label(key) };
  });
}

export const RECEIPT_TYPES = ["image/jpeg", "image/png", "image/webp", "application/pdf"] as const;
export const RECEIPT_MAX_BYTES = 5_242_880;
export const MAX_EXPENSE_TOTAL = 1_000_000_000_000;

/** Why a chosen receipt file is refused, or null. */
export function receiptProblem(file: { type: string; size: number }): string | null {
  if (!(RECEIPT_TYPES as readonly string[]).includes(file.type)) return "O recibo tem de ser uma imagem (JPEG, PNG, WebP) ou um PDF.";
  if (file.size > RECEIPT_MAX_BYTES) return "O recibo excede 5 MB.";
  return null;
}

export interface ExpenseForm {
  date: string;
  supplierName: string;
  supplierNif: string;
  category: string;
  description: string;
  documentNumber: string;
  total: number | null;
  iva: number;
  paymentMethod: string;
}

export function expenseForm(e: Expense | null, today: string): ExpenseForm {
  return {
    date: e?.date ?? today,
    supplierName: e?.supplierName ?? "",
    supplierNif: e?.supplierNif ?? "",
    category: e?.category ?? "",
    description: e?.description ?? "",
    documentNumber: e?.documentNumber ?? "",
    total: e ? e.total : null,
    iva: e ? e.iva : 14,
    paymentMethod: e?.paymentMethod ?? "",
  };
}

/** The first check that fails, in the editor's order, or null. */
export function expenseProblem(f: ExpenseForm, today: string): string | null {
  if (!f.date) return "Indique a data.";
  if (f.date > today) return "A data não pode ser no futuro.";
  if (f.supplierName.trim() === "") return "Indique o fornecedor.";
  if (f.supplierNif !== "" && !isValidNif(f.supplierNif)) return "NIF do fornecedor inválido: 10 dígitos, BI (9 dígitos, 2 letras, 3 dígitos) ou 999999999.";
  if (!f.category) return "Escolha a categoria.";
  if (f.total === null || !(f.total > 0)) return "Indique o valor pago.";
  return null;
}

export function expenseBody(f: ExpenseForm): Record<string, unknown> {
  return {
    date: f.date,
    supplierName: f.supplierName.trim(),
    supplierNif: f.supplierNif,
    category: f.category,
    description: f.description.trim(),
    documentNumber: f.documentNumber.trim(),
    total: f.total,
    iva: f.iva,
    paymentMethod: f.paymentMethod,
  };
}
