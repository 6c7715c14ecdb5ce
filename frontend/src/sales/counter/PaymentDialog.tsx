// Paying a counter sale: one or more payments, change given only from cash.
import { Box, Button, Dialog, Field, Flex, SimpleGrid, Stack, Text } from "@chakra-ui/react";
import { useState } from "react";
import { formatKz } from "../../shell/format/format";
import { POS_PAYMENT_METHODS } from "../../shell/format/constants";
import { MoneyField } from "../../shell/widgets/NumberField";
import { DialogContent } from "../../shell/widgets/overlays";
import { round2 } from "../money";
import { CASH, paymentFigures, splitPayment, type Payment } from "./payment";

export interface PaymentDialogProps {
  total: number;
  offline: boolean;
  onClose: () => void;
  onPay: (payments: Payment[]) => Promise<void>;
}

export function PaymentDialog(props: PaymentDialogProps) {
  const [paying, setPaying] = useState(false);
  return (
    <Dialog.Root
      open
      placement="center"
      closeOnEscape={!paying}
      closeOnInteractOutside={!paying}
      onOpenChange={(e) => {
        if (!e.open && !paying) props.onClose();
      }}
    >
      <DialogContent>
        <PaymentBody {...props} paying={paying} setPaying={setPaying} />
      </DialogContent>
    </Dialog.Root>
  );
}

function PaymentBody({ total, offline, onClose, onPay, paying, setPaying }: PaymentDialogProps & { paying: boolean; setPaying: (v: boolean) => void }) {
  const [method, setMethod] = useState<string>(CASH);
  const [amount, setAmount] = useState<number | null>(round2(total));
  const [taken, setTaken] = useState<Payment[]>([]);
  const f = paymentFigures(total, taken, method, amount);
  const pay = async () => {
    if (!f.payable || paying) return;
    setPaying(true);
    try {
      await onPay(f.payments);
    } finally {
      setPaying(false);
    }
  };
  const split = () => {
    if (!amount) return;
    const next = splitPayment(taken, method, amount, f.remaining);
    setTaken(next.taken);
    setAmount(next.amount);
    setMethod(next.method);
  };
  return (
    <Box
      onKeyDown={(e) => {
        if (e.key === "Enter" && f.payable && !paying) {
          e.preventDefault();
          void pay();
        }
      }}
    >
      <Dialog.Header>
        <Dialog.Title>{"Pagar " + formatKz(total)}</Dialog.Title>
      </Dialog.Header>
      <Dialog.Body>
        <Stack gap="4">
          <SimpleGrid columns={2} gap="2" role="radiogroup" aria-label="Método de pagamento">
            {POS_PAYMENT_METHODS.map((m) => (
              <Button key={m} role="radio" aria-checked={m === method} variant={m === method ? "solid" : "outline"} colorPalette="brand" onClick={() => setMethod(m)}>
                {m}
              </Button>
            ))}
          </SimpleGrid>
          {taken.length > 0 && (
            <Stack gap="1" data-testid="payments-taken">
              {taken.map((p, i) => (
                <Flex key={i} justify="space-between">
                  <Text>{p.method}</Text>
                  <Text className="num">{formatKz(p.amount)}</Text>
                </Flex>
              ))}
              <Flex justify="space-between" fontWeight="semibold">
                <Text>Falta</Text>
                <Text className="num">{formatKz(Math.max(f.remaining, 0))}</Text>
              </Flex>
            </Stack>
          )}
          <Field.Root>
            <Field.Label>
              {method === CASH ? "Valor entregue (Kz)" : "Valor (Kz)"}
            </Field.Label>
            <MoneyField size="lg" fontSize="xl" autoFocus value={amount} max={1e12} onChange={setAmount} />
          </Field.Root>
          <Button variant="outline" disabled={!amount || amount >= f.remaining} onClick={split}>
            Pagar o resto com outro método
          </Button>
          {f.change > 0 && (
            <Text fontSize="lg" fontWeight="bold" color="green.fg">
              {"Troco " + formatKz(f.change)}
            </Text>
          )}
          {f.problem && (
            <Text color="fg.error" role="alert">
              {f.problem}
            </Text>
          )}
        </Stack>
      </Dialog.Body>
      <Dialog.Footer>
        <Button variant="outline" disabled={paying} onClick={onClose}>
          Voltar
        </Button>
        <Button colorPalette="brand" disabled={!f.payable} loading={paying} onClick={() => void pay()}>
          {offline ? "Guardar venda (sem internet)" : "Emitir e imprimir"}
        </Button>
      </Dialog.Footer>
    </Box>
  );
}
