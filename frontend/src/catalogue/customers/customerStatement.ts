// The A4 statement of one customer's account: what is owed, the limit, the ageing and the documents.
import type { CustomerStatement } from "../../domain/customer";
import { DOC_TYPES } from "../../domain/constants";
import { formatDate, formatKz } from "../../domain/format";
import { a4LayoutHtml, type A4Card, type A4Layout, type A4Table } from "../../print/a4Layout";
import { printLayout } from "../../print/printLayout";
import { printFileName } from "../../print/printText";

const typeLabel = (type: string) => (DOC_TYPES as Record<string, { label: string }>)[type]?.label ?? type;

export function customerStatementLayout(s: CustomerStatement, tenant: A4Layout["tenant"], now: Date = new Date()): A4Layout {
  const c = s.customer;
  const hasLimit = s.creditLimit !== null && s.creditLimit !== undefined;
  const available = formatKz(s.available ?? 0);
  const contact = [c.phone, c.email].filter(Boolean).join(" · ");

  const customerCard: A4Card = {
    label: "Cliente",
    lines: [{ text: c.name, strong: true }, { text: "NIF " + c.nif, mono: true }, ...(c.address ? [c.address] : []), ...(contact ? [contact] : [])],
  };
  const creditCard: A4Card = {
    label: "Crédito",
    lines: [{ text: "Em dívida: " + formatKz(s.owed), strong: true }, ...(hasLimit ? ["Limite: " + formatKz(s.creditLimit), "Disponível: " + available] : ["Sem limite de crédito"])],
  };
  const ageingCard: A4Card = {
    label: "Antiguidade da dívida",
    lines: [
      "Até 30 dias: " + formatKz(s.ageing.upTo30),
      "31 a 60 dias: " + formatKz(s.ageing.upTo60),
      "61 a 90 dias: " + formatKz(s.ageing.upTo90),
      "Mais de 90 dias: " + formatKz(s.ageing.over90),
    ],
  };

  const tables: A4Table[] = [
    {
      title: "Documentos em aberto",
      columns: [
        { label: "Documento", mono: true },
        { label: "Data" },
        { label: "Antiguidade", align: "right" },
        { label: "Valor", align: "right", mono: true },
        { label: "Creditado", align: "right", mono: true },
        { label: "Em dívida", align: "right", mono: true },
      ],
      rows: s.open.map((d) => [
        d.agtDocumentNo || d.invoiceNumber,
        formatDate(d.issuedAt),
        d.days + (d.days === 1 ? " dia" : " dias"),
        formatKz(d.total),
        d.credited ? formatKz(d.credited) : "—",
        formatKz(d.due),
      ]),
      empty: "Nada em dívida.",
    },
  ];
  if (s.documents.length > 0) {
    tables.push({
      title: "Últimos documentos",
      columns: [{ label: "Documento", mono: true }, { label: "Tipo" }, { label: "Data" }, { label: "Total", align: "right", mono: true }],
      rows: s.documents.map((d) => [d.invoiceNumber, typeLabel(d.invoiceType), formatDate(d.issuedAt), formatKz(d.total)]),
    });
  }

  return {
    tenant,
    title: "Extracto de conta-corrente",
    meta: ["Data: " + formatDate(now, true)],
    cards: [customerCard, creditCard, ageingCard],
    tables,
    totals: [
      ...(hasLimit
        ? [
            { label: "Limite de crédito", value: formatKz(s.creditLimit) },
            { label: "Disponível", value: available },
          ]
        : []),
      { label: "Total em dívida", value: formatKz(s.owed), strong: true },
    ],
  };
}

/** Prints the statement as an A4 sheet named after the time and the customer. */
export function buildCustomerStatement(s: CustomerStatement, tenant: A4Layout["tenant"]): void {
  printLayout(a4LayoutHtml(customerStatementLayout(s, tenant)), printFileName(null, "Extracto", s.customer.name));
}
