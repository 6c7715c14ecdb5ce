// The levels of the chosen warehouse, with the alert switch, the CSV export and "Acertar".
import { Badge, Box, Button, Flex, Input, InputGroup, SimpleGrid, Switch, Table, Text } from "@chakra-ui/react";
import { Download, FileText, Search } from "lucide-react";
import { useCallback, useState } from "react";
import { stockApi, type PagedList } from "../../core/api";
import { isNoOfflineCopy, NoOfflineCopy } from "../../shell/widgets/notices";
import { useOnline } from "../../core/useOnline";
import { printStockReport } from "./stockReport";
import { useAuthStore } from "../../shell/stores/auth";
import { useTenant } from "../../shell/stores/tenant";
import { downloadCsv } from "../../shell/format/csv";
import { formatKz, formatQty } from "../../domain/format";
import { Card, PendingBadge, StatCard } from "../../shell/widgets/display";
import { NEEDS_INTERNET, PAGE_SIZE, usePaged, type PageRequest } from "../../shell/widgets/hooks";
import { Pager } from "../../shell/widgets/Pager";
import { toaster } from "../../shell/widgets/toaster";
import { errorMessage } from "../framework/catalogTexts";
import { AdjustStockDialog } from "./AdjustStockDialog";
import { levelBadge, stockCsvRows, type StockExportRow, type StockLevel } from "./stock";
import { useReloadWhenShown } from "./useReloadWhenShown";

type LevelsPage = PagedList<StockLevel> & { summary?: { value: number; products: number; low: number } };
type LevelFilters = { warehouseId: string; low: string };

// The product that ended each page read, per warehouse: the page after it is asked after that
// product, so the service reads that page alone however deep it lies. A search or the alert
// switch pages by number.
const pageEnds = new Map<string, string>();
const endOf = (warehouseId: string, page: number) => warehouseId + "|" + page;

async function fetchLevels(req: PageRequest<LevelFilters>): Promise<LevelsPage> {
  const plain = !req.q && !req.low;
  const after = plain ? pageEnds.get(endOf(req.warehouseId, req.page - 1)) : undefined;
  const answer = (await stockApi.levels(after ? { ...req, after } : req)) as unknown as LevelsPage;
  const last = answer.items[answer.items.length - 1];
  if (plain && last) pageEnds.set(endOf(req.warehouseId, req.page), last.productId);
  return answer;
}

export interface StockLevelsTabProps {
  warehouseId: string;
  warehouseName: string;
  canEdit: boolean;
  seeCost: boolean;
  startLow: boolean;
  /** The tab is in view: coming back into view asks for the levels again. */
  shown?: boolean;
}

