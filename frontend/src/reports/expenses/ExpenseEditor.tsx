// The expense editor: the fields with the base/VAT split, and the supplier's receipt, sent after the
// expense is saved (the state and the save are `useExpenseEditor`'s).
import { Box, chakra, Dialog, Field, Flex, Grid, Input, Stack, Text, Textarea } from "@chakra-ui/react";
import { useRef } from "react";
import { POS_PAYMENT_METHODS } from "../../domain/constants";
import { formatKz } from "../../domain/format";
import { normalizeNif } from "../../domain/taxpayer";
import { MoneyField } from "../../shell/widgets/NumberField";
import { DialogContent, FooterButtons } from "../../shell/widgets/overlays";
import { SelectField } from "../../shell/widgets/SelectField";
import { ExpenseReceiptField } from "./ExpenseReceiptField";
import { expenseCategories, MAX_EXPENSE_TOTAL, todayLuanda, type Expense } from "./expenses";
import { useExpenseEditor } from "./useExpenseEditor";

const VAT_OPTIONS = [
  { value: "14", label: "14%" },
  { value: "7", label: "7%" },
  { value: "5", label: "5%" },
  { value: "0", label: "0% (sem IVA ou isento)" },
];
const NO_METHOD = "none";
const METHOD_OPTIONS = [{ value: NO_METHOD, label: "Não indicar" }, ...POS_PAYMENT_METHODS.map((m) => ({ value: m, label: m }))];
const CATEGORY_OPTIONS = expenseCategories.map((c) => ({ value: c.key, label: c.label }));

export interface ExpenseEditorProps {
  expense: Expense | null;
  onClose: () => void;
  onSaved: () => void;
}

export function ExpenseEditor({ expense, onClose, onSaved }: ExpenseEditorProps) {
  const today = todayLuanda();
  const editor = useExpenseEditor(expense, onSaved);
  const { form, set, split, busy, error, save } = editor;
  const dateField = useRef<HTMLInputElement>(null);

  return (
    <Dialog.Root
      open
      size="md"
      placement="center"
      scrollBehavior="inside"
      initialFocusEl={() => dateField.current}
      closeOnEscape={!busy}
      closeOnInteractOutside={!busy}
      onOpenChange={(e) => !e.open && !busy && onClose()}
    >
      <DialogContent>
        <chakra.form
          display="contents"
          noValidate
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          <Dialog.Header>
            <Dialog.Title>{expense ? "Editar despesa" : "Registar despesa"}</Dialog.Title>
          </Dialog.Header>
          <Dialog.Body>
            <Stack gap="3">
              <Grid templateColumns={{ base: "1fr", sm: "1fr 1fr" }} gap="3">
                <Field.Root required>
                  <Field.Label>
                    Data <Field.RequiredIndicator />
                  </Field.Label>
                  <Input ref={dateField} type="date" max={today} value={form.date} onChange={(e) => set("date", e.target.value)} />
                </Field.Root>
                <Field.Root required>
                  <Field.Label>
                    Categoria <Field.RequiredIndicator />
                  </Field.Label>
                  <SelectField aria-label="Categoria" searchable={false} placeholder="Escolha…" value={form.category} onChange={(v) => set("category", v)} options={CATEGORY_OPTIONS} />
                </Field.Root>
              </Grid>
              <Field.Root required>
                <Field.Label>
                  Fornecedor <Field.RequiredIndicator />
                </Field.Label>
                <Input maxLength={160} placeholder="Ex.: ENDE, Unitel, Grossista Kwanza" value={form.supplierName} onChange={(e) => set("supplierName", e.target.value)} />
              </Field.Root>
              <Grid templateColumns={{ base: "1fr", sm: "1fr 1fr" }} gap="3">
                <Field.Root>
                  <Field.Label>
                    NIF do fornecedor{" "}
                    <Text as="span" color="fg.muted" fontWeight="normal">
                      Opcional
                    </Text>
                  </Field.Label>
                  <Input fontFamily="mono" placeholder="5000000000" value={form.supplierNif} onChange={(e) => set("supplierNif", normalizeNif(e.target.value))} />
                </Field.Root>
                <Field.Root>
                  <Field.Label>
                    N.º da factura{" "}
                    <Text as="span" color="fg.muted" fontWeight="normal">
                      Opcional
                    </Text>
                  </Field.Label>
                  <Input maxLength={60} placeholder="FT 2026/123" value={form.documentNumber} onChange={(e) => set("documentNumber", e.target.value)} />
                </Field.Root>
              </Grid>
              <Grid templateColumns={{ base: "1fr", sm: "1fr 1fr" }} gap="3">
                <Field.Root required>
                  <Field.Label>
                    Valor pago (com IVA) <Field.RequiredIndicator />
                  </Field.Label>
                  <MoneyField max={MAX_EXPENSE_TOTAL} value={form.total} onChange={(v) => set("total", v)} />
                </Field.Root>
                <Field.Root>
                  <Field.Label>IVA na factura</Field.Label>
                  <SelectField aria-label="IVA na factura" searchable={false} value={String(form.iva)} onChange={(v) => set("iva", Number(v))} options={VAT_OPTIONS} />
                </Field.Root>
              </Grid>
              {split && (
                <Flex gap="6" bg="bg.subtle" borderRadius="l2" p="3" className="num" fontSize="sm">
                  <Box>
                    <Text color="fg.muted">Sem IVA</Text>
                    <Text fontWeight="semibold">{formatKz(split.base)}</Text>
                  </Box>
                  <Box>
                    <Text color="fg.muted">IVA pago</Text>
                    <Text fontWeight="semibold">{formatKz(split.ivaAmount)}</Text>
                  </Box>
                </Flex>
              )}
              <Field.Root>
                <Field.Label>Método de pagamento</Field.Label>
                <SelectField
                  aria-label="Método de pagamento"
                  searchable={false}
                  value={form.paymentMethod || NO_METHOD}
                  onChange={(v) => set("paymentMethod", v === NO_METHOD ? "" : v)}
                  options={METHOD_OPTIONS}
                />
              </Field.Root>
              <Field.Root>
                <Field.Label>
                  Descrição{" "}
                  <Text as="span" color="fg.muted" fontWeight="normal">
                    Opcional: o que comprou ou para quê
                  </Text>
                </Field.Label>
                <Textarea maxLength={300} rows={2} value={form.description} onChange={(e) => set("description", e.target.value)} />
              </Field.Root>

              <ExpenseReceiptField editor={editor} />
              {error && (
                <Text role="alert" color="fg.error" bg="red.subtle" borderRadius="l2" p="3">
                  {error}
                </Text>
              )}
            </Stack>
          </Dialog.Body>
          <Dialog.Footer>
            <FooterButtons busy={busy} onCancel={onClose}>
              Guardar
            </FooterButtons>
          </Dialog.Footer>
        </chakra.form>
      </DialogContent>
    </Dialog.Root>
  );
}
