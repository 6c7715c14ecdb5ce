// The "Actividade" tab: the log filtered by dates, person, store and kind, paged by the service's
// cursor, exported as CSV or as a printed report.
import { Badge, Box, Button, Field, Grid, Input, Table, Text } from "@chakra-ui/react";
import { FileDown, FileSpreadsheet } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { activityApi } from "../../core/api/endpoints";
import { OfflineNotice } from "../../shell/widgets/notices";
import { printActivityReport } from "./activityReport";
import { everyStoreLabel, storesInReach } from "../../shell/access/rules";
import { useAccess } from "../../shell/access/useAccess";
import { downloadCsv } from "../../shell/format/csv";
import { formatDate, formatKz } from "../../domain/format";
import { useAuthStore, useTenant } from "../../shell/stores";
import { Card } from "../../shell/widgets/display";
import { Loader } from "../../shell/widgets/Loader";
import { SelectField } from "../../shell/widgets/SelectField";
import { toaster } from "../../shell/widgets/toaster";
import type { ActivityEntry, ActivityMeta } from "../reportTypes";
import { ACTIVITY_KINDS, activityCsv, activityQuery, collectActivity, defaultActivityFilters, kindBadge, kindName, roleText, whereText, type ActivityFilters, type ActivityPage } from "./activity";

export const LOG_ERROR_TEXT = "Não foi possível carregar o registo.";

const errorText = (e: unknown) => (e instanceof Error && e.message) || LOG_ERROR_TEXT;
const readPage = (q: Record<string, string | number>) => activityApi.list(q) as unknown as Promise<ActivityPage>;

