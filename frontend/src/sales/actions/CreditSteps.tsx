// The contents of the credit-note dialog: the summary of the credited document, the choice of what
// to do and the three issuing steps.
import { Alert, Box, Button, Checkbox, Field, Flex, IconButton, Input, NativeSelect, SimpleGrid, Table, Text, Textarea } from "@chakra-ui/react";
import { Plus, Trash2 } from "lucide-react";
import { useState } from "react";
import { EXEMPTION_OPTIONS, VAT_RATES } from "../../domain/constants";
import { formatKz, formatQty } from "../../domain/format";
import { MoneyField, NumberField } from "../../shell/widgets/NumberField";
import { OptionCards } from "../../shell/widgets/OptionCards";
import { SelectField } from "../../shell/widgets/SelectField";
import { FieldLabel } from "../../shell/widgets/FieldLabel";
import { grossUnitPrice } from "../../domain/vat";
import type { Invoice } from "../../domain/documents";
import { round2 } from "../../domain/money";
import {
  alreadyCredited,
  amountByLines,
  canAddManualItem,
  hasProducts,
  manualAmount,
  manualCode,
  MONEY_TOLERANCE,
  remainingQtyOf,
  remainingTotalOf,
  type CreditForm,
  type ManualItem,
} from "./creditRules";

export function CreditSummaryCard({ doc }: { doc: Invoice }) {
  const credited = (doc.creditedTotal ?? 0) > MONEY_TOLERANCE;
  return (
    <SimpleGrid columns={{ base: 1, md: 3 }} gap="3" p="3" mb="4" bg="bg.subtle" borderRadius="l2" data-testid="credit-summary">
      <Box>
        <Text fontSize="xs" color="fg.muted">
          Documento
        </Text>
        <Text fontFamily="mono">{doc.invoiceNumber}</Text>
        {doc.agtDocumentNo && (
          <Text fontFamily="mono" fontSize="xs" color="fg.muted">
            {doc.agtDocumentNo}
          </Text>
        )}
      </Box>
      <Box>
        <Text fontSize="xs" color="fg.muted">
          Valor total
        </Text>
        <Text className="num">{formatKz(doc.total)}</Text>
        {credited && (
          <Text fontSize="xs" color="fg.muted" className="num">
            Falta creditar {formatKz(remainingTotalOf(doc))}
          </Text>
        )}
      </Box>
      <Box minW="0">
        <Text fontSize="xs" color="fg.muted">
          Cliente
        </Text>
        <Text truncate>{doc.customerName}</Text>
        <Text fontFamily="mono" fontSize="xs" color="fg.muted">
          {doc.customerNif}
        </Text>
      </Box>
    </SimpleGrid>
  );
}

export type IssuingMode = "full" | "lines" | "manual";

export function ChooseStep({ doc, picked, onPick }: { doc: Invoice; picked: IssuingMode | null; onPick: (mode: IssuingMode) => void }) {
  const credited = alreadyCredited(doc);
  const options = [
    ...(credited ? [] : [{ value: "full" as const, label: "Anular factura", hint: "Cancela a factura toda com uma nota de crédito" }]),
    { value: "lines" as const, label: "Rectificar factura", hint: "Retira linhas ou quantidades emitidas por engano" },
    { value: "manual" as const, label: "Nota de crédito manual", hint: "Itens escritos à mão, até ao valor que falta" },
  ];
  return (
    <Box>
      <OptionCards legend="Acção" hideLegend name="nc-mode" value={picked} onChange={onPick} options={options} columns={1} wideFrom="md" wrapLabels />
      {credited && (
        <Text fontSize="sm" color="fg.muted" mt="3">
          Esta factura já tem notas de crédito: já não se anula toda, mas pode rectificar o que falta.
        </Text>
      )}
    </Box>
  );
}

export interface StepProps {
  doc: Invoice;
  form: CreditForm;
  change: (patch: Partial<CreditForm>) => void;
  busy: boolean;
}

const FR_CASH_TEXT =
  "O dinheiro devolvido sai da caixa aberta desta loja: a da própria venda, se ainda estiver aberta, ou a caixa que tem aberta agora. Sem caixa aberta, registe uma sangria quando devolver o dinheiro.";