export function StockLevelsTab({ warehouseId, warehouseName, canEdit, seeCost, startLow, shown = true }: StockLevelsTabProps) {
  const online = useOnline();
  const tenant = useTenant((t) => t.tenant);
  const user = useAuthStore((a) => a.user);
  const [printing, setPrinting] = useState(false);
  const [onlyLow, setOnlyLow] = useState(startLow);
  const [adjusting, setAdjusting] = useState<StockLevel | null>(null);
  const paged = usePaged(fetchLevels, { warehouseId, low: onlyLow ? "1" : "" }, "stock:levels");
  const data = paged.data as LevelsPage | null;
  useReloadWhenShown(shown, paged.reload);

  const exportCsv = useCallback(async () => {
    try {
      const { items } = (await stockApi.exportRows(warehouseId)) as unknown as { items: StockExportRow[] };
      await downloadCsv("stock-" + warehouseId + ".csv", stockCsvRows(items, seeCost));
    } catch (e) {
      toaster.create({ type: "error", title: errorMessage(e) || "Não foi possível exportar." });
    }
  }, [warehouseId, seeCost]);

  const exportPdf = useCallback(async () => {
    if (!tenant) return;
    setPrinting(true);
    try {
      const { items } = (await stockApi.exportRows(warehouseId)) as unknown as { items: StockExportRow[] };
      const issuedBy = (user && (user.name || user.email)) || undefined;
      printStockReport(items, tenant, { warehouseName, seeCost, onlyLow, issuedBy });
    } catch (e) {
      toaster.create({ type: "error", title: errorMessage(e) || "Não foi possível preparar o PDF." });
    } finally {
      setPrinting(false);
    }
  }, [tenant, user, warehouseId, warehouseName, seeCost, onlyLow]);

  const noCopy = isNoOfflineCopy(paged.error) && paged.items.length === 0;
  const costCell = (n: number | null) => (typeof n === "number" ? formatKz(n) : "—");

  return (
    <Box>
      {data?.summary && (
        <SimpleGrid columns={{ base: 1, md: seeCost ? 3 : 2 }} gap="3" mb="4">
          {seeCost && <StatCard label="Valor do stock (custo)" value={formatKz(data.summary.value)} />}
          <StatCard label="Produtos neste armazém" value={data.summary.products} />
          <StatCard label="Em alerta" value={data.summary.low} tone={data.summary.low > 0 ? "orange" : "brand"} />
        </SimpleGrid>
      )}
      <Card p="4">
        <Flex gap="3" mb="3" direction={{ base: "column", md: "row" }} align={{ md: "center" }}>
          <InputGroup flex="1" startElement={<Search size={16} />}>
            <Input aria-label="Procurar por nome ou código" placeholder="Procurar por nome ou código" maxLength={80} value={paged.q} onChange={(e) => paged.setQ(e.target.value)} />
          </InputGroup>
          <Switch.Root checked={onlyLow} onCheckedChange={(e) => setOnlyLow(e.checked)}>
            <Switch.HiddenInput />
            <Switch.Control />
            <Switch.Label>Só em alerta</Switch.Label>
          </Switch.Root>
          <Button size="sm" variant="outline" disabled={!online} title={online ? undefined : NEEDS_INTERNET} onClick={() => void exportCsv()}>
            <Download /> Exportar CSV
          </Button>
          <Button size="sm" variant="outline" disabled={!online || !tenant} loading={printing} title={online ? undefined : NEEDS_INTERNET} onClick={() => void exportPdf()}>
            <FileText /> {onlyLow ? "PDF dos alertas" : "PDF do stock"}
          </Button>
        </Flex>
        {noCopy && <NoOfflineCopy />}
        {paged.error && !noCopy && (
          <Text role="alert" color="fg.error" mb="3">
            {paged.error}
          </Text>
        )}
        {!noCopy && (
          <Box overflowX="auto" opacity={paged.loading && data ? 0.6 : 1}>
            <Table.Root size="sm">
              <Table.Header>
                <Table.Row>
                  <Table.ColumnHeader>Produto</Table.ColumnHeader>
                  <Table.ColumnHeader>Código</Table.ColumnHeader>
                  <Table.ColumnHeader textAlign="end">Quantidade</Table.ColumnHeader>
                  <Table.ColumnHeader textAlign="end">Alerta</Table.ColumnHeader>
                  {seeCost && (
                    <>
                      <Table.ColumnHeader textAlign="end">Custo</Table.ColumnHeader>
                      <Table.ColumnHeader textAlign="end">Margem</Table.ColumnHeader>
                      <Table.ColumnHeader textAlign="end">Valor</Table.ColumnHeader>
                    </>
                  )}
                  {canEdit && <Table.ColumnHeader />}
                </Table.Row>
              </Table.Header>
              <Table.Body>
                {paged.items.map((l) => {
                  const badge = levelBadge(l);
                  return (
                    <Table.Row key={l.id}>
                      <Table.Cell>
                        <Flex gap="2" align="center" wrap="wrap">
                          <Text>{l.productName}</Text>
                          {l._pending && <PendingBadge />}
                          {badge && <Badge colorPalette={badge === "Negativo" ? "red" : "orange"}>{badge}</Badge>}
                        </Flex>
                      </Table.Cell>
                      <Table.Cell>
                        <Text fontSize="xs" fontFamily="mono">
                          {[l.code, l.barcode].filter(Boolean).join(" · ") || "—"}
                        </Text>
                      </Table.Cell>
                      <Table.Cell textAlign="end" className="num">
                        {formatQty(l.qty)} {l.unit ?? ""}
                      </Table.Cell>
                      <Table.Cell textAlign="end" className="num">
                        {l.alert === null ? "—" : formatQty(l.alert)}
                      </Table.Cell>
                      {seeCost && (
                        <>
                          <Table.Cell textAlign="end">{costCell(l.cost)}</Table.Cell>
                          <Table.Cell textAlign="end">{costCell(l.margin)}</Table.Cell>
                          <Table.Cell textAlign="end">{costCell(l.value)}</Table.Cell>
                        </>
                      )}
                      {canEdit && (
                        <Table.Cell textAlign="end">
                          <Button size="xs" variant="outline" onClick={() => setAdjusting(l)}>
                            Acertar
                          </Button>
                        </Table.Cell>
                      )}
                    </Table.Row>
                  );
                })}
              </Table.Body>
            </Table.Root>
            {data && !paged.loading && !paged.error && paged.items.length === 0 && (
              <Text color="fg.muted" textAlign="center" py="6">
                {onlyLow ? "Nenhum produto em alerta neste armazém." : "Ainda sem produtos físicos neste armazém. Crie-os em Produtos e serviços."}
              </Text>
            )}
          </Box>
        )}
        <Pager page={paged.page} pageSize={data?.pageSize ?? PAGE_SIZE} total={data?.total ?? 0} onChange={paged.setPage} noun="produtos" />
      </Card>
      {adjusting && <AdjustStockDialog level={adjusting} onClose={() => setAdjusting(null)} onDone={paged.reload} />}
    </Box>
  );
}
