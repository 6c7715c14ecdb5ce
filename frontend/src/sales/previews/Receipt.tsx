// The receipt of one document on screen, as it prints on an 80 mm roll, with its print button.
import { Box, Button, Text } from "@chakra-ui/react";
import { ArrowLeft, Printer } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { Link as RouterLink, useParams } from "react-router";
import { invoicesApi } from "../../core/api/endpoints/documents";
import { ReceiptPreview } from "./ReceiptPreview";
import { isAwaitingAgt, mergeAgtStatus } from "../../domain/agtStatus";
import { useTenant } from "../../shell/stores/tenant";
import { PageHeader, PageSkeleton } from "../../shell/widgets/display";
import { useCachedQuery } from "../../shell/widgets/hooks";
import { toaster } from "../../shell/widgets/toaster";
import { NOT_FOUND_TEXT, printReceipt, type ReceiptDocument } from "../../print/receipt";

const RELOAD_AFTER_MS = 2000;
const MOST_RELOADS = 5;

interface Lookup {
  local?: ReceiptDocument | null;
  invoice?: Pick<ReceiptDocument, "agtStatus" | "agtDocumentNo"> | null;
}

export default function Receipt() {
  const number = useParams().number ?? "";
  const tenant = useTenant((s) => s.tenant);
  const fetcher = useCallback(() => invoicesApi.get(number) as unknown as Promise<Lookup>, [number]);
  const { data, error, loading, reload } = useCachedQuery<Lookup>(fetcher, "doc:" + number);
  const doc = data?.local ? mergeAgtStatus(data.local, data.invoice) : null;
  const awaiting = !!doc && isAwaitingAgt(doc);

  // While the tax-authority number is on its way, a few reloads, each 2 s after the last one ended.
  const reloads = useRef(0);
  useEffect(() => {
    if (!awaiting || loading || error || reloads.current >= MOST_RELOADS) return;
    const timer = setTimeout(() => {
      reloads.current += 1;
      reload();
    }, RELOAD_AFTER_MS);
    return () => clearTimeout(timer);
  }, [data, awaiting, loading, error, reload]);

  const [busy, setBusy] = useState(false);
  const print = async () => {
    if (!tenant) return;
    setBusy(true);
    try {
      await printReceipt(number, tenant);
    } catch (failure) {
      toaster.create({ type: "error", title: failure instanceof Error ? failure.message : "Não foi possível imprimir." });
    } finally {
      setBusy(false);
    }
  };

  if (loading && !data) return <PageSkeleton />;
  if (error || !doc) return <Text color="fg.error">{error ?? NOT_FOUND_TEXT}</Text>;
  return (
    <Box>
      <Button asChild size="sm" variant="ghost" mb="2">
        <RouterLink to={"/app/documentos/" + encodeURIComponent(number)}>
          <ArrowLeft /> Voltar ao documento
        </RouterLink>
      </Button>
      <PageHeader
        title="Talão de 80 mm"
        icon={<Printer />}
        description="Para impressoras de talões. Num posto, escolha a impressora dos talões e ligue «Imprimir sem perguntar» em Lojas e postos para imprimir sem abrir o PDF; a gaveta abre pela opção do driver da impressora."
        actions={
          <Button colorPalette="brand" loading={busy} onClick={print}>
            <Printer /> Imprimir
          </Button>
        }
      />
      <ReceiptPreview doc={doc} tenant={tenant} copy={(doc.printCount ?? 0) > 0} />
    </Box>
  );
}
