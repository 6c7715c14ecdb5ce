// The documents page: every sales document of the company, filtered and paged, with the fiscal
// total of what the filters select, the CSV export and the tax-authority states kept fresh.
import { Box, Button, Flex, Input, InputGroup, Skeleton, Stack, Text } from "@chakra-ui/react";
import { Download, FileText, Plus, RefreshCw, Search } from "lucide-react";
import { useMemo, useState } from "react";
import { Link as RouterLink } from "react-router";
import { invoicesApi } from "../../core/api/endpoints/documents";
import { isNoOfflineCopy, NoOfflineCopy, OfflineNotice } from "../../shell/widgets/notices";
import { downloadCsv } from "../../shell/format/csv";
import { formatKz } from "../../domain/format";
import { Card, EmptyState, PageHeader } from "../../shell/widgets/display";
import { NEEDS_INTERNET, PAGE_SIZE, useOffline, usePaged, type PageRequest } from "../../shell/widgets/hooks";
import { Pager } from "../../shell/widgets/Pager";
import { SelectField } from "../../shell/widgets/SelectField";
import { toaster } from "../../shell/widgets/toaster";
import type { Invoice } from "../../domain/documents";
import { DocumentRowActions } from "./DocumentRowActions";
import { DocumentsTable } from "./DocumentsTable";
import { csvRows, exportFileName, monthChoices, TYPE_CHOICES, type Choice } from "./listRules";
import { useAgtRefresh } from "./useAgtRefresh";

type Filters = { type: string; month: string };

type ListPage = Awaited<ReturnType<typeof invoicesApi.list>> & { fiscalTotal?: number };

// The select keeps "" for "nothing chosen": the choice of every type or month travels as "*".
const ALL = "*";
const selectable = (choices: readonly Choice[]) => choices.map((c) => ({ value: c.value || ALL, label: c.label }));
const TYPE_OPTIONS = selectable(TYPE_CHOICES);
const fromSelect = (value: string) => (value === ALL ? "" : value);

const listDocuments = (request: PageRequest<Filters>) => invoicesApi.list(request) as unknown as Promise<ListPage & { items: Invoice[] }>;

export default function Documents() {
  const offline = useOffline();
  const [filters, setFilters] = useState<Filters>({ type: "", month: "" });
  const months = useMemo(() => selectable(monthChoices(new Date())), []);
  const paged = usePaged<Invoice, Filters>(listDocuments, filters, "documents");
  const data = paged.data as (ListPage & { items: Invoice[] }) | null;
  const agt = useAgtRefresh(paged.items, !offline, paged.data);
  const [exporting, setExporting] = useState(false);

  const filtered = paged.search !== "" || filters.type !== "" || filters.month !== "";
  const total = data?.total;

  const exportCsv = async () => {
    setExporting(true);
    try {
      const answer = await invoicesApi.exportAll({ type: filters.type, month: filters.month, q: paged.search || undefined });
      await downloadCsv(exportFileName(filters.month, new Date()), csvRows(answer.documents as Invoice[]));
    } catch (failure) {
      toaster.create({ type: "error", title: "Não foi possível exportar", description: failure instanceof Error ? failure.message : undefined });
    } finally {
      setExporting(false);
    }
  };

  let list;
  if (paged.loading && !data) {
    list = (
      <Stack gap="2" aria-busy="true">
        {[0, 1, 2, 3].map((i) => (
          <Skeleton key={i} h="3rem" />
        ))}
      </Stack>
    );
  } else if (!data && isNoOfflineCopy(paged.error)) {
    list = <NoOfflineCopy />;
  } else if (data && agt.shown.length === 0) {
    list = filtered ? (
      <EmptyState icon={<Search />} title="Nenhum documento com estes filtros" description="Experimente limpar a pesquisa ou mudar o mês." />
    ) : (
      <EmptyState
        icon={<FileText />}
        title="Ainda não há documentos"
        description="Os documentos que emitir aparecem aqui, com o estado na AGT."
        action={
          <Button asChild colorPalette="brand">
            <RouterLink to="/app/documentos/novo">
              <Plus /> Emitir documento
            </RouterLink>
          </Button>
        }
      />
    );
  } else if (data) {
    list = (
      <>
        <Box opacity={paged.loading ? 0.6 : 1}>
          <DocumentsTable docs={agt.shown} actions={(doc) => <DocumentRowActions doc={doc} />} />
        </Box>
        <Text mt="3" fontWeight="bold" className="num" data-testid="fiscal-total">
          Total fiscal{filtered ? " com estes filtros" : ""}: {formatKz(data.fiscalTotal ?? 0)}
        </Text>
        <Pager page={paged.page} pageSize={data.pageSize || PAGE_SIZE} total={data.total} onChange={paged.setPage} noun="documentos" />
      </>
    );
  }

  return (
    <Box>
      <PageHeader
        icon={<FileText />}
        title="Documentos"
        description="Todas as facturas, recibos e pró-formas emitidos pela sua empresa."
        actions={
          <>
            <Button
              variant="outline"
              disabled={offline}
              title={offline ? NEEDS_INTERNET : "Pergunta à AGT o estado dos documentos por validar"}
              loading={agt.busy}
              loadingText="A verificar…"
              onClick={agt.check}
            >
              <RefreshCw /> Verificar estados
            </Button>
            <Button
              variant="outline"
              disabled={offline || !total}
              title={offline ? NEEDS_INTERNET : undefined}
              loading={exporting}
              onClick={() => void exportCsv()}
            >
              <Download /> Exportar CSV
            </Button>
            <Button asChild colorPalette="brand">
              <RouterLink to="/app/documentos/novo">
                <Plus /> Emitir
              </RouterLink>
            </Button>
          </>
        }
      />
      {paged.error && (data || !isNoOfflineCopy(paged.error)) && <OfflineNotice error={paged.error} />}
      <Card p="4">
        <Flex gap="3" direction={{ base: "column", md: "row" }} mb="3">
          <InputGroup flex="1" startElement={<Search size={16} />}>
            <Input
              aria-label="Procurar por número, cliente ou NIF"
              placeholder="Procurar por número, cliente ou NIF"
              maxLength={80}
              value={paged.q}
              onChange={(e) => paged.setQ(e.target.value)}
            />
          </InputGroup>
          <SelectField aria-label="Tipo de documento" width="12rem" searchable={false} options={TYPE_OPTIONS} value={filters.type || ALL} onChange={(type) => setFilters((f) => ({ ...f, type: fromSelect(type) }))} />
          <SelectField aria-label="Mês" width="12rem" searchable={false} options={months} value={filters.month || ALL} onChange={(month) => setFilters((f) => ({ ...f, month: fromSelect(month) }))} />
        </Flex>
        {list}
      </Card>
    </Box>
  );
}