function CommonFields({ doc, form, change, busy, restock }: StepProps & { restock: boolean }) {
  const full = form.mode === "full";
  return (
    <Flex direction="column" gap="3" mt="4">
      <Field.Root required>
        <FieldLabel required>{full ? "Motivo da anulação" : "Motivo"}</FieldLabel>
        <Textarea
          rows={2}
          maxLength={200}
          disabled={busy}
          value={form.reason}
          placeholder={full ? "Ex.: factura emitida por engano, o cliente desistiu da compra" : "Ex.: produto com defeito, devolução do cliente, erro no preço"}
          onChange={(e) => change({ reason: e.target.value })}
        />
        <Field.HelperText>Fica escrito na nota de crédito.</Field.HelperText>
      </Field.Root>
      {restock && hasProducts(doc) && (
        <Checkbox.Root checked={form.restock} disabled={busy} onCheckedChange={(e) => change({ restock: e.checked === true })}>
          <Checkbox.HiddenInput />
          <Checkbox.Control />
          <Checkbox.Label>Os produtos voltam ao stock</Checkbox.Label>
        </Checkbox.Root>
      )}
      {doc.invoiceType === "FR" && (
        <Text fontSize="sm" color="fg.muted">
          {FR_CASH_TEXT}
        </Text>
      )}
    </Flex>
  );
}

function AmountLine({ amount }: { amount: number }) {
  return (
    <Flex justify="space-between" mt="4" fontWeight="bold">
      <Text>Valor a creditar</Text>
      <Text className="num" data-testid="credit-amount">
        {formatKz(amount)}
      </Text>
    </Flex>
  );
}

export function FullStep(props: StepProps) {
  return (
    <Box>
      <CommonFields {...props} restock />
      <Alert.Root status="error" mt="4">
        <Alert.Indicator />
        <Alert.Content>
          <Alert.Title>Anulação total</Alert.Title>
          <Alert.Description>
            É emitida uma nota de crédito de {formatKz(remainingTotalOf(props.doc))} e a factura fica anulada. Não se pode desfazer.
          </Alert.Description>
        </Alert.Content>
      </Alert.Root>
    </Box>
  );
}

export function LinesStep(props: StepProps) {
  const { doc, form, change, busy } = props;
  const setTaken = (i: number, q: number | null) => change({ taken: { ...form.taken, [i]: q } });
  return (
    <Box>
      <Text fontSize="sm" mb="3">
        Indique o que sai da factura. O valor segue os preços e o desconto do documento original.
      </Text>
      <Box overflowX="auto">
        <Table.Root size="sm">
          <Table.Header>
            <Table.Row>
              <Table.ColumnHeader>Linha</Table.ColumnHeader>
              <Table.ColumnHeader textAlign="right">Falta</Table.ColumnHeader>
              <Table.ColumnHeader>Retirar</Table.ColumnHeader>
            </Table.Row>
          </Table.Header>
          <Table.Body>
            {doc.items.map((line, i) => {
              const left = remainingQtyOf(doc, i);
              return (
                <Table.Row key={i}>
                  <Table.Cell>
                    <Text>{line.description}</Text>
                    <Text fontSize="xs" color="fg.muted" className="num">
                      {formatKz(grossUnitPrice(line))} cada
                    </Text>
                  </Table.Cell>
                  <Table.Cell textAlign="right" className="num">
                    {formatQty(left)}
                  </Table.Cell>
                  <Table.Cell>
                    <Flex gap="1" align="center">
                      <NumberField
                        size="sm"
                        w="7rem"
                        decimals={3}
                        max={Math.max(0, left)}
                        aria-label={"Retirar " + line.description}
                        disabled={busy || left <= 0}
                        value={form.taken[i] ?? null}
                        onChange={(q) => setTaken(i, q)}
                      />
                      <Button size="xs" variant="outline" disabled={busy || left <= 0} onClick={() => setTaken(i, left)}>
                        Tudo
                      </Button>
                    </Flex>
                  </Table.Cell>
                </Table.Row>
              );
            })}
          </Table.Body>
        </Table.Root>
      </Box>
      <CommonFields {...props} restock />
      <AmountLine amount={amountByLines(doc, form.taken)} />
    </Box>
  );
}

interface Draft {
  description: string;
  unitPrice: number | null;
  quantity: number | null;
  iva: string;
}

const EMPTY_DRAFT: Draft = { description: "", unitPrice: null, quantity: 1, iva: "14" };

