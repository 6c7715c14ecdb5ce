// Opening the till with its float, and the movements of cash in and out of an open one.
import { Button, Dialog, Field, Input, Stack, Text } from "@chakra-ui/react";
import { useState } from "react";
import { cashApi } from "../../core/api/endpoints";
import { MoneyField } from "../../shell/widgets/NumberField";
import { Card } from "../../shell/widgets/display";
import { DialogContent } from "../../shell/widgets/overlays";
import { toaster } from "../../shell/widgets/toaster";
import { sangriaProblem, type CashSession, type Movement } from "../../domain/cash";
import { failureText, movementProblem } from "./cash";

export function CashOpenForm({ postoId, onOpened }: { postoId: string | null; onOpened: (session: CashSession) => void }) {
  const [float, setFloat] = useState<number | null>(0);
  const [busy, setBusy] = useState(false);
  const open = async () => {
    setBusy(true);
    try {
      const body: Record<string, unknown> = { openingFloat: float ?? 0 };
      if (postoId) body.postoId = postoId;
      const answer = await cashApi.open(body);
      onOpened(answer.session as unknown as CashSession);
    } catch (error) {
      toaster.create({ type: "error", title: failureText(error, "Não foi possível abrir a caixa.") });
    } finally {
      setBusy(false);
    }
  };
  return (
    <Card p="6" maxW="28rem" mx="auto" mt="8">
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void open();
        }}
      >
        <Stack gap="4">
          <Text as="h2" fontSize="xl" fontWeight="bold">
            Abrir a caixa
          </Text>
          <Text color="fg.muted">Indique o dinheiro que está na gaveta para trocos (fundo de maneio). No fecho, conta-se o que lá estiver.</Text>
          <Field.Root>
            <Field.Label>
              Fundo de maneio (Kz)
            </Field.Label>
            <MoneyField size="lg" autoFocus value={float} max={1e9} onChange={setFloat} />
          </Field.Root>
          <Button type="submit" colorPalette="brand" size="lg" loading={busy}>
            Abrir caixa
          </Button>
        </Stack>
      </form>
    </Card>
  );
}

export interface CashMovementDialogProps {
  session: CashSession;
  type: Movement;
  onClose: () => void;
  onDone: (session: Partial<CashSession>) => void;
}

export function CashMovementDialog({ session, type, onClose, onDone }: CashMovementDialogProps) {
  const [amount, setAmount] = useState<number | null>(null);
  const [reason, setReason] = useState("");
  const [busy, setBusy] = useState(false);
  const save = async () => {
    const problem = movementProblem(amount, reason) ?? (type === "sangria" && amount ? sangriaProblem(session, amount) : null);
    if (problem) {
      toaster.create({ type: "error", title: problem });
      return;
    }
    setBusy(true);
    try {
      const answer = await cashApi.movement(session.id, { type, amount: amount ?? 0, reason: reason.trim() });
      onDone(answer.session as unknown as Partial<CashSession>);
    } catch (error) {
      toaster.create({ type: "error", title: failureText(error, "Não foi possível registar.") });
      setBusy(false);
    }
  };
  const sangria = type === "sangria";
  return (
    <Dialog.Root open placement="center" closeOnEscape={!busy} closeOnInteractOutside={!busy} onOpenChange={(e) => !e.open && !busy && onClose()}>
      <DialogContent>
        <form
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          <Dialog.Header>
            <Dialog.Title>{sangria ? "Sangria (saída de dinheiro)" : "Entrada de dinheiro"}</Dialog.Title>
          </Dialog.Header>
          <Dialog.Body>
            <Stack gap="3">
              <Field.Root>
                <Field.Label>
                  Valor (Kz)
                </Field.Label>
                <MoneyField autoFocus value={amount} max={1e9} onChange={setAmount} />
              </Field.Root>
              <Field.Root>
                <Field.Label>
                  Motivo
                </Field.Label>
                <Input
                  maxLength={200}
                  placeholder={sangria ? "Ex.: depósito no banco" : "Ex.: reforço de trocos"}
                  value={reason}
                  onChange={(e) => setReason(e.target.value)}
                />
              </Field.Root>
            </Stack>
          </Dialog.Body>
          <FormFooter busy={busy} onCancel={onClose} submit="Registar" />
        </form>
      </DialogContent>
    </Dialog.Root>
  );
}

/** "Cancelar", disabled while the request runs, and the form's submit button. */
export function FormFooter({ busy, onCancel, submit, danger }: { busy: boolean; onCancel: () => void; submit: string; danger?: boolean }) {
  return (
    <Dialog.Footer>
      <Button variant="outline" disabled={busy} onClick={onCancel}>
        Cancelar
      </Button>
      <Button type="submit" colorPalette={danger ? "red" : "brand"} loading={busy}>
        {submit}
      </Button>
    </Dialog.Footer>
  );
}
