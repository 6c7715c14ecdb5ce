// The purchase editor: supplier, warehouse, invoice, date, payment, lines (cost without VAT) and
// notes; saves a draft or saves and receives.
import { Box, Button, Field, Flex, Grid, IconButton, Input, Stack, Text, Textarea } from "@chakra-ui/react";
import { ListPlus, PackageSearch, Plus, Trash2 } from "lucide-react";
import { useCallback, useState } from "react";
import { productsApi, purchasesApi, stockApi, suppliersApi, type PagedList } from "../../core/api";
import { ProductPicker } from "../products/ProductPicker";
import { useAccess } from "../../shell/access/useAccess";
import { POS_PAYMENT_METHODS, VAT_RATES } from "../../domain/constants";
import { formatKz } from "../../domain/format";
import { MoneyField, QuantityField } from "../../shell/widgets/NumberField";
import { DrawerBody, DrawerCloseTrigger, DrawerContent, DrawerFooter, DrawerHeader, DrawerRoot, DrawerTitle } from "../../shell/widgets/overlays";
import { SelectField } from "../../shell/widgets/SelectField";
import { Suggest } from "../../shell/widgets/Suggest";
import { useCachedQuery } from "../../shell/widgets/hooks";
import { toaster } from "../../shell/widgets/toaster";
import { errorMessage } from "../framework/catalogTexts";
import type { Product } from "../../domain/product";
import type { WarehouseList } from "../stock/stock";
import type { Supplier } from "../suppliers/suppliers";
import {
  editorLines,
  linesToSend,
  MAX_PURCHASE_LINES,
  newPurchaseLine,
  purchaseProblem,
  purchaseTotals,
  SAVE_FAILED,
  supplierOptions,
  todayUtc,
  type EditorLine,
  type Purchase,
} from "./purchases";

const fetchWarehouses = () => stockApi.warehouses() as unknown as Promise<WarehouseList>;

/** Pages 1 to 10 of 100 suppliers, stopping after the last page or an empty one. */
export async function loadPurchaseSuppliers(): Promise<Supplier[]> {
  const out: Supplier[] = [];
  for (let page = 1; page <= 10; page++) {
    const answer = (await suppliersApi.list({ page, pageSize: 100 })) as unknown as PagedList<Supplier>;
    const items = answer.items ?? [];
    out.push(...items);
    if (items.length === 0 || page >= (answer.pages ?? 0)) break;
  }
  return out;
}

const searchProducts = async (q: string) => ((await productsApi.list({ q, pageSize: 6 })) as unknown as PagedList<Product>).items ?? [];

export interface PurchaseEditorProps {
  purchase: Purchase | null;
  onClose: () => void;
  onSaved: (p: Purchase) => void;
}

