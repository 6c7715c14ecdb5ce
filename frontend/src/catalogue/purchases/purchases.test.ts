import { describe, expect, it } from "vitest";
import { fromAlertsDescription, newPurchaseLine, purchaseProblem, purchaseTotals, supplierOptions, type EditorLine } from "./purchases";

const line = (over: Partial<EditorLine>): EditorLine => ({ ...newPurchaseLine(), ...over });

describe("purchase editor rules", () => {
  it("totals round each sum once, half up", () => {
    expect(purchaseTotals([line({ quantity: 1, unitCost: 4.3, iva: 5 })])).toEqual({ subtotal: 4.3, taxes: 0.22, total: 4.52 });
    expect(purchaseTotals([line({ quantity: null, unitCost: 10 }), line({ quantity: 3, unitCost: null })])).toEqual({ subtotal: 0, taxes: 0, total: 0 });
  });

  it.each([
    ["no supplier", "", [line({ description: "Arroz" })], "Escolha o fornecedor."],
    ["only blank lines", "su_1", [line({ description: "   " })], "Adicione pelo menos uma linha."],
    ["a line at quantity 0", "su_1", [line({ description: "Arroz", quantity: 0 })], "Todas as linhas precisam de quantidade."],
    ["blank lines besides a good one", "su_1", [line({ description: "Arroz" }), line({ description: " ", quantity: 0 })], null],
  ])("%s", (_name, supplier, lines, problem) => {
    expect(purchaseProblem(supplier, lines)).toBe(problem);
  });

  it("sorts suppliers by name and puts the purchase's own first when it left the list", () => {
    const options = supplierOptions(
      [
        { id: "b", name: "Órion", nif: "5000000000" },
        { id: "a", name: "Beta" },
      ],
      { supplierId: "gone", supplierName: "Antigo", supplierNif: "999999999" },
    );
    expect(options).toEqual([
      { value: "gone", label: "Antigo · 999999999" },
      { value: "a", label: "Beta" },
      { value: "b", label: "Órion · 5000000000" },
    ]);
  });
});

describe("a draft from the alerts", () => {
  it.each([
    [3, 3, "Escolha o fornecedor e confirme os custos."],
    [3, undefined, "Escolha o fornecedor e confirme os custos."],
    [100, 1592, "Há 1592 produtos em alerta; uma compra leva no máximo 100 linhas, por isso ficaram 1492 para outra encomenda. Escolha o fornecedor e confirme os custos."],
  ])("%s lines of %s in alert: %s", (lines, inAlert, text) => {
    expect(fromAlertsDescription(lines, inAlert)).toBe(text);
  });
});
