// The company's categories and their names, shown at once from the last answer while they reload.
import { useCallback, useMemo } from "react";
import { categoriesApi } from "../../core/api";
import { useCachedQuery } from "../../shell/widgets/hooks";
import type { Category } from "./categories";

export const CATEGORIES_KEY = "categories:all";

const fetchAll = () => categoriesApi.all() as unknown as Promise<{ items: Category[] }>;

export function useCategories() {
  const query = useCachedQuery(fetchAll, CATEGORIES_KEY);
  const items = useMemo(() => query.data?.items ?? [], [query.data]);
  const names = useMemo(() => new Map(items.map((c) => [c.id, c.name])), [items]);
  const { reload } = query;
  return { items, names, reload: useCallback(() => reload(), [reload]) };
}
