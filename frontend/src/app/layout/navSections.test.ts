import { describe, expect, it } from "vitest";
import { OWNER_ACCESS, type PermissionKey, type UserAccess } from "../../shell/access/rules";
import { appNavSections, filterNav, foldedVisibleItem, isNavEntryActive, NAV_SECTIONS } from "./navSections";

const access = (...perms: PermissionKey[]): UserAccess => ({ ...OWNER_ACCESS, owner: false, perms });
const shown = (a: UserAccess | null) => filterNav(appNavSections(), a).map((g) => [g.title, g.items.map((i) => i.label)]);

describe("navigation entries per permission set", () => {
  it.each<[string, UserAccess | null, [string, string[]][]]>([
    [
      "cashier with only sell",
      access("sell"),
      [
        ["Início", ["Sincronização"]],
        ["Vender", ["Balcão", "Emitir documento", "Documentos", "Clientes"]],
        ["Stock e compras", ["Produtos e serviços"]],
        ["Conta", ["A minha conta"]],
      ],
    ],
    [
      "company only",
      access("company"),
      [
        ["Início", ["Sincronização"]],
        ["Gestão", ["Portal da AGT"]],
        ["Empresa", ["Empresa e AGT"]],
        ["Conta", ["A minha conta"]],
      ],
    ],
    [
      "catalog and team",
      access("catalog", "team"),
      [
        ["Início", ["Sincronização"]],
        ["Vender", ["Clientes"]],
        ["Stock e compras", ["Produtos e serviços", "Categorias"]],
        ["Loja e equipa", ["Lojas e postos", "Funcionários"]],
        ["Conta", ["A minha conta"]],
      ],
    ],
    [
      "keys that open no page",
      access("discount", "refund", "cash", "seeCost"),
      [
        ["Início", ["Sincronização"]],
        ["Conta", ["A minha conta"]],
      ],
    ],
  ])("%s", (_name, a, expected) => {
    expect(shown(a)).toEqual(expected);
  });

  it("shows the owner every item, with Sincronização closing the first section", () => {
    const groups = filterNav(appNavSections(), null);
    expect(groups.map((g) => g.title)).toEqual(NAV_SECTIONS.map((g) => g.title));
    expect(groups[0].items.map((i) => i.to)).toEqual(["/app", "/app/ruxi", "/app/sincronizacao"]);
    expect(groups.flatMap((g) => g.items)).toHaveLength(20);
  });

  it("does not change the shared table when adding the synchronisation item", () => {
    appNavSections();
    expect(NAV_SECTIONS[0].items.map((i) => i.label)).toEqual(["Painel", "Ruxi"]);
  });
});

describe("active item", () => {
  const entry = (to: string, end?: boolean) => ({ to, end });
  it.each<[string, string, boolean | undefined, string, boolean]>([
    ["exact item on its path", "/app/documentos", true, "/app/documentos", true],
    ["exact item below its path", "/app/documentos", true, "/app/documentos/novo", false],
    ["prefix item below its path", "/app/contabilidade", undefined, "/app/contabilidade/despesas", true],
    ["prefix item on a longer word", "/app/stock", undefined, "/app/stockx", false],
    ["painel only on /app", "/app", true, "/app/balcao", false],
  ])("%s", (_name, to, end, path, expected) => {
    expect(isNavEntryActive(entry(to, end), path)).toBe(expected);
  });

  const sell = NAV_SECTIONS[1].items;
  it.each<[string, string | null]>([
    ["/app/documentos", "/app/documentos"],
    ["/app/documentos/novo", "/app/documentos/novo"],
    ["/app/documentos/FR-2026-1", null],
    ["/app/clientes", "/app/clientes"],
  ])("a folded Vender section on %s shows %s", (path, expected) => {
    expect(foldedVisibleItem(sell, path)?.to ?? null).toBe(expected);
  });
});
