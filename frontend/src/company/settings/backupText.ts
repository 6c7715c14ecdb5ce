// Texts of the backups tab and the import sources. Pure.
import type { BackupFailure } from "../../core/session";
import { formatDate } from "../../domain/format";

export const BACKUP_COUNT_LABELS = [
  ["customers", "clientes"],
  ["products", "produtos"],
  ["invoices", "documentos"],
  ["expenses", "despesas"],
  ["suppliers", "fornecedores"],
  ["purchases", "compras"],
] as const;

const MB = 1048576;
const GB = 1073741824;

export function backupSizeText(bytes: number): string {
  if (bytes >= GB) return new Intl.NumberFormat("pt-AO", { maximumFractionDigits: 1 }).format(bytes / GB) + " GB";
  if (bytes >= MB) return new Intl.NumberFormat("pt-AO", { maximumFractionDigits: 1 }).format(bytes / MB) + " MB";
  return Math.max(1, Math.round(bytes / 1024)) + " KB";
}

export function backupContentsText(counts: Partial<Record<string, number>> | null | undefined): string {
  const parts = BACKUP_COUNT_LABELS.filter(([key]) => counts?.[key]).map(([key, label]) => `${counts?.[key]} ${label}`);
  return parts.length ? parts.join(" · ") : "Empresa sem registos";
}

/** The weekly copy that failed, why, and when the service tries again. */
export function backupFailureText(f: Pick<BackupFailure, "at" | "error" | "nextTry">): string {
  const again = f.nextTry ? ` O Zuvarento tenta de novo a ${formatDate(f.nextTry, true)}; pode também fazer uma cópia agora.` : "";
  return `A cópia automática de ${formatDate(f.at, true)} falhou: ${f.error}${again}`;
}

export const DATA_IMPORT_SOURCES = [
  { value: "xd", label: "XD", hint: "XD Software (XD Rest, XD POS)", text: "Clientes, produtos (com códigos de barras, preços e IVA), famílias e o stock de cada armazém, a partir dos ficheiros exportados do XD." },
  { value: "primavera", label: "Primavera", hint: "Primavera ERP", text: "Clientes, artigos e fornecedores exportados do Primavera." },
  { value: "phc", label: "PHC", hint: "PHC CS ou PHC GO", text: "Clientes, artigos e fornecedores exportados do PHC." },
  { value: "sage", label: "Sage", hint: "Sage 50 ou Sage 100", text: "Clientes, artigos e fornecedores exportados do Sage." },
  { value: "excel", label: "Excel ou CSV", hint: "Folhas com clientes ou produtos", text: "Já pode importar produtos por CSV em Produtos e serviços → Importar CSV. Os clientes e os fornecedores por folha de cálculo estão a caminho." },
  { value: "zuvarento", label: "Cópia do Zuvarento", hint: "O ZIP da Cópia de segurança", text: "Repor uma cópia de segurança do Zuvarento nesta empresa (acrescenta e actualiza; nunca apaga o que já existe)." },
  { value: "outro", label: "Outro programa", hint: "Diga-nos qual", text: "Envie-nos um exemplo dos ficheiros que o programa exporta, e preparamos a importação." },
] as const;

export type ImportSource = (typeof DATA_IMPORT_SOURCES)[number]["value"];

export const IMPORT_NOT_READY = "A importação ainda não está disponível nesta página.";

export function importBoxText(source: ImportSource): string {
  const row = DATA_IMPORT_SOURCES.find((s) => s.value === source);
  if (!row) return "";
  return source === "excel" ? row.text : row.text + " " + IMPORT_NOT_READY;
}

/** The state answer of the tax authority as rows of label and value. */
export function feStatusRows(status: unknown): [string, string][] {
  if (status === null || typeof status !== "object" || Array.isArray(status)) return [["Estado", feValueText(status)]];
  return Object.entries(status as Record<string, unknown>)
    .filter(([key]) => key !== "success")
    .map(([key, value]) => [readableLabel(key), feValueText(value)]);
}

function readableLabel(key: string): string {
  const spaced = key.replace(/([a-z])([A-Z])/g, "$1 $2").replace(/[_-]/g, " ").toLowerCase();
  return spaced.charAt(0).toUpperCase() + spaced.slice(1);
}

function feValueText(value: unknown): string {
  if (value === true) return "Sim";
  if (value === false) return "Não";
  if (value === null || value === undefined || value === "") return "—";
  if (typeof value === "object") return Object.values(value as Record<string, unknown>).map(feValueText).join(", ");
  return String(value);
}
