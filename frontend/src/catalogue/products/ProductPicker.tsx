// The dialog in which several catalogue products are chosen at once, each with a quantity. It
// never writes anything: the chosen products go back to the caller.
import { Badge, Box, Button, Checkbox, Dialog, Flex, Input, InputGroup, Skeleton, Stack, Text } from "@chakra-ui/react";
import { Search } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { categoriesApi, productsApi, type PagedList } from "../../core/api";
import type { Product } from "../../domain/product";
import { PRODUCT_TYPES, productTypeColor, productTypeLabel } from "../../domain/product";
import { ProductThumb } from "./ProductThumb";
import { formatKz, formatQty } from "../../domain/format";
import { PAGE_SIZE, usePaged, type PageRequest } from "../../shell/widgets/hooks";
import { QuantityField } from "../../shell/widgets/NumberField";
import { DialogContent } from "../../shell/widgets/overlays";
import { Pager } from "../../shell/widgets/Pager";
import { SelectField } from "../../shell/widgets/SelectField";
import { availabilityOf, chosenCountText, fullChoiceText, overStock, pickerProblems, type Chosen, type PickerStock } from "./pickerRules";

export interface ProductPickerProps {
  open: boolean;
  room: number;
  onClose: () => void;
  onAdd: (chosen: { product: Product; quantity: number }[]) => void;
  stock?: PickerStock;
  addLabel?: string;
  price?: { of: (p: Product) => number | null; label: string };
  physicalOnly?: boolean;
}

export function ProductPicker(props: ProductPickerProps) {
  return (
    <Dialog.Root open={props.open} size={{ base: "full", md: "xl" }} placement="center" scrollBehavior="inside" onOpenChange={(e) => !e.open && props.onClose()}>
      <DialogContent>{props.open && <PickerContent {...props} />}</DialogContent>
    </Dialog.Root>
  );
}

type Filters = { type: string; categoryId: string };
const fetchProducts = (req: PageRequest<Filters>) => productsApi.list(req) as unknown as Promise<PagedList<Product>>;

