// The printed cash-closing report: an 80 mm body, black on white, every data text escaped.
import type { Tenant } from "../../core/session/types";
import { escapeHtml } from "../../print/printText";
import { formatDate, formatKz } from "../../domain/format";
import { resultMethods, totalDifference, type CashSession } from "../../domain/cash";

const SEPARATOR = '<div style="border-top:1px dashed #000;margin:6px 0"></div>';
const INDENT = "&nbsp;&nbsp;";

function row(label: string, value: string, bold = false): string {
  const style = "display:flex;justify-content:space-between;gap:8px" + (bold ? ";font-weight:700" : "");
  return `<div style="${style}"><span>${label}</span><span style="white-space:nowrap">${value}</span></div>`;
}

const centred = (html: string, extra = "") => `<div style="text-align:center${extra}">${html}</div>`;
const when = (value: string | null | undefined) => escapeHtml(formatDate(value, true));

export function cashClosingHtml(session: CashSession, company: Tenant | null | undefined, now: Date = new Date()): string {
  const out: string[] = [];
  out.push(centred(escapeHtml(company?.company?.name ?? ""), ";font-weight:700;font-size:13px"));
  if (company) out.push(centred("NIF " + escapeHtml(company.nif)));
  out.push(centred("FECHO DE CAIXA", ";font-weight:700;letter-spacing:0.08em;margin-bottom:4px"));
  out.push(SEPARATOR);

  out.push(row("Aberta", when(session.openedAt)), row("Por", escapeHtml(session.name || "—")), row("Fechada", when(session.closedAt)));
  if (session.closedByName) out.push(row("Por", escapeHtml(session.closedByName)));
  out.push(SEPARATOR);

  const sales = session.sales;
  out.push(row("Vendas", escapeHtml(String(sales?.count ?? 0))));
  if ((sales?.refunds ?? 0) > 0) out.push(row("Devoluções", escapeHtml(String(sales?.refunds))));
  out.push(row("Total vendido", formatKz(sales?.total), true), row("Fundo de maneio", formatKz(session.openingFloat)));
  for (const m of session.movements ?? []) {
    const entrada = m.type === "entrada";
    out.push(row((entrada ? "Entrada" : "Sangria") + ": " + escapeHtml(m.reason), (entrada ? "+" : "\u2212") + formatKz(m.amount)));
  }
  out.push(SEPARATOR);

  for (const method of resultMethods(session)) {
    const expected = session.expected?.[method] ?? 0;
    const declared = session.declared?.[method] ?? 0;
    const difference = session.difference?.[method] ?? 0;
    out.push(`<div style="font-weight:700;margin-top:4px">${escapeHtml(method)}</div>`);
    out.push(row(INDENT + "Esperado", formatKz(expected)), row(INDENT + "Contado", formatKz(declared)), row(INDENT + "Diferença", formatKz(difference), true));
  }
  out.push(SEPARATOR);
  out.push(row("DIFERENÇA TOTAL", formatKz(totalDifference(session)), true));
  if (session.notes) out.push(`<div style="margin-top:4px">${escapeHtml(session.notes)}</div>`);
  out.push('<div style="height:28px"></div><div style="border-top:1px solid #000"></div>', centred("Assinatura"));
  out.push(centred("Impresso em " + when(now.toISOString()) + " · Zuvarento", ";font-size:10px;margin-top:8px"));
  return out.join("");
}
