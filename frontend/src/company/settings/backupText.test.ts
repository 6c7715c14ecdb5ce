import { describe, expect, it } from "vitest";
import { formatDate } from "../../domain/format";
import { backupContentsText, backupFailureText, backupSizeText, feStatusRows, importBoxText, IMPORT_NOT_READY } from "./backupText";

describe("backupSizeText", () => {
  it.each([
    [5905580032, "5,5 GB"],
    [1073741824, "1 GB"],
    [1610612736, "1,5 GB"],
    [1572864, "1,5 MB"],
    [1048576, "1 MB"],
    [1048575, "1024 KB"],
    [300, "1 KB"],
    [0, "1 KB"],
  ])("%d bytes read %s", (bytes, text) => {
    expect(backupSizeText(bytes)).toBe(text);
  });
});

describe("backupContentsText", () => {
  it.each([
    ["present counts in the labels' order", { invoices: 3, products: 12 }, "12 produtos · 3 documentos"],
    ["zero left out", { products: 12, invoices: 0 }, "12 produtos"],
    ["a count of one keeps the label", { customers: 1 }, "1 clientes"],
    ["all zero", { customers: 0, products: 0 }, "Empresa sem registos"],
    ["none at all", undefined, "Empresa sem registos"],
  ])("%s", (_n, counts, text) => {
    expect(backupContentsText(counts)).toBe(text);
  });
});

describe("backupFailureText", () => {
  const failure = { at: "2026-12-18T02:00:00.000Z", error: "O disco do serviço está cheio.", nextTry: "2026-12-19T01:00:00.000Z" };
  it("names the night, the reason and the next try", () => {
    expect(backupFailureText(failure)).toBe(
      `A cópia automática de ${formatDate(failure.at, true)} falhou: O disco do serviço está cheio. O Zuvarento tenta de novo a ${formatDate(failure.nextTry, true)}; pode também fazer uma cópia agora.`,
    );
  });
  it("without a next try says only what failed", () => {
    expect(backupFailureText({ ...failure, nextTry: "" })).toBe(`A cópia automática de ${formatDate(failure.at, true)} falhou: O disco do serviço está cheio.`);
  });
});

describe("importBoxText", () => {
  it("only the spreadsheet source has no not-ready sentence", () => {
    expect(importBoxText("excel")).not.toContain(IMPORT_NOT_READY);
    expect(importBoxText("xd").endsWith(" " + IMPORT_NOT_READY)).toBe(true);
  });
});

describe("feStatusRows", () => {
  it.each<[string, unknown, [string, string][]]>([
    ["fields in order, success left out", { success: true, lastCheck: null, active: true }, [["Last check", "—"], ["Active", "Sim"]]],
    ["names made readable", { agt_status: "VALID", "dias-restantes": 3 }, [["Agt status", "VALID"], ["Dias restantes", "3"]]],
    ["lists and objects joined", { modos: ["agt", false], chave: { ok: true } }, [["Modos", "agt, Não"], ["Chave", "Sim"]]],
    ["a plain text", "ACTIVO", [["Estado", "ACTIVO"]]],
    ["empty text", "", [["Estado", "—"]]],
  ])("%s", (_n, status, rows) => {
    expect(feStatusRows(status)).toEqual(rows);
  });
});