function PickerContent({ room, onClose, onAdd, stock, addLabel = "Adicionar à factura", price, physicalOnly }: ProductPickerProps) {
  const navigate = useNavigate();
  const [type, setType] = useState(physicalOnly ? "fisico" : "");
  const [categoryId, setCategoryId] = useState("");
  const [categories, setCategories] = useState<{ id: string; name: string }[]>([]);
  const [chosen, setChosen] = useState<Map<string, Chosen<Product>>>(() => new Map());
  const paged = usePaged(fetchProducts, { type, categoryId }, "picker:products");
  const list = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let live = true;
    categoriesApi.all().then(
      (answer) => live && setCategories((answer.items ?? []) as unknown as { id: string; name: string }[]),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  const ensure = stock?.ensure;
  const limit = stock?.limit ?? false;
  const { items } = paged;
  useEffect(() => {
    if (limit && ensure) ensure(items.filter((p) => p.type === "fisico").map((p) => p.id));
  }, [items, limit, ensure]);

  const setPage = useCallback(
    (page: number) => {
      paged.setPage(page);
      list.current?.scrollTo({ top: 0 });
    },
    [paged],
  );

  const full = chosen.size >= room;
  const toggle = (product: Product) =>
    setChosen((current) => {
      const next = new Map(current);
      if (next.has(product.id)) next.delete(product.id);
      else if (next.size < room) next.set(product.id, { product, quantity: 1 });
      return next;
    });
  const setQuantity = (id: string, quantity: number | null) =>
    setChosen((current) => {
      const entry = current.get(id);
      if (!entry) return current;
      return new Map(current).set(id, { ...entry, quantity });
    });

  const picked = [...chosen.values()];
  const problems = pickerProblems(picked, stock);
  const canAdd = picked.length > 0 && problems.length === 0;
  const searching = paged.search !== "" || type !== "";

  return (
    <>
      <Dialog.Header flexDirection="column" alignItems="stretch" gap="3">
        <Dialog.Title>Escolher produtos</Dialog.Title>
        <InputGroup startElement={<Search size={16} />}>
          <Input aria-label="Procurar produtos" placeholder="Procurar por nome, SKU ou descrição" maxLength={80} value={paged.q} onChange={(e) => paged.setQ(e.target.value)} />
        </InputGroup>
        <Flex gap="2" wrap="wrap">
          {!physicalOnly && (
            <SelectField aria-label="Tipo de produto" width="14rem" value={type} options={[{ value: "", label: "Todos os tipos" }, ...PRODUCT_TYPES]} onChange={setType} placeholder="Todos os tipos" />
          )}
          {categories.length > 0 && (
            <SelectField
              aria-label="Categoria"
              width="14rem"
              value={categoryId}
              options={[{ value: "", label: "Todas as categorias" }, ...categories.map((c) => ({ value: c.id, label: c.name }))]}
              onChange={setCategoryId}
              placeholder="Todas as categorias"
            />
          )}
        </Flex>
        {full && (
          <Text fontSize="sm" color="orange.fg" role="status">
            {fullChoiceText(room)}
          </Text>
        )}
      </Dialog.Header>
      <Dialog.Body ref={list}>
        {paged.error && !paged.data ? (
          <Text color="fg.error">{paged.error}</Text>
        ) : paged.loading && !paged.data ? (
          <Stack gap="2">
            {[0, 1, 2, 3, 4, 5].map((i) => (
              <Skeleton key={i} h="3.5rem" />
            ))}
          </Stack>
        ) : items.length === 0 ? (
          searching ? (
            <Box textAlign="center" py="8">
              <Text fontWeight="semibold">Nenhum produto encontrado</Text>
              <Text fontSize="sm" color="fg.muted">
                Tente outra pesquisa ou outro tipo.
              </Text>
            </Box>
          ) : (
            <Box textAlign="center" py="8">
              <Text fontWeight="semibold">Ainda não tem produtos</Text>
              <Text fontSize="sm" color="fg.muted" mb="3">
                Crie o catálogo para escolher daqui os produtos e serviços.
              </Text>
              <Button size="sm" colorPalette="brand" onClick={() => (onClose(), navigate("/app/produtos"))}>
                Ir para Produtos
              </Button>
            </Box>
          )
        ) : (
          <Stack gap="1" opacity={paged.loading ? 0.6 : 1}>
            {paged.error && <Text color="fg.error">{paged.error}</Text>}
            {items.map((p) => {
              const entry = chosen.get(p.id);
              const disabled = !entry && full;
              const available = availabilityOf(p, stock);
              const storeAvail = stock?.limit && p.type === "fisico" ? stock.avail.get(p.id) : undefined;
              const amount = price ? price.of(p) : p.price;
              return (
                <Flex
                  key={p.id}
                  // a product's checkbox, quantity and figures belong together: a group named by it
                  role="group"
                  aria-label={p.name}
                  data-product={p.id}
                  gap="3"
                  align="center"
                  p="2"
                  borderRadius="l2"
                  bg={entry ? "brand.subtle" : undefined}
                  opacity={disabled ? 0.5 : 1}
                  cursor={disabled ? "not-allowed" : "pointer"}
                  onClick={() => !disabled && toggle(p)}
                >
                  <Checkbox.Root checked={!!entry} disabled={disabled} onClick={(e) => e.stopPropagation()} onCheckedChange={() => toggle(p)}>
                    <Checkbox.HiddenInput aria-label={"Escolher " + p.name} />
                    <Checkbox.Control />
                  </Checkbox.Root>
                  <ProductThumb product={p} />
                  <Box flex="1" minW="0">
                    <Flex gap="2" align="baseline" minW="0">
                      <Text fontWeight="bold" truncate>
                        {p.name}
                      </Text>
                      {p.code && (
                        <Text fontSize="xs" fontFamily="mono" color="fg.muted" flexShrink={0}>
                          {p.code}
                        </Text>
                      )}
                    </Flex>
                    <Flex gap="1" wrap="wrap" mt="1">
                      <Badge size="sm" colorPalette={productTypeColor(p.type)}>
                        {productTypeLabel(p.type)}
                      </Badge>
                      <Badge size="sm" colorPalette={p.iva === 0 ? "gray" : "brand"}>
                        {"IVA " + p.iva + "%" + (p.iva === 0 && p.scheme ? " · " + p.scheme : "")}
                      </Badge>
                      {storeAvail !== undefined ? (
                        storeAvail > 0 ? (
                          <Badge size="sm">{"Nesta loja " + formatQty(storeAvail)}</Badge>
                        ) : (
                          <Badge size="sm" colorPalette="red" fontWeight="bold">
                            Esgotado nesta loja
                          </Badge>
                        )
                      ) : (
                        typeof p.stock === "number" && <Badge size="sm">{"Stock " + formatQty(p.stock)}</Badge>
                      )}
                    </Flex>
                  </Box>
                  <Box textAlign="end" flexShrink={0}>
                    <Text className="num">{amount === null || amount === undefined ? "—" : formatKz(amount)}</Text>
                    <Text fontSize="xs" color="fg.muted">
                      {price?.label ?? "sem IVA"}
                    </Text>
                  </Box>
                  {entry && (
                    <Box w="7rem" flexShrink={0} onClick={(e) => e.stopPropagation()}>
                      <QuantityField
                        size="sm"
                        aria-label={"Quantidade de " + p.name}
                        aria-invalid={overStock(entry.quantity, available) || undefined}
                        borderColor={overStock(entry.quantity, available) ? "border.error" : undefined}
                        value={entry.quantity}
                        max={1_000_000}
                        onChange={(q) => setQuantity(p.id, q)}
                      />
                    </Box>
                  )}
                </Flex>
              );
            })}
          </Stack>
        )}
        <Pager page={paged.page} pageSize={paged.data?.pageSize ?? PAGE_SIZE} total={paged.data?.total ?? 0} onChange={setPage} noun="produtos" />
      </Dialog.Body>
      <Dialog.Footer flexDirection="column" alignItems="stretch" gap="2">
        <Flex justify="space-between" align="center" gap="3">
          <Text fontSize="sm">{chosenCountText(picked.length)}</Text>
          <Flex gap="2">
            <Button variant="outline" onClick={onClose}>
              Cancelar
            </Button>
            <Button
              colorPalette="brand"
              disabled={!canAdd}
              onClick={() => {
                onAdd(picked.map((c) => ({ product: c.product, quantity: c.quantity as number })));
                onClose();
              }}
            >
              {addLabel}
            </Button>
          </Flex>
        </Flex>
        {problems.map((line) => (
          <Text key={line} fontSize="sm" color="fg.error">
            {line}
          </Text>
        ))}
      </Dialog.Footer>
    </>
  );
}
