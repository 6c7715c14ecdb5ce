// The A4 report of the activity log: counts by kind and by person, then every entry collected.
import type { ActivityEntry } from "../reportTypes";
import { formatKz } from "../../domain/format";
import { a4LayoutHtml, type A4Layout, type A4Table } from "../../print/a4Layout";
import { printLayout } from "../../print/printLayout";
import { printFileName } from "../../print/printText";
import { barCells, fileNamePeriod, luandaDateTime, periodText, ROLE_LABELS } from "../../print/reportText";

export interface ActivityPdfOptions {
  from: string;
  to: string;
  personLabel: string;
  storeLabel: string;
  kindLabel: string;
  issuedBy?: string;
  whereOf: (entry: ActivityEntry) => string;
  kindName: (kind: string) => string;
  truncated: boolean;
}

type Tenant = A4Layout["tenant"];

interface PersonCount {
  name: string;
  role: string;
  entries: number;
  sales: number;
}

const isAmount = (n: unknown): n is number => typeof n === "number" && Number.isFinite(n);

export function activityReportLayout(entries: readonly ActivityEntry[], tenant: Tenant, opts: ActivityPdfOptions): A4Layout {
  const people = new Map<string, PersonCount>();
  const kinds = new Map<string, number>();
  let saleCount = 0;
  let saleSum = 0;
  for (const e of entries) {
    const key = e.actor?.uid ?? "—";
    let p = people.get(key);
    if (!p) people.set(key, (p = { name: e.actor?.name || "—", role: e.actor?.role ?? "", entries: 0, sales: 0 }));
    p.entries++;
    kinds.set(e.kind, (kinds.get(e.kind) ?? 0) + 1);
    if (e.kind === "sale" && isAmount(e.amount)) {
      p.sales += e.amount;
      saleCount++;
      saleSum += e.amount;
    }
  }
  // Most entries first; Array.prototype.sort is stable, so ties keep the order of first appearance.
  const kindRows = [...kinds].sort((a, b) => b[1] - a[1]);
  const personRows = [...people.values()].sort((a, b) => b.entries - a.entries);
  const kindBars = barCells(kindRows.map(([, n]) => n), (n) => String(n));
  const personBars = barCells(personRows.map((p) => p.entries), (n) => String(n));

  const tables: A4Table[] = [];
  if (entries.length > 0) {
    tables.push(
      {
        title: "Por tipo",
        columns: [{ label: "Tipo" }, { label: "Registos", align: "right", mono: true, width: "40%" }],
        rows: kindRows.map(([kind], i) => [opts.kindName(kind), kindBars[i]]),
      },
      {
        title: "Por pessoa",
        columns: [{ label: "Pessoa" }, { label: "Papel" }, { label: "Vendas emitidas", align: "right", mono: true }, { label: "Registos", align: "right", mono: true, width: "30%" }],
        rows: personRows.map((p, i) => [p.name, ROLE_LABELS[p.role] ?? p.role, p.sales !== 0 ? formatKz(p.sales) : "—", personBars[i]]),
      },
    );
  }
  tables.push({
    title: "Registos",
    empty: "Nada registado neste período.",
    columns: [
      { label: "Quando", mono: true, width: "18%" },
      { label: "Quem", width: "14%" },
      { label: "Onde", width: "12%" },
      { label: "Tipo", width: "11%" },
      { label: "O quê" },
      { label: "Valor", align: "right", mono: true, width: "13%" },
    ],
    rows: entries.map((e) => {
      const role = ROLE_LABELS[e.actor?.role ?? ""];
      return [
        luandaDateTime(e.at) + (e.occurredAt ? " (feito " + luandaDateTime(e.occurredAt) + ")" : ""),
        (e.actor?.name || "—") + (role ? " · " + role : ""),
        opts.whereOf(e),
        opts.kindName(e.kind),
        e.summary,
        isAmount(e.amount) ? formatKz(e.amount) : "",
      ];
    }),
  });

  return {
    tenant,
    docLabel: "Relatório",
    title: "Registo de actividade",
    meta: ["Período: " + periodText(opts.from, opts.to), [opts.personLabel, opts.storeLabel, opts.kindLabel].join(" · "), ...(opts.issuedBy ? ["Emitido por " + opts.issuedBy] : [])],
    kpis: [
      { label: "Registos", value: String(entries.length), hint: opts.truncated ? "Os primeiros do período" : "No período escolhido" },
      { label: "Vendas e documentos", value: String(saleCount), ...(saleCount > 0 ? { hint: formatKz(saleSum) } : {}) },
      { label: "Pessoas", value: String(people.size) },
    ],
    tables,
    ...(opts.truncated
      ? { notes: "O período tem mais registos do que cabem neste relatório: escolha um período mais curto, ou filtre por pessoa, loja ou tipo, para ver todos." }
      : {}),
  };
}

/** Prints the collected activity entries as an A4 report. */
export function printActivityReport(entries: readonly ActivityEntry[], tenant: Tenant, opts: ActivityPdfOptions): void {
  printLayout(a4LayoutHtml(activityReportLayout(entries, tenant, opts)), printFileName(null, "Registo de actividade", fileNamePeriod(opts.from, opts.to)), "a4", "pdf");
}
