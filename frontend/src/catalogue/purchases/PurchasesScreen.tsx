// "Compras": the purchases list with its filters and report, the viewer and the editor, and the
// draft of everything in alert.
import { Badge, Box, Button, Flex, Input, InputGroup, Table, Text } from "@chakra-ui/react";
import { FileText, Plus, Search, ShoppingCart, TriangleAlert } from "lucide-react";
import { useState } from "react";
import { purchasesApi, stockApi, type PagedList } from "../../core/api";
import { isNoOfflineCopy, NoOfflineCopy } from "../../shell/widgets/notices";
import { useOnline } from "../../core/useOnline";
import { printPurchasesReport } from "./purchaseReports";
import { useAccess } from "../../shell/access/useAccess";
import { formatDate, formatKz } from "../../domain/format";
import { useAuthStore } from "../../shell/stores/auth";
import { useTenant } from "../../shell/stores/tenant";
import { Card, PageHeader, PendingBadge } from "../../shell/widgets/display";
import { NEEDS_INTERNET, PAGE_SIZE, usePaged, type PageRequest } from "../../shell/widgets/hooks";
import { Pager } from "../../shell/widgets/Pager";
import { SelectField } from "../../shell/widgets/SelectField";
import { toaster } from "../../shell/widgets/toaster";
import { errorMessage } from "../framework/catalogTexts";
import { collectPages } from "../framework/collectPages";
import { PDF_FAILED } from "../suppliers/SuppliersPdfButton";
import { PurchaseEditor } from "./PurchaseEditor";
import { fromAlertsDescription, fromAlertsTitle, PURCHASE_STATUS, purchaseStatusOf, type Purchase, type PurchaseStatus } from "./purchases";
import { PurchaseViewer } from "./PurchaseViewer";

const fetchPurchases = (req: PageRequest<{ status: string }>) => purchasesApi.list(req) as unknown as Promise<PagedList<Purchase>>;
const STATUS_FILTER: PurchaseStatus[] = ["DRAFT", "RECEIVED", "CANCELLED"];

export const PURCHASES_EMPTY = "Ainda sem compras. Registe a mercadoria que recebe dos fornecedores para o stock e as despesas ficarem certos.";

