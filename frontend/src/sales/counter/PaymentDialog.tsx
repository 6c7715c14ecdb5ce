// Paying a counter sale: one or more payments, change given only from cash. Enter pays only from
// the amount field (and on the main button itself); on any other control it does what that control
// does, so a stray Enter on "Voltar" or on a method never issues a fiscal document.
import { Box, Button, Dialog, Field, Flex, SimpleGrid, Stack, Text, VisuallyHidden } from "@chakra-ui/react";
import { useId, useRef, useState, type KeyboardEvent, type RefObject } from "react";
import { formatKz } from "../../domain/format";
import { POS_PAYMENT_METHODS } from "../../domain/constants";
import { MoneyField } from "../../shell/widgets/NumberField";
import { DialogContent } from "../../shell/widgets/overlays";
import { round2 } from "../../domain/money";
import { CASH } from "../../domain/cash";
import { paymentFigures, splitPayment, type Payment } from "./payment";

export interface PaymentDialogProps {
  total: number;
  offline: boolean;
  onClose: () => void;
  onPay: (payments: Payment[]) => Promise<void>;
}

export function PaymentDialog(props: PaymentDialogProps) {
  const [paying, setPaying] = useState(false);
  const amountBox = useRef<HTMLDivElement>(null);
  return (
    <Dialog.Root
      open
      placement="center"
      initialFocusEl={() => amountBox.current?.querySelector("input") ?? null}
      closeOnEscape={!paying}
      closeOnInteractOutside={!paying}
      onOpenChange={(e) => {
        if (!e.open && !paying) props.onClose();
      }}
    >
      <DialogContent>
        <PaymentBody {...props} paying={paying} setPaying={setPaying} amountBox={amountBox} />
      </DialogContent>
    </Dialog.Root>
  );
}

type BodyProps = PaymentDialogProps & { paying: boolean; setPaying: (v: boolean) => void; amountBox: RefObject<HTMLDivElement | null> };

function PaymentBody({ total, offline, onClose, onPay, paying, setPaying, amountBox }: BodyProps) {
  const [method, setMethod] = useState<string>(CASH);
  const [amount, setAmount] = useState<number | null>(round2(total));
  const [taken, setTaken] = useState<Payment[]>([]);
  const f = paymentFigures(total, taken, method, amount);
  // The request leaves before the busy state is drawn: disabling the focused button restyles the
  // page, which must not hold the sale back. The ref refuses a second press meanwhile.
  const started = useRef(false);
  const pay = async () => {
    if (!f.payable || paying || started.current) return;
    started.current = true;
    const shown = setTimeout(() => setPaying(true), 0);
    try {
      await onPay(f.payments);
    } finally {
      clearTimeout(shown);
      started.current = false;
      setPaying(false);
    }
  };
  const split = () => {
    if (!amount) return;
    const next = splitPayment(taken, method, amount, f.remaining);
    setTaken(next.taken);
    setAmount(next.amount);
    setMethod(next.method);
    // the rest is typed next, in the amount field
    amountBox.current?.querySelector("input")?.focus();
  };
  const payOnEnter = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Enter") return;
    e.preventDefault();
    if (f.payable && !paying && !started.current) void pay();
  };
  return (
    <Box>
      <Dialog.Header>
        <Dialog.Title>{"Pagar " + formatKz(total)}</Dialog.Title>
      </Dialog.Header>
      <Dialog.Body>
        <Stack gap="4">
          <MethodChoice value={method} onChange={setMethod} />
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
          <Field.Root ref={amountBox}>
            <Field.Label>
              {method === CASH ? "Valor entregue (Kz)" : "Valor (Kz)"}
            </Field.Label>
            <MoneyField
              size="lg"
              fontSize="xl"
              value={amount}
              max={1e12}
              onChange={setAmount}
              onKeyDown={payOnEnter}
              // what is typed replaces the amount shown
              onFocus={(e) => {
                const box = e.currentTarget;
                requestAnimationFrame(() => box.select());
              }}
            />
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

/** The four methods as one radio group: one Tab stop, arrow keys move the choice, Enter chooses. */
function MethodChoice({ value, onChange }: { value: string; onChange: (method: string) => void }) {
  const name = useId();
  return (
    <SimpleGrid as="fieldset" columns={2} gap="2" border="0" p="0" m="0" minW="0">
      <VisuallyHidden as="legend">Método de pagamento</VisuallyHidden>
      {POS_PAYMENT_METHODS.map((m) => {
        const chosen = m === value;
        return (
          <Box as="label" key={m} display="block" cursor="pointer">
            <VisuallyHidden asChild>
              <input
                type="radio"
                name={name}
                value={m}
                checked={chosen}
                onChange={() => onChange(m)}
                onKeyDown={(e) => {
                  if (e.key !== "Enter") return;
                  e.preventDefault();
                  onChange(m);
                }}
              />
            </VisuallyHidden>
            <Box
              data-chosen={chosen || undefined}
              display="flex"
              alignItems="center"
              justifyContent="center"
              h="10"
              px="4"
              borderRadius="l2"
              borderWidth="1px"
              fontWeight="medium"
              textAlign="center"
              borderColor={chosen ? "brand.solid" : "brand.border"}
              bg={chosen ? "brand.solid" : "bg.panel"}
              color={chosen ? "brand.contrast" : "brand.fg"}
              _hover={chosen ? undefined : { bg: "brand.subtle" }}
              css={{ "input:focus-visible + &": { outline: "2px solid", outlineColor: "var(--chakra-colors-brand-focus-ring)", outlineOffset: "2px" } }}
            >
              {m}
            </Box>
          </Box>
        );
      })}
    </SimpleGrid>
  );
}
