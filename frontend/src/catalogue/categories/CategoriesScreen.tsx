// "Categorias": the groups of products, with the service's suggestions above the list.
import { Text } from "@chakra-ui/react";
import { ListTree } from "lucide-react";
import { categoriesApi, type PagedList } from "../../core/api";
import { CatalogPage } from "../framework/CatalogPage";
import type { CatalogColumn, ListParams } from "../framework/types";
import { CATEGORY_FIELDS, categoryFromForm, categoryToForm, type Category } from "./categories";
import { CategorySuggestionsPanel } from "./CategorySuggestionsPanel";
import { useCategories } from "./useCategories";
import { formRequest } from "../../core/api/contract";

const listCategories = (params: ListParams) => categoriesApi.list(params) as unknown as Promise<PagedList<Category>>;

const COLUMNS: readonly CatalogColumn<Category>[] = [
  { label: "Categoria", render: (c) => <Text fontWeight="semibold">{c.name}</Text> },
  { label: "Descrição", render: (c) => <Text color="fg.muted">{c.description || "—"}</Text> },
  { label: "Produtos", align: "end", render: (c) => (typeof c.productCount === "number" ? c.productCount : "—") },
];

export default function CategoriesScreen() {
  const categories = useCategories();
  const api = {
    create: async (body: Record<string, unknown>) => (await categoriesApi.create(formRequest<"/categories", "post">(body)), categories.reload()),
    update: async (id: string, body: Record<string, unknown>, updatedAt?: string | null) => (await categoriesApi.update(id, formRequest<"/categories/{id}", "put">(body), updatedAt), categories.reload()),
    remove: async (id: string) => (await categoriesApi.remove(id), categories.reload()),
  };
  return (
    <CatalogPage<Category>
      title="Categorias"
      description="Agrupe os produtos (ex.: Bebidas, Mercearia, Serviços). Escolhe-se a categoria ao criar ou editar o produto."
      icon={<ListTree />}
      noun="Categoria"
      feminine
      deleteNote="Só se apaga uma categoria sem produtos. Mude primeiro os produtos dela de categoria."
      searchPlaceholder="Procurar categoria"
      api={api}
      list={listCategories}
      cacheKey="categories:list"
      fields={CATEGORY_FIELDS}
      columns={COLUMNS}
      toForm={categoryToForm}
      fromForm={categoryFromForm}
      intro={(reload, total) => <CategorySuggestionsPanel reload={reload} total={total} />}
    />
  );
}
