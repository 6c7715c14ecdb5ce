// The pieces of the purchase editor: the fields above the lines, the lines with their product search,
// and the totals (the state and the save are `usePurchaseEditor`'s).
import { Box, Button, Field, Flex, Grid, IconButton, Input, Stack, Text } from "@chakra-ui/react";
import { PackageSearch, Plus, Trash2 } from "lucide-react";
import { POS_PAYMENT_METHODS, VAT_RATES } from "../../domain/constants";
import { formatKz } from "../../domain/format";
import type { Product } from "../../domain/product";
import { MoneyField, QuantityField } from "../../shell/widgets/NumberField";
import { SelectField } from "../../shell/widgets/SelectField";
import { Suggest } from "../../shell/widgets/Suggest";
import type { purchaseTotals } from "./purchases";
import { searchProducts, type PurchaseEditorState } from "./usePurchaseEditor";

export function PurchaseFieldsGrid({ editor }: { editor: PurchaseEditorState }) {
  const { fields, set, today, warehouses, warehouseId, options, loadingSuppliers, supplierHelp, supplierError } = editor;
  return (
    <Grid templateColumns={{ base: "1fr", md: "1fr 1fr" }} gap="3">
      <Field.Root required>
        <Field.Label>
          Fornecedor <Field.RequiredIndicator />
        </Field.Label>
        <SelectField
          aria-label="Fornecedor"
          searchable={false}
          value={fields.supplierId}
          onChange={(v) => set("supplierId", v)}
          options={options}
          disabled={loadingSuppliers && options.length === 0}
          placeholder={loadingSuppliers ? "A carregar…" : "Escolha o fornecedor"}
        />
        <Field.HelperText color={supplierError ? "fg.error" : undefined}>{supplierHelp}</Field.HelperText>
      </Field.Root>
      <Field.Root required>
        <Field.Label>
          Entra no armazém <Field.RequiredIndicator />
        </Field.Label>
        <SelectField aria-label="Entra no armazém" value={warehouseId} onChange={(v) => set("warehouse", v)} options={warehouses.map((w) => ({ value: w.id, label: w.name }))} />
      </Field.Root>
      <Field.Root>
        <Field.Label>N.º da factura do fornecedor</Field.Label>
        <Input fontFamily="mono" maxLength={60} value={fields.documentNumber} onChange={(e) => set("documentNumber", e.target.value)} />
      </Field.Root>
      <Field.Root required>
        <Field.Label>
          Data <Field.RequiredIndicator />
        </Field.Label>
        <Input type="date" max={today} value={fields.date} onChange={(e) => set("date", e.target.value)} />
      </Field.Root>
      <Field.Root>
        <Field.Label>Pago por</Field.Label>
        <SelectField aria-label="Pago por" clearable value={fields.paymentMethod} onChange={(v) => set("paymentMethod", v)} options={POS_PAYMENT_METHODS.map((m) => ({ value: m, label: m }))} />
      </Field.Root>
    </Grid>
  );
}

export function PurchaseLines({ editor }: { editor: PurchaseEditorState }) {
  const { lines, setLine, pick, removeLine, addLine, full, setPicking } = editor;
  return (
    <Box>
      <Text fontWeight="semibold" mb="2">
        Linhas (custo sem IVA)
      </Text>
      <Stack gap="2">
        {lines.map((l, i) => (
          <Grid key={l.key} templateColumns="minmax(12rem, 1fr) 8rem 11rem 7rem auto" gap="2" alignItems="end">
            <Field.Root>
              {i === 0 && <Field.Label>Produto ou descrição</Field.Label>}
              <Suggest<Product>
                aria-label="Produto ou descrição"
                placeholder="Produto do catálogo ou outra despesa"
                maxLength={200}
                value={l.description}
                onChange={(v) => setLine(l.key, { description: v, productId: null })}
                search={searchProducts}
                getLabel={(p) => p.name}
                getHint={(p) => [p.code, typeof p.cost === "number" ? "custo " + formatKz(p.cost) : ""].filter(Boolean).join(" · ")}
                onPick={(p) => pick(l.key, p)}
              />
            </Field.Root>
            <Field.Root>
              {i === 0 && <Field.Label>Qtd</Field.Label>}
              <QuantityField aria-label="Qtd" max={1_000_000_000} value={l.quantity} onChange={(v) => setLine(l.key, { quantity: v })} />
            </Field.Root>
            <Field.Root>
              {i === 0 && <Field.Label>Custo (Kz)</Field.Label>}
              <MoneyField aria-label="Custo (Kz)" max={1_000_000_000_000} value={l.unitCost} onChange={(v) => setLine(l.key, { unitCost: v })} />
            </Field.Root>
            <Field.Root>
              {i === 0 && <Field.Label>IVA</Field.Label>}
              <SelectField aria-label="IVA" searchable={false} value={String(l.iva)} onChange={(v) => setLine(l.key, { iva: Number(v) })} options={VAT_RATES.map((r) => ({ value: String(r), label: r + "%" }))} />
            </Field.Root>
            <IconButton aria-label="Remover linha" title="Remover linha" variant="ghost" colorPalette="red" disabled={lines.length <= 1} onClick={() => removeLine(l.key)}>
              <Trash2 />
            </IconButton>
          </Grid>
        ))}
      </Stack>
      <Flex gap="2" mt="2">
        <Button size="sm" variant="outline" disabled={full} onClick={() => setPicking(true)}>
          <PackageSearch /> Escolher produtos
        </Button>
        <Button size="sm" variant="outline" disabled={full} onClick={addLine}>
          <Plus /> Adicionar linha
        </Button>
      </Flex>
      <Text fontSize="xs" color="fg.muted" mt="2">
        As linhas de produtos físicos do catálogo entram no stock ao receber; as outras (transporte, por exemplo) só contam na despesa.
      </Text>
    </Box>
  );
}

export function PurchaseTotalsBox({ totals }: { totals: ReturnType<typeof purchaseTotals> }) {
  return (
    <Box borderWidth="1px" borderRadius="md" p="3" className="num" alignSelf="flex-end" minW="16rem">
      <Flex justify="space-between" gap="6">
        <Text>Sem IVA</Text>
        <Text>{formatKz(totals.subtotal)}</Text>
      </Flex>
      <Flex justify="space-between" gap="6">
        <Text>IVA</Text>
        <Text>{formatKz(totals.taxes)}</Text>
      </Flex>
      <Flex justify="space-between" gap="6" fontWeight="bold">
        <Text>Total</Text>
        <Text>{formatKz(totals.total)}</Text>
      </Flex>
    </Box>
  );
}
