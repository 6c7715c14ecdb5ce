// "Produtos e serviços": the catalogue with type and category filters.
import { Badge, Button, Flex, Text } from "@chakra-ui/react";
import { Package, Upload } from "lucide-react";
import { useState } from "react";
import { productsApi, type PagedList } from "../../core/api";
import { formatKz } from "../../domain/format";
import { TestBadge } from "../../shell/widgets/display";
import { SelectField } from "../../shell/widgets/SelectField";
import { useCategories } from "../categories/useCategories";
import { CatalogPage } from "../framework/CatalogPage";
import type { CatalogColumn, ListParams } from "../framework/types";
import { ProductThumb } from "./ProductThumb";
import { ProductEditor } from "./ProductEditor";
import { ProductImportDialog } from "./ProductImportDialog";
import { isLowStock, priceWithVat, PRODUCT_TYPES, productTypeColor, productTypeLabel, type Product } from "../../domain/product";
import { LowStockBadge, ProductViewer } from "./ProductViewer";
import { formRequest } from "../../core/api/contract";

const listProducts = (params: ListParams) => productsApi.list(params) as unknown as Promise<PagedList<Product>>;

export function VatBadge({ iva, scheme }: { iva: number; scheme?: string }) {
  return (
    <Badge variant="subtle" colorPalette={iva === 0 ? "gray" : "brand"}>
      {iva}%{iva === 0 && scheme ? " · " + scheme : ""}
    </Badge>
  );
}

const TYPE_FILTER = [{ value: "", label: "Todos os tipos" }, ...PRODUCT_TYPES];

export default function ProductsScreen() {
  const categories = useCategories();
  const [type, setType] = useState("");
  const [categoryId, setCategoryId] = useState("");
  const [importing, setImporting] = useState(false);

  const columns: CatalogColumn<Product>[] = [
    {
      label: "Produto",
      render: (p) => (
        <Flex gap="3" align="center">
          <ProductThumb product={p} />
          <div>
            <Flex gap="2" align="center">
              <Text fontWeight="semibold">{p.name}</Text>
              {p.mock && <TestBadge />}
            </Flex>
            {p.code && (
              <Text fontSize="xs" fontFamily="mono" color="fg.muted">
                {p.code}
              </Text>
            )}
          </div>
        </Flex>
      ),
    },
    { label: "Tipo", render: (p) => <Badge colorPalette={productTypeColor(p.type)}>{productTypeLabel(p.type)}</Badge> },
    { label: "Categoria", render: (p) => (p.categoryId ? (categories.names.get(p.categoryId) ?? "—") : "—") },
    { label: "IVA", render: (p) => <VatBadge iva={p.iva} scheme={p.scheme} /> },
    {
      label: "Stock",
      render: (p) =>
        p.type === "fisico" ? (
          <Flex gap="2" align="center">
            {typeof p.stock === "number" ? String(p.stock) : "—"}
            {isLowStock(p) && <LowStockBadge />}
          </Flex>
        ) : (
          "—"
        ),
    },
    { label: "Preço", align: "end", render: (p) => formatKz(p.price) },
    { label: "Com IVA", align: "end", render: (p) => <Text color="fg.muted">{formatKz(priceWithVat(p))}</Text> },
  ];

  const toolbar = (
    <Flex gap="2" direction={{ base: "column", sm: "row" }}>
      <SelectField aria-label="Tipo" width="12rem" value={type} options={TYPE_FILTER} onChange={setType} placeholder="Todos os tipos" />
      {categories.items.length > 0 && (
        <SelectField
          aria-label="Categoria"
          width="12rem"
          value={categoryId}
          options={[{ value: "", label: "Todas as categorias" }, ...categories.items.map((c) => ({ value: c.id, label: c.name }))]}
          onChange={setCategoryId}
          placeholder="Todas as categorias"
        />
      )}
    </Flex>
  );

  return (
    <CatalogPage<Product>
      title="Produtos e serviços"
      description="O seu catálogo com preço e IVA. Escreva no editor e escolha."
      icon={<Package />}
      noun="Produto"
      searchPlaceholder="Procurar por nome, SKU ou descrição"
      api={{
        create: (body) => productsApi.create(formRequest<"/products", "post">(body)),
        update: (id, body, at) => productsApi.update(id, formRequest<"/products/{id}", "put">(body), at),
        remove: productsApi.remove,
      }}
      list={listProducts}
      cacheKey="products:list"
      columns={columns}
      filters={{ type, categoryId }}
      toolbar={toolbar}
      editor={(p) => <ProductEditor {...p} />}
      viewer={(p) => <ProductViewer {...p} />}
      headerActions={(reload) => (
        <>
          <Button variant="outline" onClick={() => setImporting(true)}>
            <Upload /> Importar CSV
          </Button>
          <ProductImportDialog open={importing} onClose={() => setImporting(false)} onImported={reload} />
        </>
      )}
    />
  );
}
