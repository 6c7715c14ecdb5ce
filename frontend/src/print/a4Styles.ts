// The style sheet of every A4 sheet, rule by rule, in the sheet's palette.

export const A4_PALETTE = {
  ink: "#1a1f1c",
  brand: "#1e5b3c",
  tint: "#e8f0eb",
  paper: "#f7f5ef",
  line: "#e2ded3",
  muted: "#6b6f69",
  stamp: "#b3261e",
} as const;

const { ink, brand, tint, paper, line, muted, stamp } = A4_PALETTE;
const MONO = "'IBM Plex Mono', ui-monospace, monospace";
// The spacing of the spaced capitals: a PDF reader takes a gap past a tenth of the font size for a
// space between words, so wider tracking reads back letter by letter ("R E L A T Ó R I O").
const TRACKING = "0.06em";

export const A4_RULES: readonly (readonly [string, string])[] = [
  ["@page", "size: A4; margin: 0"],
  ["html, body", "margin: 0; background: #fff"],
  [
    "body",
    `padding: 0 14mm; font: 10.5px/1.5 'IBM Plex Sans', system-ui, -apple-system, 'Segoe UI', sans-serif; color: ${ink}; -webkit-print-color-adjust: exact; print-color-adjust: exact`,
  ],
  [".mono", `font-family: ${MONO}; font-variant-numeric: tabular-nums`],
  [".band", `position: fixed; top: 0; left: 0; right: 0; height: 3.2mm; background: ${brand}`],
  [".band::after", `content: ""; position: absolute; left: 0; right: 0; bottom: -0.8mm; height: 0.8mm; background: ${ink}`],
  [
    ".foot",
    `position: fixed; bottom: 0; left: 14mm; right: 14mm; height: 11mm; border-top: 1px solid ${line}; display: flex; justify-content: space-between; align-items: center; color: ${muted}; font-size: 8.5px`,
  ],
  [".foot b", `color: ${brand}; font-weight: 700`],
  ["table.sheet", "width: 100%; border-collapse: collapse"],
  ["table.sheet > thead td", "height: 12mm"],
  ["table.sheet > tfoot td", "height: 15mm"],
  [".head", `display: flex; justify-content: space-between; gap: 10mm; align-items: flex-start; padding-bottom: 5mm; border-bottom: 1px solid ${line}`],
  [".co-name", `font-size: 17px; font-weight: 700; letter-spacing: -0.01em; color: ${ink}; margin: 2mm 0 1mm`],
  [".co-line", `color: ${muted}; font-size: 9.5px`],
  [".logo", "max-height: 14mm; max-width: 45mm; object-fit: contain; display: block"],
  [".doc", "text-align: right; flex-shrink: 0"],
  [".doc-label", `font-size: 8.5px; font-weight: 700; letter-spacing: ${TRACKING}; text-transform: uppercase; color: ${brand}`],
  [".doc-title", "font-size: 19px; font-weight: 700; letter-spacing: -0.01em; margin: 1mm 0"],
  [".doc-no", "font-size: 11px; font-weight: 600"],
  [".doc-meta", `color: ${muted}; font-size: 9.5px`],
  [
    ".stamp",
    `display: inline-block; margin-top: 2mm; padding: 1mm 2.5mm; border: 1.5px solid ${stamp}; color: ${stamp}; font-size: 8.5px; font-weight: 700; letter-spacing: ${TRACKING}; text-transform: uppercase; transform: rotate(-2deg); border-radius: 1mm`,
  ],
  [".cards", "display: grid; grid-template-columns: repeat(auto-fit, minmax(0, 1fr)); gap: 4mm; margin: 6mm 0"],
  [".card", `background: ${paper}; border: 1px solid ${line}; border-left: 2.5px solid ${brand}; border-radius: 1.2mm; padding: 3mm 4mm; break-inside: avoid`],
  [".card-label", `font-size: 8px; font-weight: 700; letter-spacing: ${TRACKING}; text-transform: uppercase; color: ${brand}; margin-bottom: 1.2mm`],
  [".card-line", "font-size: 10px"],
  [".card-line.muted", `color: ${muted}`],
  [".t-title", `font-size: 8.5px; font-weight: 700; letter-spacing: ${TRACKING}; text-transform: uppercase; color: ${muted}; margin: 6mm 0 2mm`],
  ["table.t", "width: 100%; border-collapse: collapse; margin-top: 2mm"],
  [
    "table.t thead th",
    `background: ${brand}; color: #fff; font-size: 8.5px; font-weight: 600; letter-spacing: ${TRACKING}; text-transform: uppercase; padding: 2.2mm 3mm; text-align: left`,
  ],
  ["table.t thead th:first-child", "border-top-left-radius: 1mm"],
  ["table.t thead th:last-child", "border-top-right-radius: 1mm"],
  ["table.t tbody td", `padding: 2.2mm 3mm; border-bottom: 1px solid ${line}; vertical-align: top`],
  ["table.t tbody tr:nth-child(even) td", "background: #fbfaf6"],
  ["table.t tbody tr", "break-inside: avoid"],
  // Figures and codes never break: an amount keeps its "Kz" on its line; the text columns give way.
  ["table.t tbody td.mono", "white-space: nowrap"],
  ["table.t .empty", `text-align: center; color: ${muted}; padding: 6mm`],
  [".kpis", "display: grid; grid-template-columns: repeat(auto-fit, minmax(0, 1fr)); gap: 3.5mm; margin: 6mm 0 2mm"],
  [".kpi", `border: 1px solid ${line}; border-left: 2.5px solid ${brand}; border-radius: 1.2mm; padding: 3mm 3.5mm; break-inside: avoid; background: #fff`],
  [".kpi-label", `font-size: 8px; font-weight: 700; letter-spacing: ${TRACKING}; text-transform: uppercase; color: ${muted}`],
  [
    ".kpi-value",
    `font-family: ${MONO}; font-variant-numeric: tabular-nums; font-size: 14.5px; font-weight: 700; color: ${ink}; margin: 1.2mm 0 0.6mm; white-space: nowrap`,
  ],
  [".kpi-hint", `font-size: 8.5px; color: ${muted}`],
  [".section", "break-inside: avoid; margin-top: 6mm"],
  [".section .t-title", "margin-top: 0"],
  [".chart", `display: flex; align-items: flex-end; gap: 1.2mm; height: 42mm; padding: 2mm 2mm 0; border: 1px solid ${line}; border-radius: 1.2mm; background: ${paper}`],
  [".chart .col", "flex: 1; min-width: 0; display: flex; flex-direction: column; align-items: center; justify-content: flex-end; height: 100%"],
  [".chart .bar", `width: 100%; max-width: 12mm; background: ${brand}; border-radius: 0.6mm 0.6mm 0 0; min-height: 0.4mm`],
  [".chart .val", `font-size: 6.5px; color: ${muted}; margin-bottom: 0.6mm; white-space: nowrap; font-family: ${MONO}`],
  [".chart-x", "display: flex; gap: 1.2mm; padding: 1mm 2mm 0"],
  [".chart-x span", `flex: 1; min-width: 0; text-align: center; font-size: 6.5px; color: ${muted}; white-space: nowrap; overflow: hidden`],
  [".barcell", "position: relative; display: block"],
  [".barcell i", "position: absolute; left: 0; top: 50%; height: 4.2mm; margin-top: -2.1mm; background: #d6e6dc; border-radius: 0.7mm"],
  [".barcell b", "position: relative; font-weight: 600"],
  [".r", "text-align: right !important"],
  [".c", "text-align: center !important"],
  // At least 78 mm, wider when an amount needs it: a label or an amount never breaks, so a large
  // base keeps its "Kz" on its line.
  [".totals", "margin: 5mm 0 0 auto; width: max-content; min-width: 78mm; max-width: 100%; break-inside: avoid"],
  [".tot", `display: flex; justify-content: space-between; gap: 6mm; padding: 1.4mm 0; border-bottom: 1px solid ${line}`],
  [".tot span", "white-space: nowrap"],
  [".tot.strong", `margin-top: 2mm; padding: 3mm 4mm; border: 0; border-radius: 1.2mm; background: ${brand}; color: #fff; font-weight: 700; font-size: 12.5px`],
  [".notes", `margin-top: 6mm; padding: 3mm 4mm; background: ${tint}; border-radius: 1.2mm; font-size: 9.5px; break-inside: avoid`],
  [".signs", "display: flex; gap: 12mm; margin-top: 18mm; break-inside: avoid"],
  [".sign", `flex: 1; border-top: 1px solid ${ink}; padding-top: 1.5mm; color: ${muted}; font-size: 9px; text-align: center`],
];

export const A4_STYLE = A4_RULES.map(([selector, declarations]) => `${selector} { ${declarations} }`).join("\n");
