// The settings a list screen hands to the generic catalogue page.
import type { ReactNode } from "react";
import type { PagedList } from "../../core/api";
import type { CatalogRecord } from "../../domain/record";

export type FormValues = Record<string, string>;

export interface CatalogApi {
  create: (body: Record<string, unknown>) => Promise<unknown>;
  update: (id: string, body: Record<string, unknown>, updatedAt?: string | null) => Promise<unknown>;
  remove: (id: string) => Promise<unknown>;
}

export interface CatalogField {
  key: string;
  label: string;
  type?: "text" | "tel" | "email" | "select";
  required?: boolean;
  maxLength?: number;
  mono?: boolean;
  placeholder?: string;
  help?: string;
  span?: boolean;
  validate?: (value: string) => string | null | undefined;
  sanitize?: (value: string) => string;
  options?: readonly { value: string; label: string }[];
}

export interface CatalogColumn<T> {
  label: string;
  align?: "end";
  render: (item: T) => ReactNode;
}

export type ListParams = Record<string, string | number | undefined> & { page: number; pageSize: number; q?: string };

export interface CatalogPageProps<T extends CatalogRecord> {
  title: string;
  description: ReactNode;
  icon: ReactNode;
  noun: string;
  feminine?: boolean;
  deleteNote?: string;
  api: CatalogApi;
  list: (params: ListParams) => Promise<PagedList<T>>;
  /** Key of the list's answers in the query cache. */
  cacheKey: string;
  fields?: readonly CatalogField[];
  columns: readonly CatalogColumn<T>[];
  toForm?: (item: T | null) => FormValues;
  fromForm?: (values: FormValues) => Record<string, unknown>;
  editor?: (props: { item: T | null; onClose: () => void; onSaved: () => void }) => ReactNode;
  toolbar?: ReactNode;
  filters?: Record<string, string>;
  searchPlaceholder?: string;
  viewer?: (props: { item: T; onClose: () => void; onEdit: () => void }) => ReactNode;
  headerActions?: (reload: () => void) => ReactNode;
  intro?: (reload: () => void, total: number | undefined) => ReactNode;
}
