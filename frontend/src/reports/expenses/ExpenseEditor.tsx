// The expense editor: the fields with the base/VAT split, and the supplier's receipt, sent after the
// expense is saved. The expense saved once stays the editor's, so a retry updates it.
import { Box, Button, chakra, Dialog, Field, Flex, Grid, Image, Input, Link, Stack, Text, Textarea } from "@chakra-ui/react";
import { FileText, ReceiptText } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type ChangeEvent } from "react";
import { expensesApi } from "../../core/api/endpoints";
import { isOnline } from "../../core/network";
import { useOnline } from "../../core/useOnline";
import { normalizeNif } from "../../domain/taxpayer";
import { openExternal } from "../../shell/bridge";
import { POS_PAYMENT_METHODS } from "../../domain/constants";
import { formatKz } from "../../domain/format";
import { NEEDS_INTERNET } from "../../shell/widgets/hooks";
import { MoneyField } from "../../shell/widgets/NumberField";
import { DialogContent, FooterButtons } from "../../shell/widgets/overlays";
import { SelectField } from "../../shell/widgets/SelectField";
import { toaster } from "../../shell/widgets/toaster";
import {
  expenseBody,
  expenseCategories,
  expenseForm,
  expenseProblem,
  MAX_EXPENSE_TOTAL,
  RECEIPT_TYPES,
  receiptProblem,
  splitGrossVat,
  todayLuanda,
  type Expense,
  type ExpenseForm,
} from "./expenses";

export const EXPENSE_SAVE_FAILED = "Não foi possível guardar a despesa.";

const VAT_OPTIONS = [
  { value: "14", label: "14%" },
  { value: "7", label: "7%" },
  { value: "5", label: "5%" },
  { value: "0", label: "0% (sem IVA ou isento)" },
];
const NO_METHOD = "none";
const METHOD_OPTIONS = [{ value: NO_METHOD, label: "Não indicar" }, ...POS_PAYMENT_METHODS.map((m) => ({ value: m, label: m }))];
const CATEGORY_OPTIONS = expenseCategories.map((c) => ({ value: c.key, label: c.label }));

const messageOf = (e: unknown) => (e instanceof Error ? e.message : typeof e === "string" ? e : "");

export interface ExpenseEditorProps {
  expense: Expense | null;
  onClose: () => void;
  onSaved: () => void;
}

export function ExpenseEditor({ expense, onClose, onSaved }: ExpenseEditorProps) {
  const online = useOnline();
  const today = todayLuanda();
  const [saved, setSaved] = useState<Expense | null>(expense);
  const [form, setForm] = useState<ExpenseForm>(() => expenseForm(expense, today));
  const [file, setFile] = useState<File | null>(null);
  const [removing, setRemoving] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const chooser = useRef<HTMLInputElement>(null);
  const dateField = useRef<HTMLInputElement>(null);

  const preview = useMemo(() => (file && file.type.startsWith("image/") ? URL.createObjectURL(file) : null), [file]);
  useEffect(() => () => {
    if (preview) URL.revokeObjectURL(preview);
  }, [preview]);

  const set = <K extends keyof ExpenseForm>(key: K, value: ExpenseForm[K]) => setForm((f) => ({ ...f, [key]: value }));
  const stored = removing ? null : (saved?.attachment ?? null);
  const hasFile = file !== null || stored !== null;
  const split = form.total ? splitGrossVat(form.total, form.iva) : null;

  const choose = (e: ChangeEvent<HTMLInputElement>) => {
    const chosen = e.target.files?.[0];
    // Reset, so choosing the same file again still reports a change.
    e.target.value = "";
    if (!chosen) return;
    const problem = receiptProblem(chosen);
    if (problem) {
      setError(problem);
      return;
    }
    setError(null);
    setRemoving(false);
    setFile(chosen);
  };

  const remove = () => {
    setFile(null);
    if (saved?.attachment) setRemoving(true);
  };

  const save = async () => {
    if (busy) return;
    const problem = expenseProblem(form, todayLuanda());
    if (problem) {
      setError(problem);
      return;
    }
    setError(null);
    setBusy(true);
    try {
      const body = expenseBody(form);
      let current = (saved ? await expensesApi.update(saved.id, body, saved.updatedAt ?? null) : await expensesApi.create(body)).item as unknown as Expense;
      setSaved(current);
      if ((file || removing) && !isOnline()) {
        toaster.create({ type: "warning", title: NEEDS_INTERNET, description: "A despesa ficou registada. O recibo precisa de internet." });
      } else {
        if (removing && !file && current.attachment) {
          current = ((await expensesApi.removeAttachment(current.id)) as { item: Expense }).item ?? current;
          setSaved(current);
          setRemoving(false);
        }
        if (file) {
          current = ((await expensesApi.uploadAttachment(current.id, file)) as { item: Expense }).item ?? current;
          setSaved(current);
          setFile(null);
        }
      }
      toaster.create({ type: "success", title: expense ? "Despesa actualizada" : "Despesa registada" });
      onSaved();
    } catch (e) {
      setError(messageOf(e) || EXPENSE_SAVE_FAILED);
    } finally {
      setBusy(false);
    }
  };

  const removeOnlyDropsNew = file !== null && !saved?.attachment;
  const offlineTitle = online ? undefined : NEEDS_INTERNET;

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

              <Box>
                <Text fontWeight="semibold" fontSize="sm" mb="2">
                  Recibo ou factura do fornecedor
                </Text>
                <Flex gap="3" align="center">
                  <Flex
                    w="16"
                    h="16"
                    flexShrink={0}
                    align="center"
                    justify="center"
                    borderWidth="2px"
                    borderStyle={hasFile ? "solid" : "dashed"}
                    borderColor="border.emphasized"
                    borderRadius="l2"
                    overflow="hidden"
                    color="fg.muted"
                  >
                    {preview ? (
                      <Image src={preview} alt="Recibo escolhido" objectFit="cover" w="full" h="full" />
                    ) : !file && stored && stored.contentType.startsWith("image/") ? (
                      <Image src={stored.url} alt="Recibo guardado" objectFit="cover" w="full" h="full" />
                    ) : hasFile ? (
                      <FileText />
                    ) : (
                      <ReceiptText />
                    )}
                  </Flex>
                  <Stack gap="1" minW="0" flex="1">
                    {file ? (
                      <Text truncate fontSize="sm">
                        {file.name}
                      </Text>
                    ) : stored ? (
                      <Link
                        fontSize="sm"
                        href={stored.url}
                        onClick={(e) => {
                          e.preventDefault();
                          void openExternal(stored.url);
                        }}
                      >
                        {stored.name}
                      </Link>
                    ) : (
                      <Text fontSize="sm" color="fg.muted">
                        Sem recibo
                      </Text>
                    )}
                    <Flex gap="2">
                      <Button size="xs" variant="outline" disabled={!online || busy} title={offlineTitle} onClick={() => chooser.current?.click()}>
                        {hasFile ? "Trocar" : "Carregar"}
                      </Button>
                      {hasFile && (
                        <Button size="xs" variant="ghost" colorPalette="red" disabled={busy || (!online && !removeOnlyDropsNew)} title={online || removeOnlyDropsNew ? undefined : NEEDS_INTERNET} onClick={remove}>
                          Remover
                        </Button>
                      )}
                    </Flex>
                    <Text fontSize="xs" color="fg.muted">
                      Foto ou PDF, até 5 MB
                    </Text>
                  </Stack>
                  <input ref={chooser} type="file" hidden aria-label="Ficheiro do recibo" accept={RECEIPT_TYPES.join(",")} onChange={choose} />
                </Flex>
              </Box>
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
