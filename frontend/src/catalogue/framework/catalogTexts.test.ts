import { describe, expect, it } from "vitest";
import { catalogTexts, emptyTitle, firstFieldError, inlineFieldError, introTotal } from "./catalogTexts";
import type { CatalogField } from "./types";

describe("composed texts", () => {
  it.each([
    ["Categoria", true, { newTitle: "Nova categoria", editTitle: "Editar categoria", added: "Categoria adicionada", deleted: "Categoria apagada", deleteTitle: "Apagar categoria?" }],
    ["Fornecedor", false, { newTitle: "Novo fornecedor", editTitle: "Editar fornecedor", added: "Fornecedor adicionado", deleted: "Fornecedor apagado", deleteTitle: "Apagar fornecedor?" }],
    ["Cliente", undefined, { newTitle: "Novo cliente", editTitle: "Editar cliente", added: "Cliente adicionado", deleted: "Cliente apagado", deleteTitle: "Apagar cliente?" }],
  ])("%s", (noun, feminine, expected) => {
    expect(catalogTexts(noun, feminine)).toMatchObject({ ...expected, updated: "Alterações guardadas" });
  });

  it("lower-cases the title in the empty state", () => {
    expect(emptyTitle("Produtos e serviços")).toBe("Ainda não tem produtos e serviços");
  });
});

describe("field checks", () => {
  const seen: string[] = [];
  const fields: CatalogField[] = [
    { key: "a", label: "A" },
    { key: "b", label: "B", validate: (v) => (seen.push("b"), v === "" ? null : "B errado") },
    { key: "c", label: "C", validate: (v) => (seen.push("c"), v === "ok" ? null : "C errado") },
  ];

  it.each([
    ["only the first failing field is reported, in field order", { b: "x", c: "y" }, "B errado"],
    ["an optional field that accepts empty may stay blank", { c: "y" }, "C errado"],
    ["an absent value is checked as empty text", {}, "C errado"],
    ["all good", { c: "ok" }, null],
  ])("%s", (_n, values, expected) => {
    expect(firstFieldError(fields, values)).toBe(expected);
  });

  it("shows a message inline only for a value that is not empty", () => {
    expect(inlineFieldError(fields[2], "")).toBeNull();
    expect(inlineFieldError(fields[2], "x")).toBe("C errado");
  });
});

describe("the total the intro sees", () => {
  it.each([
    ["loaded, no search, no filter", 5, "", {}, 5],
    ["a search is active", 5, "agua", {}, undefined],
    ["a filter is active", 5, "", { type: "fisico" }, undefined],
    ["empty filters do not count", 0, "", { type: "", categoryId: "" }, 0],
    ["not loaded", undefined, "", {}, undefined],
  ])("%s", (_n, total, search, filters, expected) => {
    expect(introTotal(total, search, filters)).toBe(expected);
  });
});
