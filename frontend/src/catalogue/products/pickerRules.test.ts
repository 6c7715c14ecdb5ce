import { describe, expect, it } from "vitest";
import { availabilityOf, chosenCountText, fullChoiceText, MISSING_QUANTITY_TEXT, pickerProblems, type PickerStock } from "./pickerRules";

const stock = (avail: [string, number][], inDocument: [string, number][] = [], limit = true): PickerStock => ({
  limit,
  avail: new Map(avail),
  inDocument: new Map(inDocument),
  ensure: () => {},
});
const p = (id: string, type = "fisico") => ({ id, type, name: "Produto " + id });

describe("product picker rules", () => {
  it.each([
    ["no stock given", p("a"), undefined, null],
    ["limit off", p("a"), stock([["a", 5]], [], false), null],
    ["a service", p("a", "servico"), stock([["a", 5]]), null],
    ["not yet read", p("a"), stock([]), null],
    ["5 with 2 in the document", p("a"), stock([["a", 5]], [["a", 2]]), 3],
    ["never below 0", p("a"), stock([["a", 1]], [["a", 4]]), 0],
    ["rounded to 3 decimals", p("a"), stock([["a", 0.3]], [["a", 0.1]]), 0.2],
  ])("availability: %s", (_n, product, s, expected) => expect(availabilityOf(product, s)).toBe(expected));

  it.each([
    [3, "Pode juntar no máximo 3 produtos: um documento leva até 100 linhas."],
    [1, "Pode juntar no máximo 1 produto: um documento leva até 100 linhas."],
    [0, "O documento já tem 100 linhas, o máximo."],
    [-2, "O documento já tem 100 linhas, o máximo."],
  ])("full choice with room %i", (room, text) => expect(fullChoiceText(room)).toBe(text));

  it.each([
    [1, "1 seleccionado"],
    [0, "0 seleccionados"],
    [2, "2 seleccionados"],
  ])("count %i", (n, text) => expect(chosenCountText(n)).toBe(text));

  it.each([
    ["4 of 5 with 2 in the document is refused", [{ product: p("a"), quantity: 4 }], stock([["a", 5]], [["a", 2]]), ["Produto a: só há 3 nesta loja (além do que já está no documento)."]],
    ["3 is accepted", [{ product: p("a"), quantity: 3 }], stock([["a", 5]], [["a", 2]]), []],
    ["without any in the document", [{ product: p("a"), quantity: 6 }], stock([["a", 5.5]]), ["Produto a: só há 5,5 nesta loja."]],
    ["an emptied quantity comes first", [{ product: p("a"), quantity: 9 }, { product: p("b"), quantity: null }], stock([["a", 1]]), [MISSING_QUANTITY_TEXT, "Produto a: só há 1 nesta loja."]],
    ["a quantity of 0", [{ product: p("a"), quantity: 0 }], undefined, [MISSING_QUANTITY_TEXT]],
  ])("footer: %s", (_n, chosen, s, lines) => expect(pickerProblems(chosen, s)).toEqual(lines));
});
