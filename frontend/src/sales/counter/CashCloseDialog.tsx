// Closing the till with a blind count: what was counted first, what was expected only after.
import { Button, Dialog, Field, Stack, Text } from "@chakra-ui/react";
import { useState } from "react";
import { cashApi } from "../../core/api/endpoints";
import type { Tenant } from "../../core/session/types";
import { printLayout } from "../../print/printLayout";
import { printFileName } from "../../print/printText";
import { formatKz } from "../../domain/format";
import { MoneyField } from "../../shell/widgets/NumberField";
import { DialogContent } from "../../shell/widgets/overlays";
import { toaster } from "../../shell/widgets/toaster";
import { countedMethods, resultMethods, type Amounts, type CashSession } from "../../domain/cash";
import { failureText } from "./cash";
import { cashClosingHtml } from "./cashClosingHtml";
import { FormFooter } from "./CashForms";
import { CASH } from "../../domain/cash";

export interface CashCloseDialogProps {
  session: CashSession;
  company: Tenant | null;
  onClose: () => void;
  onClosed: () => void;
}

export function CashCloseDialog({ session, company, onClose, onClosed }: CashCloseDialogProps) {
  const [counted, setCounted] = useState<Record<string, number | null>>({});
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<CashSession | null>(null);
  const close = async () => {
    const declared: Amounts = {};
    for (const [method, amount] of Object.entries(counted)) if (amount !== null) declared[method] = amount;
    setBusy(true);
    try {
      const answer = await cashApi.close(session.id, { declared });
      setResult(answer.session as unknown as CashSession);
    } catch (error) {
      toaster.create({ type: "error", title: failureText(error, "Não foi possível fechar.") });
    } finally {
      setBusy(false);
    }
  };
  const dismiss = () => {
    if (busy) return;
    if (result) onClosed();
    else onClose();
  };
  return (
    <Dialog.Root open placement="center" closeOnEscape={!busy} closeOnInteractOutside={!busy} onOpenChange={(e) => !e.open && dismiss()}>
      <DialogContent>
        {result ? (
          <>
            <Dialog.Header>
              <Dialog.Title>Caixa fechada</Dialog.Title>
            </Dialog.Header>
            <Dialog.Body>
              <Stack gap="2" data-testid="closing-result" role="status">
                {resultMethods(result).map((method) => {
                  const difference = result.difference?.[method] ?? 0;
                  return (
                    <Text key={method}>
                      {method} {"esperado " + formatKz(result.expected?.[method] ?? 0)}
                      {" · contado " + formatKz(result.declared?.[method] ?? 0)}
                      {" · "}
                      <Text as="b" color={difference === 0 ? "green.fg" : "red.fg"}>
                        {formatKz(difference)}
                      </Text>
                    </Text>
                  );
                })}
                {result._pending && (
                  <Text fontSize="sm" color="fg.muted">
                    Os valores finais confirmam-se quando sincronizar.
                  </Text>
                )}
              </Stack>
            </Dialog.Body>
            <Dialog.Footer>
              <Button
                variant="outline"
                onClick={() =>
                  printLayout(cashClosingHtml(result, company), printFileName(result.closedAt, "Fecho de caixa", result.name ?? undefined), "80mm")
                }
              >
                Imprimir fecho
              </Button>
              {/* the count's submit button is gone: the focus goes to the way out, never to the page */}
              <Button colorPalette="brand" autoFocus onClick={onClosed}>
                Concluir
              </Button>
            </Dialog.Footer>
          </>
        ) : (
          <form
            onSubmit={(e) => {
              e.preventDefault();
              void close();
            }}
          >
            <Dialog.Header>
              <Dialog.Title>Fechar a caixa</Dialog.Title>
            </Dialog.Header>
            <Dialog.Body>
              <Stack gap="3">
                <Text color="fg.muted">Conte o que tem e escreva os valores. Só depois vê o que era esperado e a diferença.</Text>
                {countedMethods(session).map((method, i) => (
                  <Field.Root key={method}>
                    <Field.Label>
                      {method === CASH ? "Dinheiro na gaveta (com o fundo)" : method}
                    </Field.Label>
                    <MoneyField
                      autoFocus={i === 0}
                      value={counted[method] ?? null}
                      max={1e12}
                      onChange={(v) => setCounted((c) => ({ ...c, [method]: v }))}
                    />
                  </Field.Root>
                ))}
              </Stack>
            </Dialog.Body>
            <FormFooter busy={busy} onCancel={onClose} submit="Fechar caixa" danger />
          </form>
        )}
      </DialogContent>
    </Dialog.Root>
  );
}