export default function PurchasesScreen() {
  const access = useAccess();
  const online = useOnline();
  const tenant = useTenant((t) => t.tenant);
  const user = useAuthStore((a) => a.user);
  const canEdit = access.can("purchases");
  const [status, setStatus] = useState("");
  const paged = usePaged(fetchPurchases, { status }, "purchases");
  const [viewing, setViewing] = useState<Purchase | null>(null);
  const [editing, setEditing] = useState<{ purchase: Purchase | null } | null>(null);
  const [printing, setPrinting] = useState(false);
  const [drafting, setDrafting] = useState(false);
  const offlineTitle = online ? undefined : NEEDS_INTERNET;

  const printList = async () => {
    if (!tenant) return;
    setPrinting(true);
    try {
      const search = paged.q.trim();
      const { items, truncated } = await collectPages(
        (page, pageSize) => purchasesApi.list({ page, pageSize, status, ...(search ? { q: search } : {}) }) as unknown as Promise<PagedList<Purchase>>,
      );
      const statusLabel = status ? purchaseStatusOf(status).label : "Todos os estados";
      printPurchasesReport(items, tenant, { statusLabel, search, truncated, issuedBy: (user && (user.name || user.email)) || undefined });
    } catch (e) {
      toaster.create({ type: "error", title: errorMessage(e) || PDF_FAILED });
    } finally {
      setPrinting(false);
    }
  };

  const draftFromAlerts = async () => {
    setDrafting(true);
    try {
      const { current } = await stockApi.warehouses();
      if (!current) return;
      const answer = (await purchasesApi.fromAlerts(current)) as unknown as { item: Purchase; inAlert?: number };
      const item = answer.item;
      const partial = typeof answer.inAlert === "number" && answer.inAlert > item.items.length;
      toaster.create({ type: partial ? "warning" : "success", title: fromAlertsTitle(item), description: fromAlertsDescription(item.items.length, answer.inAlert) });
      paged.reload();
      setEditing({ purchase: item });
    } catch (e) {
      toaster.create({ type: "error", title: errorMessage(e) || "Não foi possível criar." });
    } finally {
      setDrafting(false);
    }
  };

  const noCopy = isNoOfflineCopy(paged.error) && paged.items.length === 0;

  return (
    <Box>
      <PageHeader
        icon={<ShoppingCart />}
        title="Compras"
        description="Mercadoria que entra. Ao receber uma compra, os produtos entram no stock, o custo médio é actualizado e a despesa fica na Contabilidade."
        actions={
          <>
            <Button variant="outline" disabled={!tenant || !online} title={offlineTitle} loading={printing} onClick={() => void printList()}>
              <FileText /> PDF
            </Button>
            {canEdit && (
              <>
                <Button variant="outline" disabled={!online} title={offlineTitle} loading={drafting} onClick={() => void draftFromAlerts()}>
                  <TriangleAlert /> Encomendar o que falta
                </Button>
                <Button colorPalette="brand" onClick={() => setEditing({ purchase: null })}>
                  <Plus /> Nova compra
                </Button>
              </>
            )}
          </>
        }
      />
      <Card p="4">
        <Flex gap="3" mb="3" direction={{ base: "column", md: "row" }}>
          <InputGroup flex="1" startElement={<Search size={16} />}>
            <Input aria-label="Procurar por fornecedor, número ou factura" placeholder="Procurar por fornecedor, número ou factura" maxLength={80} value={paged.q} onChange={(e) => paged.setQ(e.target.value)} />
          </InputGroup>
          <SelectField
            aria-label="Estado"
            width="14rem"
            clearable
            searchable={false}
            placeholder="Todos os estados"
            value={status}
            onChange={setStatus}
            options={STATUS_FILTER.map((s) => ({ value: s, label: PURCHASE_STATUS[s].label }))}
          />
        </Flex>
        {noCopy && <NoOfflineCopy />}
        {paged.error && !noCopy && (
          <Text role="alert" color="fg.error" mb="3">
            {paged.error}
          </Text>
        )}
        {!noCopy && (
          <Box overflowX="auto" opacity={paged.loading && paged.data ? 0.6 : 1}>
            <Table.Root size="sm" interactive>
              <Table.Header>
                <Table.Row>
                  <Table.ColumnHeader>Compra</Table.ColumnHeader>
                  <Table.ColumnHeader>Fornecedor</Table.ColumnHeader>
                  <Table.ColumnHeader>Data</Table.ColumnHeader>
                  <Table.ColumnHeader>Armazém</Table.ColumnHeader>
                  <Table.ColumnHeader>Estado</Table.ColumnHeader>
                  <Table.ColumnHeader textAlign="end">Total</Table.ColumnHeader>
                </Table.Row>
              </Table.Header>
              <Table.Body>
                {paged.items.map((p) => {
                  const s = purchaseStatusOf(p.status);
                  return (
                    <Table.Row key={p.id} cursor="pointer" onClick={() => setViewing(p)}>
                      <Table.Cell fontFamily="mono">
                        <Flex gap="2" align="center">
                          {p.number || "Por sincronizar"}
                          {p._pending && <PendingBadge />}
                        </Flex>
                      </Table.Cell>
                      <Table.Cell>{p.supplierName}</Table.Cell>
                      <Table.Cell>{formatDate(p.date)}</Table.Cell>
                      <Table.Cell>{p.warehouseName}</Table.Cell>
                      <Table.Cell>
                        <Badge colorPalette={s.color}>{s.label}</Badge>
                      </Table.Cell>
                      <Table.Cell textAlign="end" className="num">
                        {formatKz(p.total)}
                      </Table.Cell>
                    </Table.Row>
                  );
                })}
              </Table.Body>
            </Table.Root>
            {!paged.loading && paged.items.length === 0 && (
              <Text color="fg.muted" textAlign="center" py="6">
                {PURCHASES_EMPTY}
              </Text>
            )}
          </Box>
        )}
        <Pager page={paged.page} pageSize={paged.data?.pageSize ?? PAGE_SIZE} total={paged.data?.total ?? 0} onChange={paged.setPage} noun="compras" />
      </Card>
      {viewing && (
        <PurchaseViewer
          purchase={viewing}
          canEdit={canEdit}
          onClose={() => setViewing(null)}
          onEdit={() => {
            const p = viewing;
            setViewing(null);
            setEditing({ purchase: p });
          }}
          onChanged={paged.reload}
        />
      )}
      {editing && <PurchaseEditor purchase={editing.purchase} onClose={() => setEditing(null)} onSaved={() => paged.reload()} />}
    </Box>
  );
}
