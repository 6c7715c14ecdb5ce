// "Clientes": who buys from the company, with their statement in the viewer.
import { Flex, Text } from "@chakra-ui/react";
import { Users } from "lucide-react";
import { customersApi, type PagedList } from "../../core/api";
import { TestBadge } from "../../shell/widgets/display";
import { CatalogPage } from "../framework/CatalogPage";
import type { CatalogColumn, ListParams } from "../framework/types";
import { type Customer } from "../../domain/customer";
import { contactLine, CUSTOMER_FIELDS, customerFromForm, customerToForm } from "./customers";
import { CustomerViewer } from "./CustomerViewer";
import { formRequest } from "../../core/api/contract";

const listCustomers = (params: ListParams) => customersApi.list(params) as unknown as Promise<PagedList<Customer>>;

const COLUMNS: readonly CatalogColumn<Customer>[] = [
  {
    label: "Cliente",
    render: (c) => (
      <div>
        <Flex gap="2" align="center">
          <Text fontWeight="semibold">{c.name}</Text>
          {c.mock && <TestBadge />}
        </Flex>
        {c.address && (
          <Text fontSize="xs" color="fg.muted" truncate maxW="20rem">
            {c.address}
          </Text>
        )}
      </div>
    ),
  },
  { label: "NIF", render: (c) => <Text fontFamily="mono">{c.nif}</Text> },
  { label: "Contacto", render: contactLine },
];

export default function CustomersScreen() {
  return (
    <CatalogPage<Customer>
      title="Clientes"
      description="Quem compra consigo. Aparecem como sugestão no editor de documentos."
      icon={<Users />}
      noun="Cliente"
      searchPlaceholder="Procurar por nome, NIF, email ou telefone"
      api={{
        create: (body) => customersApi.create(formRequest<"/customers", "post">(body)),
        update: (id, body, at) => customersApi.update(id, formRequest<"/customers/{id}", "put">(body), at),
        remove: customersApi.remove,
      }}
      list={listCustomers}
      cacheKey="customers:list"
      fields={CUSTOMER_FIELDS}
      columns={COLUMNS}
      toForm={customerToForm}
      fromForm={customerFromForm}
      viewer={(p) => <CustomerViewer {...p} />}
    />
  );
}
