// "Acertar": the real quantity counted, applied as the difference from what was shown when opened.
import { Dialog, Field, Input, Portal, Stack, Text } from "@chakra-ui/react";
import { useState } from "react";
import { stockApi } from "../../core/api";
import { formatQty } from "../../domain/format";
import { FieldLabel } from "../../shell/widgets/FieldLabel";
import { QuantityField } from "../../shell/widgets/NumberField";
import { FooterButtons } from "../../shell/widgets/overlays";
import { toaster } from "../../shell/widgets/toaster";
import { errorMessage } from "../framework/catalogTexts";
import { adjustBody, adjustProblem, type StockLevel } from "./stock";

export function AdjustStockDialog({ level, onClose, onDone }: { level: StockLevel; onClose: () => void; onDone: () => void }) {
  const [qty, setQty] = useState<number | null>(level.qty);
  const [reason, setReason] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const submit = async () => {
    const problem = adjustProblem(qty, reason);
    if (problem) return setError(problem);
    setBusy(true);
    setError(null);
    try {
      await stockApi.adjust(adjustBody(level, qty as number, reason));
      toaster.create({ type: "success", title: "Stock acertado" });
      onDone();
      onClose();
    } catch (e) {
      setError(errorMessage(e) || "Não foi possível acertar.");
    } finally {
      setBusy(false);
    }
  };

  return (
    <Dialog.Root open placement="center" closeOnEscape={!busy} closeOnInteractOutside={!busy} onOpenChange={(e) => !e.open && !busy && onClose()}>
      <Portal>
        <Dialog.Backdrop />
        <Dialog.Positioner>
          <Dialog.Content>
            <form onSubmit={(e) => (e.preventDefault(), void submit())}>
              <Dialog.Header>
                <Dialog.Title>Acertar {level.productName}</Dialog.Title>
              </Dialog.Header>
              <Dialog.Body>
                <Stack gap="4">
                  <Text fontSize="sm" color="fg.muted">
                    Hoje: {formatQty(level.qty)} {level.unit ?? ""}. Escreva a quantidade que existe de facto; a diferença fica registada com o motivo.
                  </Text>
                  <Field.Root>
                    <FieldLabel required>Quantidade real</FieldLabel>
                    <QuantityField aria-label="Quantidade real" value={qty} max={1_000_000_000} onChange={setQty} />
                  </Field.Root>
                  <Field.Root>
                    <FieldLabel required>Motivo</FieldLabel>
                    <Input aria-label="Motivo" value={reason} maxLength={200} placeholder="Ex.: embalagens partidas" onChange={(e) => setReason(e.target.value)} />
                  </Field.Root>
                  {error && (
                    <Text role="alert" color="fg.error" fontSize="sm">
                      {error}
                    </Text>
                  )}
                </Stack>
              </Dialog.Body>
              <Dialog.Footer>
                <FooterButtons busy={busy} onCancel={onClose}>
                  Acertar
                </FooterButtons>
              </Dialog.Footer>
            </form>
          </Dialog.Content>
        </Dialog.Positioner>
      </Portal>
    </Dialog.Root>
  );
}
