// "Fornecedores": who the company buys from; purchases keep their name and tax id.
import { Text } from "@chakra-ui/react";
import { Truck } from "lucide-react";
import { suppliersApi, type PagedList } from "../../core/api";
import { contactLine } from "../customers/customers";
import { CatalogPage } from "../framework/CatalogPage";
import type { CatalogColumn, ListParams } from "../framework/types";
import { SUPPLIER_FIELDS, supplierFromForm, supplierToForm, type Supplier } from "./suppliers";
import { SuppliersPdfButton } from "./SuppliersPdfButton";
import { formRequest } from "../../core/api/contract";

const listSuppliers = (params: ListParams) => suppliersApi.list(params) as unknown as Promise<PagedList<Supplier>>;

const COLUMNS: readonly CatalogColumn<Supplier>[] = [
  { label: "Fornecedor", render: (s) => <Text fontWeight="semibold">{s.name}</Text> },
  { label: "NIF", render: (s) => <Text fontFamily="mono">{s.nif || "—"}</Text> },
  { label: "Contacto", render: contactLine },
];

export default function SuppliersScreen() {
  return (
    <CatalogPage<Supplier>
      title="Fornecedores"
      description="A quem compra. Aparecem nas compras, e as compras recebidas entram nas despesas com o NIF do fornecedor."
      icon={<Truck />}
      noun="Fornecedor"
      deleteNote="As compras já registadas mantêm o nome e o NIF."
      searchPlaceholder="Procurar por nome, NIF, email ou telefone"
      api={{
        create: (body) => suppliersApi.create(formRequest<"/suppliers", "post">(body)),
        update: (id, body, at) => suppliersApi.update(id, formRequest<"/suppliers/{id}", "put">(body), at),
        remove: suppliersApi.remove,
      }}
      list={listSuppliers}
      cacheKey="suppliers:list"
      fields={SUPPLIER_FIELDS}
      columns={COLUMNS}
      toForm={supplierToForm}
      fromForm={supplierFromForm}
      headerActions={() => <SuppliersPdfButton />}
    />
  );
}
