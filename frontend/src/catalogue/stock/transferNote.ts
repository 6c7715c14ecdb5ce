// The A4 transfer note that goes with the goods.
import { a4LayoutHtml, type A4Layout } from "../../print/a4Layout";
import { printLayout } from "../../print/printLayout";
import { printFileName } from "../../print/printText";
import { formatDate, formatQty } from "../../domain/format";
import type { StockTransfer } from "./stockLines";

export function transferNoteLayout(t: StockTransfer, tenant: A4Layout["tenant"]): A4Layout {
  const n = t.items.length;
  return {
    tenant,
    title: "Guia de transferência",
    number: t.number,
    meta: ["Data: " + formatDate(t.createdAt, true)],
    stamp: "Documento interno · sem valor fiscal",
    cards: [
      { label: "Sai de", lines: [{ text: t.fromName ?? t.from, strong: true }] },
      { label: "Entra em", lines: [{ text: t.toName ?? t.to, strong: true }] },
      { label: "Preparada por", lines: [{ text: t.name || "—", strong: true }, n + " produto" + (n === 1 ? "" : "s")] },
    ],
    tables: [
      {
        columns: [{ label: "#", width: "8mm" }, { label: "Produto" }, { label: "Quantidade", align: "right", mono: true }, { label: "Conferido", align: "center", width: "24mm" }],
        rows: t.items.map((item, i) => [String(i + 1), item.productName, (formatQty(item.qty) + " " + (item.unit ?? "")).trim(), "☐"]),
      },
    ],
    totals: [{ label: "Unidades transferidas", value: formatQty(t.items.reduce((s, i) => s + i.qty, 0)), strong: true }],
    ...(t.notes ? { notes: t.notes } : {}),
    signatures: ["Entregue por (nome e assinatura)", "Transportado por", "Recebido por (nome e assinatura)"],
  };
}

export function buildTransferNote(t: StockTransfer, tenant: A4Layout["tenant"]): void {
  printLayout(a4LayoutHtml(transferNoteLayout(t, tenant)), printFileName(t.createdAt, t.number, "Guia de transferência"));
}
