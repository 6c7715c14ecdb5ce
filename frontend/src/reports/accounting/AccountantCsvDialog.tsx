// "Enviar ao contabilista": the period's sales and expenses as one CSV file, saved through the
// host's save dialog. Nothing is sent anywhere.
import { Alert, Box, Dialog, List, Stack, Text } from "@chakra-ui/react";
import { useState } from "react";
import { expensesApi, invoicesApi } from "../../core/api/endpoints";
import { downloadCsv } from "../../shell/format/csv";
import { DialogContent, FooterButtons } from "../../shell/widgets/overlays";
import { toaster } from "../../shell/widgets/toaster";
import { accountantCsvName, accountantCsvRows, type ExportDocument, type ExportExpense } from "../accountantExports";
import { expenseCategoryLabel } from "../expenses/expenses";
import { plural, summaryTitle, type AccountingSummary } from "./accounting";

/** Reads the period's documents (a month at a time, in parallel) and expenses, and saves the CSV.
 * Null when the save was cancelled or failed (the CSV writer tells which). */
export async function buildAccountantCsv(summary: AccountingSummary): Promise<{ sales: number; expenses: number } | null> {
  const [months, spent] = await Promise.all([
    Promise.all(summary.period.months.map((month) => invoicesApi.exportAll({ month }))),
    expensesApi.export(summary.period.from, summary.period.to),
  ]);
  const documents = months.flatMap((m) => (m.documents ?? []) as unknown as ExportDocument[]);
  const { rows, sales, expenses } = accountantCsvRows(documents, (spent.items ?? []) as unknown as ExportExpense[], expenseCategoryLabel);
  return (await downloadCsv(accountantCsvName(summary.period), rows)) ? { sales, expenses } : null;
}

const LINE_FIELDS = ["Data", "Venda ou despesa", "N.º do documento", "Cliente ou fornecedor e NIF", "Categoria da despesa", "Sem IVA, taxa, IVA e total", "Estado (pago ou por receber)"];

export function AccountantCsvDialog({ summary, onClose }: { summary: AccountingSummary; onClose: () => void }) {
  const [busy, setBusy] = useState(false);
  const empty = summary.sales.documents === 0 && summary.purchases.count === 0;

  const download = async () => {
    setBusy(true);
    try {
      const counts = await buildAccountantCsv(summary);
      if (!counts) return;
      toaster.create({ type: "success", title: "CSV descarregado", description: `${counts.sales} vendas e ${counts.expenses} despesas.` });
      onClose();
    } catch (e) {
      toaster.create({ type: "error", title: "Não foi possível exportar", description: e instanceof Error ? e.message : String(e) });
    } finally {
      setBusy(false);
    }
  };

  return (
    <Dialog.Root open size="md" placement="center" closeOnEscape={!busy} closeOnInteractOutside={!busy} onOpenChange={(e) => !e.open && !busy && onClose()}>
      <DialogContent>
        <Dialog.Header>
          <Dialog.Title>Enviar ao contabilista</Dialog.Title>
        </Dialog.Header>
        <Dialog.Body>
          <Stack gap="4">
            <Text>
              Descarrega um ficheiro com tudo o que o seu contabilista precisa para fechar as contas e preparar a declaração do IVA de{" "}
              <Text as="strong">{summaryTitle(summary)}</Text>. Abre no Excel ou no Google Sheets.
            </Text>
            <Stack gap="1">
              <Text fontWeight="semibold">
                {plural(summary.sales.documents, "venda", "vendas")} (FR e FT por receber)
              </Text>
              <Text fontWeight="semibold">{plural(summary.purchases.count, "despesa registada", "despesas registadas")}</Text>
            </Stack>
            <Box>
              <Text fontSize="sm">Cada linha tem</Text>
              <List.Root fontSize="sm" ps="5">
                {LINE_FIELDS.map((f) => (
                  <List.Item key={f}>{f}</List.Item>
                ))}
              </List.Root>
            </Box>
            <Alert.Root status="info">
              <Alert.Indicator />
              <Alert.Description>
                O Zuvarento não envia nada sozinho: o ficheiro fica nas suas Transferências e é você quem o manda ao contabilista, por email ou WhatsApp. Pró-formas e recibos de FT não entram, para não contar a mesma venda duas vezes; as notas de crédito entram a negativo.
              </Alert.Description>
            </Alert.Root>
            {empty && (
              <Text color="fg.muted" fontSize="sm">
                Este período ainda não tem vendas nem despesas: o ficheiro sai só com os títulos. Mude o período na página, se precisar de outro.
              </Text>
            )}
          </Stack>
        </Dialog.Body>
        <Dialog.Footer>
          <FooterButtons busy={busy} onCancel={onClose} onConfirm={() => void download()}>
            Descarregar ficheiro
          </FooterButtons>
        </Dialog.Footer>
      </DialogContent>
    </Dialog.Root>
  );
}
