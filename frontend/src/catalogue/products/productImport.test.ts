import { describe, expect, it } from "vitest";
import { decodeCsvText, importTexts, priceAsWritten, templateBlob, templateText } from "./productImport";

const EXPECTED =
  "\uFEFFnome;tipo;sku;descrição;preço;iva;motivo de isenção;stock;alerta de stock;categoria\r\n" +
  "Arroz agulha 25 kg;Físico;FIS-001;Saco de arroz agulha;\"12500,00\";14;;50;10;\r\n" +
  "Consultoria fiscal (hora);Serviço;SRV-001;Hora de consultoria;\"15000,00\";14;;;;\r\n" +
  "Livro escolar;Físico;FIS-002;Produto isento de IVA;\"3500,50\";0;M00 - Regime Simplificado;20;5;\r\n";

describe("product import file", () => {
  it("writes the template byte for byte, as UTF-8 CSV", async () => {
    expect(templateText()).toBe(EXPECTED);
    const blob = templateBlob();
    expect(blob.type).toBe("text/csv;charset=utf-8");
    const bytes = new Uint8Array(await new Response(blob).arrayBuffer());
    expect(Array.from(bytes.slice(0, 3))).toEqual([0xef, 0xbb, 0xbf]);
    expect(bytes).toEqual(new TextEncoder().encode(EXPECTED));
  });

  it("decodes UTF-8 without its leading mark, and a file that is not UTF-8 as windows-1252", () => {
    expect(decodeCsvText(new TextEncoder().encode("\uFEFFpreço;€"))).toBe("preço;€");
    expect(decodeCsvText(new Uint8Array([0x70, 0x72, 0x65, 0xe7, 0x6f, 0x3b, 0x80]))).toBe("preço;€");
    // Every byte of 0x80–0x9F as windows-1252 has it, not as Latin-1 control characters.
    expect(decodeCsvText(new Uint8Array([0x80, 0x8a, 0x93, 0x94, 0x9f, 0x81, 0xe9]))).toBe("€Š“”Ÿ\u0081é");
  });

  it("uses the singular for one", () => {
    expect([importTexts.imported(1), importTexts.created(1), importTexts.valid(1), importTexts.lines(1), importTexts.confirm(1)]).toEqual([
      "1 produto importado",
      "1 produto criado",
      "1 válido",
      "de 1 linha",
      "Importar 1 produto",
    ]);
    expect([importTexts.imported(2), importTexts.confirm(0), importTexts.failed(1)]).toEqual([
      "2 produtos importados",
      "Importar",
      "1 linha falhou e não foram importadas. Corrija-as no ficheiro e importe só essas.",
    ]);
  });
});

describe("the dry run's price as read", () => {
  it.each([
    [12500, "12.500", "no ficheiro: 12.500"],
    [1500.5, "1500,50", "no ficheiro: 1500,50"],
    [1500.5, "1 500.50", "no ficheiro: 1 500.50"],
    [100, "100", null],
    [null, "cem", null],
    [100, undefined, null],
  ])("price %s written %s shows %s", (price, priceText, shown) => {
    expect(priceAsWritten({ price, priceText })).toBe(shown);
  });
});
