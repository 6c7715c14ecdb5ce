// "Despesas e compras": the expenses on the catalogue page, filtered by category and month, edited
// in the expense editor.
import { Badge, Button, Flex, Text } from "@chakra-ui/react";
import { Paperclip, Wallet } from "lucide-react";
import { useState } from "react";
import { Link as RouterLink } from "react-router";
import { expensesApi, type PagedList } from "../../core/api";
import { CatalogPage } from "../../catalogue/framework/CatalogPage";
import type { CatalogColumn, ListParams } from "../../catalogue/framework/types";
import { formatDate, formatKz } from "../../domain/format";
import { TestBadge } from "../../shell/widgets/display";
import { SelectField } from "../../shell/widgets/SelectField";
import { ExpenseEditor } from "./ExpenseEditor";
import { expenseCategories, expenseCategoryLabel, recentMonths, type Expense } from "./expenses";
import { formRequest } from "../../core/api/contract";

// Computed once, when the module first loads.
const ALL = "all";
const MONTH_OPTIONS = [{ value: ALL, label: "Todos os meses" }, ...recentMonths(24)];
const CATEGORY_OPTIONS = [{ value: ALL, label: "Todas as categorias" }, ...expenseCategories.map((c) => ({ value: c.key, label: c.label }))];
const chosen = (v: string) => (v === ALL ? "" : v);

const listExpenses = (params: ListParams) => expensesApi.list(params) as unknown as Promise<PagedList<Expense>>;

const COLUMNS: readonly CatalogColumn<Expense>[] = [
  { label: "Data", render: (e) => <Text whiteSpace="nowrap">{formatDate(e.date)}</Text> },
  {
    label: "Fornecedor",
    render: (e) => {
      const under = [e.documentNumber, e.description].filter((t) => t).join(" · ");
      return (
        <>
          <Flex gap="2" align="center" wrap="wrap">
            <Text fontWeight="semibold">{e.supplierName}</Text>
            {e.attachment && (
              <Paperclip size={14} role="img" aria-label="Com recibo">
                <title>Com recibo</title>
              </Paperclip>
            )}
            {e.mock && <TestBadge />}
            {e.purchaseNumber && (
              <Badge asChild size="sm" variant="subtle" fontFamily="mono" onClick={(ev) => ev.stopPropagation()}>
                <RouterLink to="/app/compras">{e.purchaseNumber}</RouterLink>
              </Badge>
            )}
          </Flex>
          {under && (
            <Text fontSize="xs" color="fg.subtle">
              {under}
            </Text>
          )}
        </>
      );
    },
  },
  {
    label: "Categoria",
    render: (e) => (
      <Badge colorPalette="gray" variant="subtle">
        {expenseCategoryLabel(e.category)}
      </Badge>
    ),
  },
  { label: "IVA", render: (e) => `${e.iva}%` },
  {
    label: "Sem IVA",
    align: "end",
    render: (e) => (
      <Text color="fg.muted" className="num">
        {formatKz(e.base)}
      </Text>
    ),
  },
  {
    label: "Pago",
    align: "end",
    render: (e) => (
      <Text fontWeight="bold" className="num">
        {formatKz(e.total)}
      </Text>
    ),
  },
];

export default function ExpensesScreen() {
  const [category, setCategory] = useState("");
  const [month, setMonth] = useState("");
  return (
    <CatalogPage<Expense>
      title="Despesas e compras"
      description="Registe o que a empresa paga (renda, mercadoria, luz…) para ver o resultado e o IVA em Contabilidade."
      icon={<Wallet />}
      noun="Despesa"
      feminine
      searchPlaceholder="Procurar por fornecedor, NIF ou n.º da factura"
      deleteNote="A despesa e o recibo anexado são apagados. Os documentos emitidos não mudam."
      api={{
        create: (body) => expensesApi.create(formRequest<"/expenses", "post">(body)),
        update: (id, body, at) => expensesApi.update(id, formRequest<"/expenses/{id}", "put">(body), at),
        remove: expensesApi.remove,
      }}
      list={listExpenses}
      cacheKey="expenses"
      columns={COLUMNS}
      filters={{ category, month }}
      toolbar={
        <>
          <SelectField aria-label="Categoria" width="16rem" searchable={false} value={category || ALL} onChange={(v) => setCategory(chosen(v))} options={CATEGORY_OPTIONS} />
          <SelectField aria-label="Mês" width="12rem" searchable={false} value={month || ALL} onChange={(v) => setMonth(chosen(v))} options={MONTH_OPTIONS} />
        </>
      }
      headerActions={() => (
        <Button asChild variant="outline">
          <RouterLink to="/app/contabilidade">Ver resumo</RouterLink>
        </Button>
      )}
      editor={({ item, onClose, onSaved }) => <ExpenseEditor expense={item} onClose={onClose} onSaved={onSaved} />}
    />
  );
}