export function ManualStep(props: StepProps) {
  const { doc, form, change, busy } = props;
  const [draft, setDraft] = useState<Draft>(EMPTY_DRAFT);
  const canAdd = canAddManualItem(draft, form.items.length);
  const add = () => {
    if (!canAdd) return;
    const item: ManualItem = { description: draft.description.trim(), unitPrice: draft.unitPrice ?? 0, quantity: draft.quantity ?? 0, iva: Number(draft.iva) };
    change({ items: [...form.items, item] });
    setDraft(EMPTY_DRAFT);
  };
  const amount = manualAmount(form.items);
  const remaining = remainingTotalOf(doc);
  const exempt = form.items.some((i) => i.iva === 0);
  return (
    <Box>
      <Box p="3" borderWidth="1px" borderRadius="l2">
        <Text fontWeight="bold" mb="2">
          Adicionar item
        </Text>
        <SimpleGrid columns={{ base: 1, md: 4 }} gap="2" alignItems="end">
          <Field.Root>
            <Field.Label>Descrição</Field.Label>
            <Input maxLength={200} placeholder="Nome do item" disabled={busy} value={draft.description} onChange={(e) => setDraft({ ...draft, description: e.target.value })} />
          </Field.Root>
          <Field.Root>
            <Field.Label>Preço sem IVA</Field.Label>
            <MoneyField disabled={busy} value={draft.unitPrice} onChange={(v) => setDraft({ ...draft, unitPrice: v })} />
          </Field.Root>
          <Field.Root>
            <Field.Label>Quantidade</Field.Label>
            <NumberField decimals={3} disabled={busy} value={draft.quantity} onChange={(v) => setDraft({ ...draft, quantity: v })} />
          </Field.Root>
          <Field.Root>
            <Field.Label>IVA</Field.Label>
            <NativeSelect.Root disabled={busy}>
              <NativeSelect.Field value={draft.iva} onChange={(e) => setDraft({ ...draft, iva: e.currentTarget.value })}>
                {VAT_RATES.map((r) => (
                  <option key={r} value={String(r)}>
                    {r}%
                  </option>
                ))}
              </NativeSelect.Field>
              <NativeSelect.Indicator />
            </NativeSelect.Root>
          </Field.Root>
        </SimpleGrid>
        <Button mt="2" size="sm" variant="outline" disabled={busy || !canAdd} onClick={add}>
          <Plus /> Adicionar
        </Button>
      </Box>

      <Text fontWeight="bold" mt="4" mb="2">
        Itens da nota de crédito
      </Text>
      {form.items.length === 0 ? (
        <Text fontSize="sm" color="fg.muted">
          Ainda não há itens. Adicione-os acima.
        </Text>
      ) : (
        <Table.Root size="sm">
          <Table.Header>
            <Table.Row>
              <Table.ColumnHeader>Item</Table.ColumnHeader>
              <Table.ColumnHeader textAlign="right">Qtd.</Table.ColumnHeader>
              <Table.ColumnHeader textAlign="right">Com IVA</Table.ColumnHeader>
              <Table.ColumnHeader />
            </Table.Row>
          </Table.Header>
          <Table.Body>
            {form.items.map((item, i) => (
              <Table.Row key={i}>
                <Table.Cell>
                  <Text>{item.description}</Text>
                  <Text fontSize="xs" color="fg.muted" className="num">
                    {formatKz(item.unitPrice)} sem IVA · IVA {item.iva}%
                  </Text>
                </Table.Cell>
                <Table.Cell textAlign="right" className="num">
                  {formatQty(item.quantity)}
                </Table.Cell>
                <Table.Cell textAlign="right" className="num">
                  {formatKz(round2(item.quantity * grossUnitPrice(item)))}
                </Table.Cell>
                <Table.Cell textAlign="right">
                  <IconButton
                    size="xs"
                    variant="ghost"
                    colorPalette="red"
                    aria-label={"Retirar " + item.description}
                    disabled={busy}
                    onClick={() => change({ items: form.items.filter((_, j) => j !== i) })}
                  >
                    <Trash2 />
                  </IconButton>
                </Table.Cell>
              </Table.Row>
            ))}
          </Table.Body>
        </Table.Root>
      )}

      {exempt && (
        <Field.Root required mt="4">
          <FieldLabel required>Motivo de isenção (itens a 0%)</FieldLabel>
          <SelectField options={EXEMPTION_OPTIONS} value={manualCode(form.code, doc)} disabled={busy} onChange={(code) => change({ code: code || null })} aria-label="Motivo de isenção (itens a 0%)" />
        </Field.Root>
      )}

      <Text fontSize="sm" mt="4">
        Cliente: {doc.customerName} · NIF {doc.customerNif}. A nota de crédito sai sempre para o cliente da factura original.
      </Text>
      <CommonFields {...props} restock={false} />
      <AmountLine amount={amount} />
      {amount > remaining + MONEY_TOLERANCE && (
        <Text color="fg.error" fontSize="sm" textAlign="right">
          Passa o que falta creditar nesta factura ({formatKz(remaining)}).
        </Text>
      )}
      <Alert.Root status="info" mt="4">
        <Alert.Indicator />
        <Alert.Title>
          É emitida uma nota de crédito com estes itens, associada à factura {doc.agtDocumentNo || doc.invoiceNumber}. Não se pode desfazer.
        </Alert.Title>
      </Alert.Root>
    </Box>
  );
}
