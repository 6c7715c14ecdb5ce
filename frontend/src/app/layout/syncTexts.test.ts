import { describe, expect, it } from "vitest";
import { savedAgeLabel, staleOtherSalesText, staleOwnSalesText } from "./syncTexts";

const NOW = Date.parse("2026-03-10T12:00:00Z");
const ago = (ms: number) => new Date(NOW - ms).toISOString();
const MIN = 60000;

describe("savedAgeLabel", () => {
  it.each<[string, string | null | undefined, string | null]>([
    ["no date", null, null],
    ["empty text", "", null],
    ["not a date", "ontem", null],
    ["59 minutes", ago(59 * MIN + 59000), "Dados guardados há 59 min"],
    ["60 minutes", ago(60 * MIN), "Dados guardados há 1 h"],
    ["47 h 59 min", ago((47 * 60 + 59) * MIN), "Dados guardados há 47 h"],
    ["48 hours", ago(48 * 60 * MIN), "Dados guardados há 2 dias"],
    ["in the future", ago(-10 * MIN), "Dados guardados há 0 min"],
  ])("%s", (_name, date, expected) => {
    expect(savedAgeLabel(date, NOW)).toBe(expected);
  });
});

describe("stale sale texts", () => {
  it.each<[string, string, string]>([
    ["own, one, online", staleOwnSalesText(1, true), "1 venda espera há mais de 24 horas para ser emitida. A sincronização volta a enviá-las."],
    ["own, three, offline", staleOwnSalesText(3, false), "3 vendas esperam há mais de 24 horas para ser emitidas. Ligue o aparelho à internet."],
    ["other, one", staleOtherSalesText(1), "1 venda de outra conta está neste aparelho há mais de 24 horas. Não sai com esta sessão."],
    ["other, two", staleOtherSalesText(2), "2 vendas de outra conta estão neste aparelho há mais de 24 horas. Não saem com esta sessão."],
  ])("%s", (_name, actual, expected) => {
    expect(actual).toBe(expected);
  });
});
