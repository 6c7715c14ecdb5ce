import { describe, expect, it } from "vitest";
import { a4LayoutHtml, printTime, type A4Layout } from "./a4Layout";
import { A4_STYLE } from "./a4Styles";

const tenant = { nif: "5000000000", logoUrl: null, company: { name: "Kianda, Lda", address: "", phone: "", email: "", iban: "", bankName: "" } };

function sheet(layout: Partial<A4Layout>): Document {
  const doc = document.implementation.createHTMLDocument("a4");
  doc.body.innerHTML = a4LayoutHtml({ tenant, title: "Extracto", ...layout } as A4Layout);
  return doc;
}

const texts = (doc: Document, selector: string) => Array.from(doc.querySelectorAll(selector)).map((n) => n.textContent);

describe("printTime", () => {
  it.each([
    ["2026-03-06T08:05:00Z", "06/03/2026, 09:05"],
    ["2026-12-31T23:30:00Z", "01/01/2027, 00:30"],
  ])("%s prints as %s in Luanda, whatever the computer's zone", (iso, text) => {
    expect(printTime(new Date(iso))).toBe(text);
  });
});

describe("a4LayoutHtml", () => {
  it("a bare layout has the band, the footer and the header with the default label, nothing more", () => {
    const doc = sheet({});
    expect(doc.querySelector(".band")).not.toBeNull();
    expect(doc.querySelector(".foot span")?.textContent).toMatch(/^Kianda, Lda · NIF 5000000000 · impresso em \d\d\/\d\d\/\d{4}, \d\d:\d\d$/);
    expect(doc.querySelectorAll(".foot span")[1].textContent).toMatch(/^Processado no Zuvarento · /);
    expect(texts(doc, ".doc-label")).toEqual(["Documento"]);
    expect(texts(doc, ".co-line")).toEqual(["NIF 5000000000"]);
    for (const part of [".kpis", ".cards", ".section", "table.t", ".totals", ".notes", ".signs", ".stamp", ".doc-no", "img"])
      expect(doc.querySelector(part)).toBeNull();
    expect(doc.querySelector("style")?.textContent).toBe(A4_STYLE);
  });

  it.each([
    ["neither", "", "", []],
    ["both", "923000000", "a@b.ao", ["923000000 · a@b.ao"]],
    ["email only", "", "a@b.ao", ["a@b.ao"]],
  ])("contact line: %s", (_n, phone, email, lines) => {
    const doc = sheet({ tenant: { ...tenant, company: { ...tenant.company, phone, email } } });
    expect(texts(doc, ".co-line").slice(1)).toEqual(lines);
  });

  it("tables: classes by column, empty rows, bars clamped, extra cells without class", () => {
    const doc = sheet({
      tables: [
        { columns: [{ label: "Produto" }, { label: "Qtd", align: "right", mono: true, width: "8mm" }], rows: [] },
        { columns: [{ label: "A" }], rows: [[{ text: "cheio", bar: 1.7 }, "extra"], [{ text: "nada", bar: -0.2 }], [{ text: "terço", bar: 0.333 }]] },
        { columns: [{ label: "A" }, { label: "B" }], rows: [], empty: "Nada a mostrar." },
      ],
    });
    const [first, second, third] = Array.from(doc.querySelectorAll("table.t"));
    const th = first.querySelectorAll("th");
    expect(th[0].getAttribute("class")).toBe("");
    expect(th[1].getAttribute("class")).toBe("r mono");
    expect(th[1].getAttribute("style")).toBe("width:8mm");
    const empty = first.querySelector("td.empty")!;
    expect([empty.getAttribute("colspan"), empty.textContent]).toEqual(["2", "Sem linhas."]);
    expect(Array.from(second.querySelectorAll(".barcell i")).map((i) => i.getAttribute("style"))).toEqual(["width:100%", "width:0%", "width:33%"]);
    expect(second.querySelectorAll("tr")[1].querySelectorAll("td")[1].getAttribute("class")).toBe("");
    expect(third.querySelector("td.empty")?.textContent).toBe("Nada a mostrar.");
  });

  it("cards: a first line is never muted, a strong one is bold and not muted", () => {
    const doc = sheet({ cards: [{ label: "Cliente", lines: [{ text: "Ana", mono: true }, { text: "Saldo", strong: true }, "Luanda"] }] });
    const lines = Array.from(doc.querySelectorAll(".card-line"));
    expect(lines.map((l) => l.getAttribute("class"))).toEqual(["card-line mono", "card-line", "card-line muted"]);
    expect(lines[1].getAttribute("style")).toBe("font-weight:700");
  });

  it("parts come in their fixed order whatever order the layout was filled in", () => {
    const doc = sheet({
      signatures: ["Assinatura"],
      notes: "Nota",
      totals: [{ label: "Total", value: "1,00 Kz", strong: true }],
      tables: [{ columns: [{ label: "x" }], rows: [["1"]] }],
      sections: [{ title: "Gráfico", html: '<div class="chart"></div>' }],
      cards: [{ label: "c", lines: ["l"] }],
      kpis: [{ label: "k", value: "v", hint: "h" }],
    });
    const order = Array.from(doc.querySelector("table.sheet tbody td")!.children).map((c) => c.getAttribute("class"));
    expect(order).toEqual(["head", "kpis", "cards", "section", "t", "totals", "notes", "signs"]);
    expect(doc.querySelector(".section .chart")).not.toBeNull();
    expect(doc.querySelector(".tot")?.getAttribute("class")).toBe("tot strong");
  });

  it("every data text reaches the paper as written, markup and quotes included", () => {
    const bad = '<script>x</script> "a" & b';
    const doc = sheet({
      tenant: { nif: bad, logoUrl: 'http://x/" onerror="alert(1)', company: { ...tenant.company, name: bad, address: bad, phone: bad, email: bad } },
      docLabel: bad,
      title: bad,
      number: bad,
      meta: [bad],
      stamp: bad,
      kpis: [{ label: bad, value: bad, hint: bad }],
      cards: [{ label: bad, lines: [bad, { text: bad, strong: true }] }],
      sections: [{ title: bad, html: "" }],
      tables: [{ title: bad, columns: [{ label: bad }], rows: [[bad, { text: bad, bar: 0.5 }]], empty: bad }],
      totals: [{ label: bad, value: bad }],
      notes: bad,
      signatures: [bad],
    });
    expect(doc.querySelectorAll("script")).toHaveLength(0);
    expect(doc.querySelector("img")?.getAttribute("src")).toBe('http://x/" onerror="alert(1)');
    expect(doc.querySelector("img")?.getAttribute("onerror")).toBeNull();
    const shown = [".co-name", ".doc-label", ".doc-title", ".doc-no", ".doc-meta", ".stamp", ".kpi-label", ".kpi-value", ".kpi-hint", ".card-label", ".card-line", ".t-title", "table.t th", "table.t td", ".tot span", ".notes", ".sign"];
    for (const selector of shown) for (const text of texts(doc, selector)) expect(text, selector).toBe(bad);
    expect(doc.querySelector(".foot span")?.textContent).toContain(`${bad} · NIF ${bad}`);
  });
});