export function PurchaseEditor({ purchase, onClose, onSaved }: PurchaseEditorProps) {
  const access = useAccess();
  const warehousesQuery = useCachedQuery(fetchWarehouses, "stock:warehouses");
  const suppliersQuery = useCachedQuery(loadPurchaseSuppliers, "suppliers:purchase");
  const [saved, setSaved] = useState<Purchase | null>(purchase);
  const [supplierId, setSupplierId] = useState(purchase?.supplierId ?? "");
  const [warehouse, setWarehouse] = useState(purchase?.warehouseId ?? "");
  const [documentNumber, setDocumentNumber] = useState(purchase?.documentNumber ?? "");
  const today = todayUtc();
  const [date, setDate] = useState(purchase?.date ?? today);
  const [paymentMethod, setPaymentMethod] = useState(purchase?.paymentMethod ?? "");
  const [notes, setNotes] = useState(purchase?.notes ?? "");
  const [lines, setLines] = useState<EditorLine[]>(() => editorLines(purchase));
  const [picking, setPicking] = useState(false);
  const [busy, setBusy] = useState<"draft" | "receive" | null>(null);
  const [error, setError] = useState<string | null>(null);

  const warehouses = (warehousesQuery.data?.warehouses ?? []).filter((w) => w.active);
  const warehouseId = warehouse || warehousesQuery.data?.current || "";
  const suppliers = suppliersQuery.data ?? [];
  const options = supplierOptions(suppliers, purchase);
  const loadingSuppliers = suppliersQuery.loading && !suppliersQuery.data;
  const supplierHelp = suppliersQuery.error ? suppliersQuery.error : suppliersQuery.data && suppliers.length === 0 ? "Ainda não há fornecedores. Crie-os na página Fornecedores." : "Escolha um fornecedor da lista.";
  const totals = purchaseTotals(lines);
  const full = lines.length >= MAX_PURCHASE_LINES;
  const seeCost = access.can("seeCost");

  const setLine = useCallback((key: string, patch: Partial<EditorLine>) => setLines((ls) => ls.map((l) => (l.key === key ? { ...l, ...patch } : l))), []);

  const pick = (key: string, p: Product) =>
    setLine(key, {
      description: p.name,
      productId: p.type === "fisico" ? p.id : null,
      ...(typeof p.cost === "number" ? { unitCost: p.cost } : {}),
      iva: p.iva,
    });

  const addPicks = (chosen: { product: Product; quantity: number }[]) => {
    setLines((ls) => {
      const kept = ls.filter((l) => l.description.trim() !== "");
      const added = chosen.map(({ product, quantity }) => ({
        ...newPurchaseLine(),
        description: product.name,
        productId: product.type === "fisico" ? product.id : null,
        quantity,
        unitCost: typeof product.cost === "number" ? product.cost : 0,
        iva: product.iva,
      }));
      const next = [...kept, ...added].slice(0, MAX_PURCHASE_LINES);
      return next.length ? next : [newPurchaseLine()];
    });
    setPicking(false);
  };

  const save = async (receive: boolean) => {
    if (busy) return;
    const problem = purchaseProblem(supplierId, lines);
    if (problem) {
      setError(problem);
      return;
    }
    const body = {
      supplierId,
      warehouseId,
      documentNumber: documentNumber.trim(),
      date,
      ...(paymentMethod ? { paymentMethod } : {}),
      notes: notes.trim(),
      items: linesToSend(lines),
    };
    setBusy(receive ? "receive" : "draft");
    setError(null);
    try {
      let result: Purchase;
      if (saved) {
        result = (await purchasesApi.update(saved.id, body, saved.updatedAt ?? null)).item as unknown as Purchase;
        setSaved(result);
      } else {
        result = (await purchasesApi.create(body)).item as unknown as Purchase;
        setSaved(result);
        onSaved(result);
      }
      if (receive) {
        const items = result.items.map((l) => ({ productId: l.productId ?? "", quantity: l.quantity }));
        result = (await purchasesApi.receive(result.id, { warehouseId: result.warehouseId, items })).item as unknown as Purchase;
        toaster.create({ type: "success", title: "Compra " + (result.number ?? "") + " recebida", description: "O stock e as despesas foram actualizados." });
      } else {
        toaster.create({ type: "success", title: "Rascunho " + (result.number ?? "") + " guardado" });
      }
      onSaved(result);
      onClose();
    } catch (e) {
      setError(errorMessage(e) || SAVE_FAILED);
    } finally {
      setBusy(null);
    }
  };

  const room = Math.max(0, MAX_PURCHASE_LINES - lines.filter((l) => l.description.trim() !== "").length);

  return (
    <DrawerRoot open size="xl" onOpenChange={(e) => !e.open && !busy && onClose()}>
      <DrawerContent>
        <DrawerHeader>
          <DrawerTitle>{saved?.number ? "Compra " + saved.number : "Nova compra"}</DrawerTitle>
        </DrawerHeader>
        <DrawerBody>
          <Stack gap="4">
            <Grid templateColumns={{ base: "1fr", md: "1fr 1fr" }} gap="3">
              <Field.Root required>
                <Field.Label>
                  Fornecedor <Field.RequiredIndicator />
                </Field.Label>
                <SelectField
                  aria-label="Fornecedor"
                  searchable={false}
                  value={supplierId}
                  onChange={setSupplierId}
                  options={options}
                  disabled={loadingSuppliers && options.length === 0}
                  placeholder={loadingSuppliers ? "A carregar…" : "Escolha o fornecedor"}
                />
                <Field.HelperText color={suppliersQuery.error ? "fg.error" : undefined}>{supplierHelp}</Field.HelperText>
              </Field.Root>
              <Field.Root required>
                <Field.Label>
                  Entra no armazém <Field.RequiredIndicator />
                </Field.Label>
                <SelectField aria-label="Entra no armazém" value={warehouseId} onChange={setWarehouse} options={warehouses.map((w) => ({ value: w.id, label: w.name }))} />
              </Field.Root>
              <Field.Root>
                <Field.Label>N.º da factura do fornecedor</Field.Label>
                <Input fontFamily="mono" maxLength={60} value={documentNumber} onChange={(e) => setDocumentNumber(e.target.value)} />
              </Field.Root>
              <Field.Root required>
                <Field.Label>
                  Data <Field.RequiredIndicator />
                </Field.Label>
                <Input type="date" max={today} value={date} onChange={(e) => setDate(e.target.value)} />
              </Field.Root>
              <Field.Root>
                <Field.Label>Pago por</Field.Label>
                <SelectField aria-label="Pago por" clearable value={paymentMethod} onChange={setPaymentMethod} options={POS_PAYMENT_METHODS.map((m) => ({ value: m, label: m }))} />
              </Field.Root>
            </Grid>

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
                    <IconButton aria-label="Remover linha" title="Remover linha" variant="ghost" colorPalette="red" disabled={lines.length <= 1} onClick={() => setLines((ls) => ls.filter((x) => x.key !== l.key))}>
                      <Trash2 />
                    </IconButton>
                  </Grid>
                ))}
              </Stack>
              <Flex gap="2" mt="2">
                <Button size="sm" variant="outline" disabled={full} onClick={() => setPicking(true)}>
                  <PackageSearch /> Escolher produtos
                </Button>
                <Button size="sm" variant="outline" disabled={full} onClick={() => setLines((ls) => [...ls, newPurchaseLine()])}>
                  <Plus /> Adicionar linha
                </Button>
              </Flex>
              <Text fontSize="xs" color="fg.muted" mt="2">
                As linhas de produtos físicos do catálogo entram no stock ao receber; as outras (transporte, por exemplo) só contam na despesa.
              </Text>
            </Box>

            <Field.Root>
              <Field.Label>Notas</Field.Label>
              <Textarea maxLength={500} value={notes} onChange={(e) => setNotes(e.target.value)} />
            </Field.Root>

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
            {error && (
              <Text role="alert" color="fg.error">
                {error}
              </Text>
            )}
          </Stack>
        </DrawerBody>
        <DrawerFooter>
          <Button variant="ghost" disabled={busy !== null} onClick={onClose}>
            Cancelar
          </Button>
          <Button variant="outline" loading={busy === "draft"} disabled={busy !== null} onClick={() => void save(false)}>
            <ListPlus /> Guardar rascunho
          </Button>
          <Button colorPalette="brand" loading={busy === "receive"} disabled={busy !== null} onClick={() => void save(true)}>
            Guardar e receber
          </Button>
        </DrawerFooter>
        {!busy && <DrawerCloseTrigger />}
      </DrawerContent>
      <ProductPicker
        open={picking}
        room={room}
        onClose={() => setPicking(false)}
        onAdd={addPicks}
        addLabel="Adicionar à compra"
        price={seeCost ? { of: (p) => (typeof p.cost === "number" ? p.cost : null), label: "custo médio" } : { of: () => null, label: "custo na linha" }}
      />
    </DrawerRoot>
  );
}