export function ActivityLog({ meta }: { meta: ActivityMeta | null }) {
  const user = useAuthStore((s) => s.user);
  const access = useAccess();
  const tenant = useTenant((s) => s.tenant);
  const [filters, setFilters] = useState<ActivityFilters>(() => defaultActivityFilters());
  const [rows, setRows] = useState<ActivityEntry[]>([]);
  const [cursor, setCursor] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [printing, setPrinting] = useState(false);
  // Answers for filters that are no longer current are dropped.
  const round = useRef(0);

  useEffect(() => {
    const mine = ++round.current;
    setLoading(true);
    setError(null);
    readPage(activityQuery(filters)).then(
      (answer) => {
        if (mine !== round.current) return;
        setRows(answer.items ?? []);
        setCursor(answer.next || null);
        setLoading(false);
      },
      (e) => {
        if (mine !== round.current) return;
        setError(errorText(e));
        setLoading(false);
      },
    );
  }, [filters]);

  const loadMore = () => {
    const mine = round.current;
    setLoading(true);
    readPage(activityQuery(filters, cursor)).then(
      (answer) => {
        if (mine !== round.current) return;
        setRows((old) => [...old, ...(answer.items ?? [])]);
        setCursor(answer.next || null);
        setLoading(false);
      },
      (e) => {
        if (mine !== round.current) return;
        setError(errorText(e));
        setLoading(false);
      },
    );
  };

  const set = (change: Partial<ActivityFilters>) => setFilters((f) => ({ ...f, ...change }));
  const people = (meta?.people ?? []).map((p) => ({ value: p.uid, label: p.name + (p.active === false ? " (inactivo)" : "") }));
  const stores = storesInReach(access, meta?.stores ?? []).map((s) => ({ value: s.id, label: s.name }));
  const everyStore = everyStoreLabel(access, meta?.stores ?? []);
  const whereOf = (e: ActivityEntry) => whereText(e.storeId, e.postoId, meta);

  const collect = async () => {
    try {
      return await collectActivity(filters);
    } catch (e) {
      toaster.create({ type: "error", title: errorText(e) });
      return null;
    }
  };
  const exportCsv = async () => {
    const all = await collect();
    if (all) await downloadCsv(`actividade-${filters.from}-${filters.to}.csv`, activityCsv(all.entries, meta, all.truncated));
  };
  const exportPdf = async () => {
    if (!tenant) return;
    setPrinting(true);
    const all = await collect();
    setPrinting(false);
    if (!all) return;
    printActivityReport(all.entries, tenant, {
      from: filters.from,
      to: filters.to,
      personLabel: people.find((p) => p.value === filters.actorUid)?.label ?? "Todas as pessoas",
      storeLabel: stores.find((s) => s.value === filters.storeId)?.label ?? everyStore,
      kindLabel: filters.kind ? kindName(filters.kind) : "Todos os tipos",
      issuedBy: user?.name || user?.email || undefined,
      whereOf,
      kindName,
      truncated: all.truncated,
    });
  };

  return (
    <Box>
      <Card p="4" mb="4">
        <Grid templateColumns={{ base: "repeat(2, 1fr)", md: "repeat(3, 1fr)", xl: "repeat(5, 1fr) auto" }} gap="3" alignItems="end">
          <Field.Root>
            <Field.Label>De</Field.Label>
            <Input type="date" max={filters.to || undefined} value={filters.from} onChange={(e) => set({ from: e.target.value })} />
          </Field.Root>
          <Field.Root>
            <Field.Label>Até</Field.Label>
            <Input type="date" min={filters.from || undefined} value={filters.to} onChange={(e) => set({ to: e.target.value })} />
          </Field.Root>
          <Field.Root>
            <Field.Label>Pessoa</Field.Label>
            <SelectField aria-label="Pessoa" placeholder="Todas as pessoas" value={filters.actorUid} options={[{ value: "", label: "Todas as pessoas" }, ...people]} onChange={(v) => set({ actorUid: v })} />
          </Field.Root>
          {/* A member of one store has no store to choose. */}
          {(access.storeIds === null || stores.length > 1) && (
            <Field.Root>
              <Field.Label>Loja</Field.Label>
              <SelectField aria-label="Loja" placeholder={everyStore} value={filters.storeId} options={[{ value: "", label: everyStore }, ...stores]} onChange={(v) => set({ storeId: v })} />
            </Field.Root>
          )}
          <Field.Root>
            <Field.Label>Tipo</Field.Label>
            <SelectField aria-label="Tipo" placeholder="Tudo" value={filters.kind} options={[{ value: "", label: "Tudo" }, ...ACTIVITY_KINDS.map((k) => ({ value: k.kind, label: k.filter }))]} onChange={(v) => set({ kind: v })} />
          </Field.Root>
          <Box display="flex" gap="2">
            <Button variant="outline" disabled={rows.length === 0} onClick={() => void exportCsv()}>
              <FileSpreadsheet /> CSV
            </Button>
            <Button variant="outline" disabled={rows.length === 0 || !tenant} loading={printing} onClick={() => void exportPdf()}>
              <FileDown /> PDF
            </Button>
          </Box>
        </Grid>
      </Card>
      {error && <OfflineNotice error={error} />}
      {loading && rows.length === 0 ? (
        <Loader />
      ) : rows.length === 0 && !error ? (
        <Text color="fg.muted" fontSize="sm" py="4">
          Nada registado neste período.
        </Text>
      ) : (
        rows.length > 0 && (
          // A box that may scroll sideways is a Tab stop, so the keyboard can scroll it too.
          <Table.ScrollArea tabIndex={0} role="region" aria-label="Registo de actividade">
            <Table.Root size="sm">
              <Table.Header>
                <Table.Row>
                  <Table.ColumnHeader>Quando</Table.ColumnHeader>
                  <Table.ColumnHeader>Quem</Table.ColumnHeader>
                  <Table.ColumnHeader>Onde</Table.ColumnHeader>
                  <Table.ColumnHeader>O quê</Table.ColumnHeader>
                  <Table.ColumnHeader textAlign="end">Valor</Table.ColumnHeader>
                </Table.Row>
              </Table.Header>
              <Table.Body>
                {rows.map((e) => {
                  const badge = kindBadge(e.kind);
                  return (
                    <Table.Row key={e.id}>
                      {/* Cells wrap (the kit's default is one line) so that every column fits the box. */}
                      <Table.Cell className="num" whiteSpace="normal">
                        {formatDate(e.occurredAt || e.at, true)}
                        {e.occurredAt && (
                          <Text fontSize="xs" color="fg.muted">
                            {"sem internet, enviado " + formatDate(e.at, true)}
                          </Text>
                        )}
                      </Table.Cell>
                      <Table.Cell whiteSpace="normal">
                        {e.actor?.name || "—"}
                        {e.actor?.role && (
                          <Text fontSize="xs" color="fg.muted">
                            {roleText(e.actor.role)}
                          </Text>
                        )}
                      </Table.Cell>
                      <Table.Cell whiteSpace="normal" overflowWrap="anywhere">
                        {whereOf(e)}
                      </Table.Cell>
                      <Table.Cell whiteSpace="normal" overflowWrap="anywhere" minW="10rem">
                        <Badge colorPalette={badge.colour} mr="2">
                          {badge.label}
                        </Badge>
                        {e.summary}
                      </Table.Cell>
                      <Table.Cell textAlign="end" className="num" whiteSpace="nowrap">
                        {typeof e.amount === "number" ? formatKz(e.amount) : ""}
                      </Table.Cell>
                    </Table.Row>
                  );
                })}
              </Table.Body>
            </Table.Root>
          </Table.ScrollArea>
        )
      )}
      {(cursor || (loading && rows.length > 0)) && (
        <Box textAlign="center" mt="3">
          <Button variant="outline" loading={loading} onClick={loadMore}>
            Carregar mais
          </Button>
        </Box>
      )}
    </Box>
  );
}
