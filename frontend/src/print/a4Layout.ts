// The builder of every A4 sheet: a plain description in, the HTML body for printLayout(…, "a4")
// out. Pure: it reads only the layout and the clock (the print time in the footer).
import { PRODUCT_WEB_ADDRESS } from "../core/config";
import type { Tenant } from "../core/session/types";
import { A4_STYLE } from "./a4Styles";
import { escapeHtml } from "./printText";

export interface A4Kpi {
  label: string;
  value: string;
  hint?: string;
}

export type A4CardLine = string | { text: string; strong?: boolean; mono?: boolean };

export interface A4Card {
  label: string;
  lines: A4CardLine[];
}

export interface BarCell {
  text: string;
  bar: number;
}

export type A4Cell = string | number | BarCell;

export interface A4Column {
  label: string;
  align?: "right" | "center";
  mono?: boolean;
  width?: string;
}

export interface A4Table {
  title?: string;
  columns: A4Column[];
  rows: A4Cell[][];
  empty?: string;
}

export interface A4Layout {
  tenant: Pick<Tenant, "company" | "nif" | "logoUrl">;
  docLabel?: string;
  title: string;
  number?: string;
  meta?: string[];
  stamp?: string;
  kpis?: A4Kpi[];
  cards?: A4Card[];
  sections?: { title: string; html: string }[];
  tables?: A4Table[];
  totals?: { label: string; value: string; strong?: boolean }[];
  notes?: string;
  signatures?: string[];
}

const e = escapeHtml;
const pad2 = (n: number) => String(n).padStart(2, "0");

/** The print time of a paper, in Luanda (UTC+1) whatever the computer's zone: "06/03/2026, 09:05". */
export function printTime(now: Date): string {
  const l = new Date(now.getTime() + 3_600_000);
  return `${pad2(l.getUTCDate())}/${pad2(l.getUTCMonth() + 1)}/${l.getUTCFullYear()}, ${pad2(l.getUTCHours())}:${pad2(l.getUTCMinutes())}`;
}

function columnClass(column: A4Column | undefined): string {
  if (!column) return "";
  const align = column.align === "right" ? "r" : column.align === "center" ? "c" : "";
  return [align, column.mono ? "mono" : ""].filter(Boolean).join(" ");
}

function cell(value: A4Cell): string {
  if (typeof value === "object" && value !== null) {
    const bar = Math.round(Math.min(1, Math.max(0, Number(value.bar) || 0)) * 100);
    return `<span class="barcell"><i style="width:${bar}%"></i><b>${e(value.text)}</b></span>`;
  }
  return e(value);
}

function table(t: A4Table): string {
  let out = t.title ? `<div class="t-title">${e(t.title)}</div>` : "";
  const head = t.columns
    .map((c) => `<th class="${columnClass(c)}"${c.width ? ` style="width:${c.width}"` : ""}>${e(c.label)}</th>`)
    .join("");
  const body =
    t.rows.length === 0
      ? `<tr><td class="empty" colspan="${t.columns.length}">${e(t.empty ?? "Sem linhas.")}</td></tr>`
      : t.rows.map((row) => `<tr>${row.map((v, i) => `<td class="${columnClass(t.columns[i])}">${cell(v)}</td>`).join("")}</tr>`).join("");
  out += `<table class="t"><thead><tr>${head}</tr></thead><tbody>${body}</tbody></table>`;
  return out;
}

function cardLine(line: A4CardLine, index: number): string {
  const l = typeof line === "string" ? { text: line } : line;
  const classes = ["card-line"];
  if (index > 0 && !l.strong) classes.push("muted");
  if (l.mono) classes.push("mono");
  return `<div class="${classes.join(" ")}"${l.strong ? ' style="font-weight:700"' : ""}>${e(l.text)}</div>`;
}

export function a4LayoutHtml(layout: A4Layout): string {
  const { tenant } = layout;
  const co = tenant.company ?? { name: "", address: "", phone: "", email: "" };
  const parts: string[] = [];

  let left = tenant.logoUrl ? `<img class="logo" src="${e(tenant.logoUrl)}" alt="">` : "";
  left += `<div class="co-name">${e(co.name)}</div>`;
  left += `<div class="co-line">NIF <span class="mono">${e(tenant.nif)}</span></div>`;
  if (co.address) left += `<div class="co-line">${e(co.address)}</div>`;
  const contact = [co.phone, co.email].filter(Boolean);
  if (contact.length) left += `<div class="co-line">${contact.map(e).join(" · ")}</div>`;
  let right = `<div class="doc-label">${e(layout.docLabel ?? "Documento")}</div><div class="doc-title">${e(layout.title)}</div>`;
  if (layout.number) right += `<div class="doc-no mono">${e(layout.number)}</div>`;
  for (const m of layout.meta ?? []) right += `<div class="doc-meta">${e(m)}</div>`;
  if (layout.stamp) right += `<div class="stamp">${e(layout.stamp)}</div>`;
  parts.push(`<div class="head"><div>${left}</div><div class="doc">${right}</div></div>`);

  if (layout.kpis?.length) {
    const kpis = layout.kpis.map(
      (k) =>
        `<div class="kpi"><div class="kpi-label">${e(k.label)}</div><div class="kpi-value">${e(k.value)}</div>` +
        (k.hint ? `<div class="kpi-hint">${e(k.hint)}</div>` : "") +
        "</div>",
    );
    parts.push(`<div class="kpis">${kpis.join("")}</div>`);
  }
  if (layout.cards?.length) {
    const cards = layout.cards.map((c) => `<div class="card"><div class="card-label">${e(c.label)}</div>${c.lines.map(cardLine).join("")}</div>`);
    parts.push(`<div class="cards">${cards.join("")}</div>`);
  }
  // Sections carry HTML the calling code made (charts): laid in unchanged.
  for (const s of layout.sections ?? []) parts.push(`<div class="section"><div class="t-title">${e(s.title)}</div>${s.html}</div>`);
  for (const t of layout.tables ?? []) parts.push(table(t));
  if (layout.totals?.length) {
    const totals = layout.totals.map(
      (t) => `<div class="tot${t.strong ? " strong" : ""}"><span>${e(t.label)}</span><span class="mono">${e(t.value)}</span></div>`,
    );
    parts.push(`<div class="totals">${totals.join("")}</div>`);
  }
  if (layout.notes) parts.push(`<div class="notes">${e(layout.notes)}</div>`);
  if (layout.signatures?.length) parts.push(`<div class="signs">${layout.signatures.map((s) => `<div class="sign">${e(s)}</div>`).join("")}</div>`);

  const foot =
    `<div class="foot"><span>${e(co.name)} · NIF ${e(tenant.nif)} · impresso em ${e(printTime(new Date()))}</span>` +
    `<span>Processado no <b>Zuvarento</b> · ${e(PRODUCT_WEB_ADDRESS)}</span></div>`;
  return (
    `<style>${A4_STYLE}</style><div class="band"></div>${foot}` +
    `<table class="sheet"><thead><tr><td></td></tr></thead><tfoot><tr><td></td></tr></tfoot>` +
    `<tbody><tr><td>${parts.join("")}</td></tr></tbody></table>`
  );
}
