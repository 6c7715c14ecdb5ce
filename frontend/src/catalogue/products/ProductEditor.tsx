// The product editor: the drawer with the product's fields (the state and the save are
// `useProductEditor`'s, the picture, category and file pieces `ProductEditorParts`').
import { Alert, Input, SimpleGrid, Stack, Textarea } from "@chakra-ui/react";
import { EXEMPTION_OPTIONS } from "../../domain/constants";
import { PRODUCT_TYPES, type Product } from "../../domain/product";
import { MoneyField, QuantityField } from "../../shell/widgets/NumberField";
import { DrawerBody, DrawerContent, DrawerFooter, DrawerHeader, DrawerRoot, DrawerTitle, FooterButtons } from "../../shell/widgets/overlays";
import { SelectField } from "../../shell/widgets/SelectField";
import { CategoryField, DigitalFileSection, Labelled, ProductImageSection, Section } from "./ProductEditorParts";
import { PRODUCT_VAT_OPTIONS } from "./products";
import { useNewCategory, useProductEditor } from "./useProductEditor";

const MAX_PRICE = 1_000_000_000_000;
const MAX_QTY = 999_999_999;

const num = (text: string) => (text.trim() === "" ? null : Number(text));
const str = (n: number | null) => (n === null ? "" : String(n));

export interface ProductEditorProps {
  item: Product | null;
  onClose: () => void;
  onSaved: () => void;
}

export function ProductEditor({ item, onClose, onSaved }: ProductEditorProps) {
  const editor = useProductEditor(item, onSaved);
  const { access, form, set, saved, busy, error, submit } = editor;
  const category = useNewCategory((id) => set({ categoryId: id }));

  return (
    <DrawerRoot open size="lg" closeOnEscape={!busy} closeOnInteractOutside={!busy} onOpenChange={(e) => !e.open && !busy && onClose()}>
      <DrawerContent>
        <DrawerHeader>
          <DrawerTitle>{item ? "Editar produto" : "Criar Novo Produto"}</DrawerTitle>
        </DrawerHeader>
        <DrawerBody>
          <form id="product-form" onSubmit={(e) => (e.preventDefault(), void submit())}>
            <Stack gap="6">
              <ProductImageSection editor={editor} />

              <Section title="Informações Básicas">
                <SimpleGrid columns={{ base: 1, md: 2 }} gap="4">
                  <Labelled label="Nome do Produto" required span>
                    <Input value={form.name} maxLength={200} required autoComplete="off" placeholder="Ex.: Consultoria, Saco de arroz 25 kg" onChange={(e) => set({ name: e.target.value })} />
                  </Labelled>
                  <Labelled label="Tipo de Produto" required>
                    <SelectField aria-label="Tipo de Produto" value={form.type} options={PRODUCT_TYPES} onChange={(v) => set({ type: v || "fisico" })} />
                  </Labelled>
                  <Labelled label="SKU (Código)">
                    <Input value={form.code} maxLength={40} fontFamily="mono" autoComplete="off" placeholder="Ex.: SKU-001" onChange={(e) => set({ code: e.target.value })} />
                  </Labelled>
                  <Labelled label="Código de barras" help="O que o leitor lê no balcão (EAN).">
                    <Input value={form.barcode} maxLength={32} fontFamily="mono" inputMode="numeric" autoComplete="off" placeholder="Ex.: 5601234567890" onChange={(e) => set({ barcode: e.target.value })} />
                  </Labelled>
                  <Labelled label="Unidade">
                    <Input value={form.unit} maxLength={20} autoComplete="off" placeholder="Ex.: un, kg, m, cx" onChange={(e) => set({ unit: e.target.value })} />
                  </Labelled>
                  <CategoryField form={form} set={set} category={{ ...category, allowed: access.can("catalog") }} />
                  <Labelled label="Descrição" span>
                    <Textarea rows={3} value={form.description} maxLength={2000} placeholder="O que é, para que serve, detalhes que ajudam o cliente." onChange={(e) => set({ description: e.target.value })} />
                  </Labelled>
                </SimpleGrid>
              </Section>

              {form.type === "digital" && <DigitalFileSection editor={editor} />}

              <Section title="Preço e Imposto">
                <SimpleGrid columns={{ base: 1, md: 2 }} gap="4">
                  <Labelled label="Preço (Kz)" required>
                    <MoneyField aria-label="Preço (Kz)" value={num(form.price)} max={MAX_PRICE} onChange={(v) => set({ price: str(v) })} />
                  </Labelled>
                  <Labelled label="IVA (%)" required>
                    <SelectField aria-label="IVA (%)" value={form.iva} options={PRODUCT_VAT_OPTIONS} onChange={(v) => set({ iva: v || "14" })} />
                  </Labelled>
                  {access.can("seeCost") && (
                    <Labelled label="Custo sem IVA (Kz)" help="Custo médio: as compras recebidas actualizam-no. Só quem pode ver custos o vê.">
                      <MoneyField aria-label="Custo sem IVA (Kz)" value={num(form.cost)} max={MAX_PRICE} onChange={(v) => set({ cost: str(v) })} />
                    </Labelled>
                  )}
                  {form.iva === "0" && (
                    <Labelled label="Motivo de isenção" required help="Obrigatório com IVA 0%. Confirme o código com o seu contabilista.">
                      <SelectField aria-label="Motivo de isenção" searchable value={form.scheme} options={EXEMPTION_OPTIONS} placeholder="Procure o código (ex.: M00)" onChange={(v) => set({ scheme: v })} />
                    </Labelled>
                  )}
                </SimpleGrid>
              </Section>

              {form.type === "fisico" && (
                <Section title="Inventário">
                  <SimpleGrid columns={{ base: 1, md: 2 }} gap="4">
                    {saved ? (
                      <Labelled label="Stock" help="Muda com as vendas, as compras e os acertos na página Stock.">
                        <Input readOnly value={String(saved.stock ?? 0).replace(".", ",")} />
                      </Labelled>
                    ) : (
                      <Labelled label="Stock inicial" help="Entra no armazém da loja onde está.">
                        <QuantityField aria-label="Stock inicial" placeholder="0" value={num(form.stock)} max={MAX_QTY} onChange={(v) => set({ stock: str(v) })} />
                      </Labelled>
                    )}
                    <Labelled label="Alerta de Stock" help="Avisa quando o stock chega a este valor.">
                      <QuantityField aria-label="Alerta de Stock" placeholder="Ex.: 10" value={num(form.stockAlert)} max={MAX_QTY} onChange={(v) => set({ stockAlert: str(v) })} />
                    </Labelled>
                  </SimpleGrid>
                </Section>
              )}

              {error && (
                <Alert.Root status="error" role="alert">
                  <Alert.Indicator />
                  <Alert.Title>{error}</Alert.Title>
                </Alert.Root>
              )}
            </Stack>
          </form>
        </DrawerBody>
        <DrawerFooter>
          <FooterButtons busy={busy} onCancel={onClose} form="product-form">
            {saved ? "Guardar" : "Criar produto"}
          </FooterButtons>
        </DrawerFooter>
      </DrawerContent>
    </DrawerRoot>
  );
}
