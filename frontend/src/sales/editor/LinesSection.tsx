// The editor's lines: description with the catalogue's products as suggestions, quantity, unit
// price without VAT and rate; a line is added empty or several at once from the product picker.
import { Box, Button, Field, Flex, Grid, IconButton, Stack, Text } from "@chakra-ui/react";
import { PackageSearch, Plus, Trash2 } from "lucide-react";
import { useEffect, useRef } from "react";
import { productsApi } from "../../core/api/endpoints/catalogue";
import type { Product } from "../../domain/product";
import { EXEMPTION_OPTIONS, VAT_RATES } from "../../domain/constants";
import { formatKz } from "../../domain/format";
import { MoneyField, QuantityField } from "../../shell/widgets/NumberField";
import { MISSING_ID } from "./EditorPreview";
import { SelectField } from "../../shell/widgets/SelectField";
import { Suggest, SUGGEST_LIMIT } from "../../shell/widgets/Suggest";
import { FieldLabel } from "../../shell/widgets/FieldLabel";
import type { EditorLine } from "./editorRules";

const VAT_OPTIONS = VAT_RATES.map((rate) => ({ value: String(rate), label: rate + "%" }));
// The description takes a row of its own until the form column is wide enough for the whole line.
const COLUMNS = { base: "minmax(0, 1fr) minmax(0, 1.4fr) 5.5rem 2.5rem", "2xl": "minmax(0, 1fr) 6rem 8.5rem 6rem 2.5rem" };

const searchProducts = async (q: string) => (await productsApi.list({ q, pageSize: SUGGEST_LIMIT })).items as Product[];

export function productHint(p: Pick<Product, "price" | "iva" | "unit">): string {
  return formatKz(p.price) + " · IVA " + p.iva + "%" + (p.unit ? " · " + p.unit : "");
}

export interface LinesSectionProps {
  lines: readonly EditorLine[];
  short: ReadonlySet<string>;
  onEdit: (key: number, change: Partial<EditorLine>, clearProduct?: boolean) => void;
  onPickProduct: (key: number, product: Product) => void;
  onRemove: (key: number) => void;
  onAdd: () => void;
  onOpenPicker: () => void;
  exempt: boolean;
  scheme: string;
  onScheme: (code: string) => void;
}

export function LinesSection({ lines, short, onEdit, onPickProduct, onRemove, onAdd, onOpenPicker, exempt, scheme, onScheme }: LinesSectionProps) {
  // "Adicionar linha" takes the focus to the new line's description, not to the button left behind.
  const box = useRef<HTMLDivElement>(null);
  const added = useRef<number | null>(null);
  useEffect(() => {
    if (added.current === null || lines.length <= added.current) return;
    added.current = null;
    box.current?.querySelector<HTMLInputElement>(`[data-line="${lines.length}"] input`)?.focus();
  }, [lines.length]);
  return (
    <Stack gap="3" ref={box}>
      {lines.map((line, i) => {
        const first = i === 0;
        const n = " (linha " + (i + 1) + ")";
        const isShort = !!line.productId && short.has(line.productId);
        const badQuantity = isShort || (line.description.trim() !== "" && !((line.quantity ?? 0) > 0));
        return (
          <Grid key={line.key} data-line={i + 1} templateColumns={COLUMNS} gap="2" alignItems="end">
            <Box gridColumn={{ base: "1 / -1", "2xl": "auto" }}>
              {first && <Label>Descrição</Label>}
              <Suggest<Product>
                aria-label={"Descrição" + n}
                value={line.description}
                maxLength={200}
                placeholder="Produto ou serviço"
                onChange={(description) => onEdit(line.key, { description }, true)}
                search={searchProducts}
                getLabel={(p) => p.name}
                getHint={productHint}
                onPick={(p) => onPickProduct(line.key, p)}
              />
            </Box>
            <Box>
              {first && <Label>Qtd</Label>}
              <QuantityField
                aria-label={"Qtd" + n}
                aria-invalid={badQuantity || undefined}
                aria-describedby={badQuantity ? MISSING_ID : undefined}
                borderColor={isShort ? "border.error" : undefined}
                value={line.quantity}
                max={1_000_000}
                onChange={(quantity) => onEdit(line.key, { quantity })}
              />
            </Box>
            <Box>
              {first && <Label>Preço (Kz)</Label>}
              <MoneyField aria-label={"Preço (Kz)" + n} value={line.unitPrice} max={1_000_000_000_000} onChange={(unitPrice) => onEdit(line.key, { unitPrice })} />
            </Box>
            <Box>
              {first && <Label>IVA</Label>}
              <SelectField aria-label={"IVA" + n} value={String(line.iva)} options={VAT_OPTIONS} onChange={(v) => v !== "" && onEdit(line.key, { iva: Number(v) })} />
            </Box>
            <IconButton aria-label="Remover linha" title="Remover linha" variant="ghost" disabled={lines.length <= 1} onClick={() => onRemove(line.key)}>
              <Trash2 />
            </IconButton>
          </Grid>
        );
      })}
      <Flex gap="2" wrap="wrap">
        <Button
          size="sm"
          variant="outline"
          onClick={() => {
            added.current = lines.length;
            onAdd();
          }}
        >
          <Plus /> Adicionar linha
        </Button>
        <Button size="sm" variant="outline" onClick={onOpenPicker}>
          <PackageSearch /> Escolher produtos
        </Button>
      </Flex>
      {exempt && (
        <Field.Root required>
          <FieldLabel required>Motivo de isenção</FieldLabel>
          <SelectField aria-label="Motivo de isenção" searchable value={scheme} options={EXEMPTION_OPTIONS} onChange={onScheme} placeholder="Procure o código (ex.: M00)" />
          <Field.HelperText>Obrigatório quando há linhas com IVA 0%. Confirme o código com o seu contabilista.</Field.HelperText>
        </Field.Root>
      )}
    </Stack>
  );
}

function Label({ children }: { children: string }) {
  return (
    <Text fontSize="sm" fontWeight="medium" mb="1.5" aria-hidden>
      {children}
    </Text>
  );
}

