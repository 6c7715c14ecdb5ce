// The import dialog: the size limit checked before reading, the text sent for the dry run and again
// for the import, the confirm button, and the reports before and after.
import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AnswerOf } from "../../core/api/contract";
import { answer, freshPage, installFetch, memorySecrets, refusal } from "../../core/api/testing";
import { ProductImportDialog } from "./ProductImportDialog";
import { MAX_IMPORT_FILE_BYTES } from "./productImport";
import { renderWithKit } from "../../shell/widgets/testKit";

const row = (line: number, errors: string[] = []) => ({ line, name: "P" + line, code: "C" + line, type: "fisico", price: 10, priceText: "10", iva: 14, errors });
const imported = (report: AnswerOf<"/products/import", "post">) => answer("/products/import", "post", 200, report);

function show(onImported = vi.fn()) {
  renderWithKit(
    <ProductImportDialog open onClose={() => undefined} onImported={onImported} />,
  );
  return onImported;
}

function pick(bytes: Uint8Array | string, name = "produtos.csv") {
  const file = new File([bytes as BlobPart], name, { type: "text/csv" });
  fireEvent.change(screen.getByLabelText("Ficheiro CSV"), { target: { files: [file] } });
}

beforeEach(() => freshPage(memorySecrets()));
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("product import dialog", { timeout: 30000 }, () => {
  it("reads a file of exactly the limit and refuses one byte more without reading or sending it", async () => {
    const net = installFetch(() => imported({ valid: 0, invalid: 0, total: 0, rows: [] }));
    show();
    pick(new Uint8Array(MAX_IMPORT_FILE_BYTES + 1).fill(0x41));
    expect(await screen.findByText("O ficheiro é demasiado grande. Importe no máximo 1000 produtos de cada vez.")).toBeTruthy();
    expect(net.sent).toHaveLength(0);
    pick(new Uint8Array(MAX_IMPORT_FILE_BYTES).fill(0x41));
    await waitFor(() => expect(net.sent).toHaveLength(1));
    expect((net.sent[0]!.json as { csv: string }).csv).toHaveLength(MAX_IMPORT_FILE_BYTES);
  });

  it("sends the text without its byte order mark, and the same text again for the import", async () => {
    const onImported = vi.fn();
    const net = installFetch((req) => {
      const body = req.json as { dryRun: boolean };
      return body.dryRun
        ? imported({ valid: 1, invalid: 1, total: 2, rows: [row(2), row(3, ["Linha 3: falta o preço."])] })
        : imported({ created: 1, invalid: 1, rows: [row(2), row(3, ["Linha 3: falta o preço."])] });
    });
    show(onImported);
    pick("\uFEFFnome;preço;iva\r\nSal;1;14\r\n");
    expect(await screen.findByText("1 válido")).toBeTruthy();
    expect(screen.getByText("1 com erros")).toBeTruthy();
    expect(screen.getByText("de 2 linhas")).toBeTruthy();
    expect(screen.getByText("Estas linhas não serão importadas")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Importar 1 produto" }));
    expect(await screen.findByText("1 produto criado")).toBeTruthy();
    expect(screen.getByText("1 linha falhou e não foram importadas. Corrija-as no ficheiro e importe só essas.")).toBeTruthy();
    expect(screen.getByText("Linhas que não foram importadas")).toBeTruthy();
    const [dry, real] = net.sent.map((r) => r.json as { csv: string; dryRun: boolean });
    expect(dry).toEqual({ csv: "nome;preço;iva\r\nSal;1;14\r\n", dryRun: true });
    expect(real).toEqual({ csv: dry!.csv, dryRun: false });
    expect(onImported).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "Importar outro ficheiro" }));
    expect(screen.getByRole("button", { name: /Escolher ficheiro CSV/ })).toBeTruthy();
  });

  it("a dry run with no valid row leaves the confirm button disabled; a new file clears the old report", async () => {
    let report: AnswerOf<"/products/import", "post"> = { valid: 0, invalid: 1, total: 1, rows: [row(2, ["Linha 2: falta o nome."])] };
    installFetch(() => imported(report));
    show();
    pick("nome;preço;iva\r\n;1;14\r\n");
    await screen.findByText("Linha 2: falta o nome.");
    expect((screen.getByRole("button", { name: "Importar" }) as HTMLButtonElement).disabled).toBe(true);
    report = { valid: 1, invalid: 0, total: 1, rows: [row(2)] };
    pick("nome;preço;iva\r\nSal;1;14\r\n", "outro.csv");
    expect(await screen.findByText("Ficheiro: outro.csv")).toBeTruthy();
    await waitFor(() => expect(screen.queryByText("Linha 2: falta o nome.")).toBeNull());
    expect(await screen.findByRole("button", { name: "Importar 1 produto" })).toBeTruthy();
  });

  it("the service's refusal of the file shows in the dialog", async () => {
    installFetch(() => refusal(400, { success: false, error: "Faltam colunas obrigatórias na primeira linha: preço. Use o modelo.", code: "INVALID_CSV" }));
    show();
    pick("nome;iva\r\n");
    expect(await screen.findByText("Faltam colunas obrigatórias na primeira linha: preço. Use o modelo.")).toBeTruthy();
  });
});
