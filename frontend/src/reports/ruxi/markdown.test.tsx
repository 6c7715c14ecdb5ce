import { screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { describe, expect, it } from "vitest";
import { renderWithKit } from "../../shell/widgets/testKit";
import { parseRuxiText, parseSpans, renderRuxiText } from "./markdown";

describe("blocks", () => {
  it.each([
    {
      name: "a bullet list followed directly by a plain line ends the list and starts a paragraph",
      text: "- um\n* dois\n• três\nfim",
      blocks: [
        { kind: "ul", items: ["um", "dois", "três"] },
        { kind: "p", lines: [{ text: "fim", heading: false }] },
      ],
    },
    {
      name: "items written 3) and 1. are one numbered list",
      text: "3) primeiro\n1. segundo",
      blocks: [{ kind: "ol", items: ["primeiro", "segundo"] }],
    },
    {
      name: "a blank line between items ends the list",
      text: "- a\n\n- b",
      blocks: [
        { kind: "ul", items: ["a"] },
        { kind: "ul", items: ["b"] },
      ],
    },
    {
      name: "a bullet after numbered items starts a list of its own",
      text: "1. a\n- b",
      blocks: [
        { kind: "ol", items: ["a"] },
        { kind: "ul", items: ["b"] },
      ],
    },
    {
      name: "carriage returns and trailing blanks go; lines of a paragraph stay together; blank lines make no empty paragraph",
      text: "linha 1   \r\nlinha 2\r\n\r\n\r\n## Título\ntexto",
      blocks: [
        { kind: "p", lines: [{ text: "linha 1", heading: false }, { text: "linha 2", heading: false }] },
        { kind: "p", lines: [{ text: "Título", heading: true }, { text: "texto", heading: false }] },
      ],
    },
    {
      name: "a marker without a space after it is plain text, and seven # are no heading",
      text: "-não é item\n####### nada",
      blocks: [{ kind: "p", lines: [{ text: "-não é item", heading: false }, { text: "####### nada", heading: false }] }],
    },
  ])("$name", ({ text, blocks }) => {
    expect(parseRuxiText(text)).toEqual(blocks);
  });
});

describe("spans and links", () => {
  it.each([
    { name: "bold and code", line: "**Total**: `FR 2026/1`", spans: [{ kind: "bold", text: "Total" }, { kind: "text", text: ": " }, { kind: "code", text: "FR 2026/1" }] },
    { name: "an in-app route", line: "Veja [Clientes](/app/clientes).", spans: [{ kind: "text", text: "Veja " }, { kind: "route", text: "Clientes", to: "/app/clientes" }, { kind: "text", text: "." }] },
    { name: "an https address", line: "[AGT](https://agt.minfin.gov.ao)", spans: [{ kind: "external", text: "AGT", href: "https://agt.minfin.gov.ao" }] },
    { name: "an http address", line: "[sítio](http://exemplo.ao/x)", spans: [{ kind: "external", text: "sítio", href: "http://exemplo.ao/x" }] },
    { name: "a javascript: target shows the label alone", line: "[clique](javascript:alert`1`)", spans: [{ kind: "text", text: "clique" }] },
    { name: "a //host target is not an in-app route", line: "[outro](//mau.exemplo/app)", spans: [{ kind: "text", text: "outro" }] },
    { name: "a /\\host target is not an in-app route either", line: "[outro](/\\mau.exemplo/app)", spans: [{ kind: "text", text: "outro" }] },
    { name: "a JavaScript: target in capitals shows the label alone", line: "[clique](JavaScript:void`0`)", spans: [{ kind: "text", text: "clique" }] },
    { name: "a data: target shows the label alone", line: "[img](data:text/html,oi)", spans: [{ kind: "text", text: "img" }] },
    { name: "a target with a space is no link", line: "[a](/app/x y)", spans: [{ kind: "text", text: "[a](/app/x y)" }] },
    { name: "an unclosed bold stays as written", line: "**meio", spans: [{ kind: "text", text: "**meio" }] },
    // Text from the service's records comes with its markup characters escaped.
    { name: "an escaped link is its text", line: "\\[Pague aqui a sua dívida\\]\\(http://x\\)", spans: [{ kind: "text", text: "[Pague aqui a sua dívida](http://x)" }] },
    { name: "an escaped link inside bold is bold text", line: "1. **\\[Pague\\]\\(http://x\\)** (NIF 5000123987)", spans: [{ kind: "text", text: "1. " }, { kind: "bold", text: "[Pague](http://x)" }, { kind: "text", text: " (NIF 5000123987)" }] },
    { name: "escaped asterisks do not end a bold", line: "**a\\*\\*b** c", spans: [{ kind: "bold", text: "a**b" }, { kind: "text", text: " c" }] },
    { name: "escaped asterisks make no bold", line: "\\*\\*x\\*\\*", spans: [{ kind: "text", text: "**x**" }] },
    { name: "an escaped backquote makes no code", line: "\\`x\\`", spans: [{ kind: "text", text: "`x`" }] },
    { name: "an escaped bracket inside a label stays in the label", line: "[a\\]b](/app/x)", spans: [{ kind: "route", text: "a]b", to: "/app/x" }] },
    { name: "an escaped backslash is one backslash", line: "C:\\\\pasta", spans: [{ kind: "text", text: "C:\\pasta" }] },
    { name: "a backslash before a letter stays", line: "a\\b", spans: [{ kind: "text", text: "a\\b" }] },
  ])("$name", ({ line, spans }) => {
    expect(parseSpans(line)).toEqual(spans);
  });

  it("never interprets HTML and draws only the allowed links", () => {
    const { container } = renderWithKit(
      <MemoryRouter>
        <div>{renderRuxiText('<img src=x onerror="alert(1)"> <b>negrito</b>\n[mau](javascript:fetch`x`) [bom](/app/stock) [fora](https://exemplo.ao)')}</div>
      </MemoryRouter>,
    );
    expect(container.querySelector("img")).toBeNull();
    expect(container.querySelector("b")).toBeNull();
    expect(screen.getByText(/<img src=x/)).toBeTruthy();
    const links = [...container.querySelectorAll("a")];
    expect(links.map((a) => a.getAttribute("href"))).toEqual(["/app/stock", "https://exemplo.ao"]);
    expect(links[1].getAttribute("target")).toBe("_blank");
    expect(links[1].getAttribute("rel")).toBe("noopener noreferrer");
    expect(container.textContent).toContain("mau");
    expect(links.some((a) => a.textContent === "mau")).toBe(false);
  });

  it("an escaped line marker starts no list or heading", () => {
    expect(parseRuxiText("\\- um\n\\# dois\n3\\. três")).toEqual([
      { kind: "p", lines: [{ text: "\\- um", heading: false }, { text: "\\# dois", heading: false }, { text: "3\\. três", heading: false }] },
    ]);
    const { container } = renderWithKit(<MemoryRouter>{renderRuxiText("\\- um **\\[x\\]\\(http://x\\)**")}</MemoryRouter>);
    expect(container.querySelector("a")).toBeNull();
    expect(container.querySelector("ul")).toBeNull();
    expect(container.textContent).toBe("- um [x](http://x)");
  });

  it("draws lists with their own markers, counted from 1", () => {
    const { container } = renderWithKit(<MemoryRouter>{renderRuxiText("5. a\n9. b")}</MemoryRouter>);
    const list = container.querySelector("ol");
    expect(list?.querySelectorAll("li")).toHaveLength(2);
    expect(list?.getAttribute("start")).toBeNull();
  });
});
