import { describe, expect, it } from "vitest";
import { addChosenLabel, addedSuggestionsText, categoryFromForm, suggestionsOpen } from "./categories";

describe("categories", () => {
  it("trims the body", () => {
    expect(categoryFromForm({ name: "  Bebidas ", description: " frias " })).toEqual({ name: "Bebidas", description: "frias" });
  });

  it.each([
    ["no choice, no categories: open", null, 0, true],
    ["no choice, some categories: closed", null, 3, false],
    ["no choice, a search active (no total): closed", null, undefined, false],
    ["closed by the user stays closed", false, 0, false],
    ["opened by the user stays open", true, 9, true],
  ])("suggestions panel: %s", (_n, choice, total, open) => {
    expect(suggestionsOpen(choice, total)).toBe(open);
  });

  it.each([
    [0, "Adicionar as escolhidas"],
    [2, "Adicionar as escolhidas (2)"],
  ])("chosen label for %i", (n, text) => expect(addChosenLabel(n)).toBe(text));

  it.each([
    [0, "Essas categorias já existiam"],
    [3, "3 categoria(s) adicionada(s)"],
  ])("added toast for %i", (n, text) => expect(addedSuggestionsText(n)).toBe(text));
});
