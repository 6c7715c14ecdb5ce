// The actions of one row of the documents list: the A4 of an internal document, the platform's PDF
// and the menu (copy the number, reuse, recover the receipt, cancel or rectify).
import { Box, Button, Flex } from "@chakra-ui/react";
import { ChevronDown, Copy, FileDown, Printer, RotateCcw, Undo2, FileInput } from "lucide-react";
import { useState } from "react";
import { useNavigate } from "react-router";
import { invoicesApi } from "../../core/api/endpoints/documents";
import { useAccess } from "../../shell/access/useAccess";
import { useTenant } from "../../shell/stores/tenant";
import { NEEDS_INTERNET, useOffline } from "../../shell/widgets/hooks";
import { MenuContent, MenuItem, MenuRoot, MenuSeparator, MenuTrigger } from "../../shell/widgets/overlays";
import { toaster } from "../../shell/widgets/toaster";
import { creditNoteBlockReason } from "../docs";
import type { Invoice, InvoiceLookup } from "../../domain/documents";
import { clearAnswers, InvoiceActionsDialog } from "../actions/InvoiceActionsDialog";
import { documentFileName, openDocumentPdf, printInternalA4 } from "../actions/documentOutputs";
import { documentPath, reuseDraft } from "./listRules";

const messageOf = (failure: unknown) => (failure instanceof Error ? failure.message : undefined);

export function DocumentRowActions({ doc }: { doc: Invoice }) {
  const navigate = useNavigate();
  const offline = useOffline();
  const access = useAccess();
  const tenant = useTenant((s) => s.tenant);
  const [busy, setBusy] = useState<"pdf" | "menu" | null>(null);
  const [crediting, setCrediting] = useState(false);
  if (doc._pending) return null;
  const number = doc.invoiceNumber;
  const outside = !!doc.mock || !!doc.local;

  const openPdf = async () => {
    setBusy("pdf");
    await openDocumentPdf(() => invoicesApi.pdfFile(number), documentFileName(doc) + ".pdf");
    setBusy(null);
  };

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(number);
      toaster.create({ type: "success", title: "Número copiado", description: number });
    } catch {
      toaster.create({ type: "error", title: "Não foi possível copiar" });
    }
  };

  const reuse = async () => {
    setBusy("menu");
    try {
      const answer = await invoicesApi.get(number);
      const draft = reuseDraft(number, (answer as unknown as InvoiceLookup).local);
      navigate("/app/documentos/novo", { state: { reuse: draft } });
    } catch (failure) {
      toaster.create({ type: "error", title: "Não foi possível reusar", description: messageOf(failure) });
    } finally {
      setBusy(null);
    }
  };

  const recover = async () => {
    setBusy("menu");
    try {
      const answer = await invoicesApi.convert(number);
      const fresh = (answer.invoice as Invoice | undefined)?.invoiceNumber ?? "";
      toaster.create({ type: "success", title: "Recibo recuperado", description: fresh || undefined });
      clearAnswers();
      if (fresh) navigate(documentPath(fresh));
    } catch (failure) {
      toaster.create({ type: "error", title: "Não foi possível recuperar o recibo", description: messageOf(failure) });
    } finally {
      setBusy(null);
    }
  };

  const offlineTitle = offline ? NEEDS_INTERNET : undefined;
  const canReuse = doc.invoiceType !== "NC" && access.can("sell");
  const canRecover = doc.invoiceType === "FT" && doc.status === "CONVERTED" && !doc.convertedTo && !outside && access.can("sell");
  const canCredit = (doc.invoiceType === "FR" || doc.invoiceType === "FT") && access.can("refund");
  const block = canCredit ? creditNoteBlockReason(doc, tenant?.fe?.configured ?? false) : null;

  // Below the widest screens the two outputs show their icons only, so that the column keeps
  // its menu in view beside the list's other columns.
  return (
    <Flex gap="1" justify="flex-end" align="center" whiteSpace="nowrap">
      {doc.internal && tenant && (
        <Button size="xs" variant="outline" aria-label="A4" title="Imprimir em A4 (documento interno, sem PDF da Lirapont Factura)" onClick={() => printInternalA4(doc, tenant)}>
          <Printer />
          <Box as="span" hideBelow="2xl">
            A4
          </Box>
        </Button>
      )}
      {!outside && doc.invoiceUrl && (
        <Button size="xs" variant="outline" aria-label="PDF" disabled={offline} title={offline ? NEEDS_INTERNET : "Abrir PDF"} loading={busy === "pdf"} onClick={() => void openPdf()}>
          <FileDown />
          <Box as="span" hideBelow="2xl">
            PDF
          </Box>
        </Button>
      )}
      <MenuRoot positioning={{ placement: "bottom-end" }}>
        <MenuTrigger>
          <Button size="xs" variant="ghost" aria-label={"Acções de " + number} loading={busy === "menu"}>
            Acções <ChevronDown />
          </Button>
        </MenuTrigger>
        <MenuContent>
          <MenuItem value="copy" onClick={() => void copy()}>
            <Copy /> Copiar número do documento
          </MenuItem>
          {canReuse && (
            <MenuItem value="reuse" disabled={offline || busy !== null} title={offlineTitle} onClick={() => void reuse()}>
              <FileInput /> Reusar dados
            </MenuItem>
          )}
          {canRecover && (
            <MenuItem value="recover" disabled={offline || busy !== null} title={offlineTitle} onClick={() => void recover()}>
              <RotateCcw /> Recuperar recibo
            </MenuItem>
          )}
          {canCredit && (
            <>
              <MenuSeparator />
              <MenuItem value="credit" color="fg.error" disabled={offline || block !== null} title={offline ? NEEDS_INTERNET : (block ?? undefined)} onClick={() => setCrediting(true)}>
                <Undo2 /> Anular / rectificar factura
              </MenuItem>
            </>
          )}
        </MenuContent>
      </MenuRoot>
      {crediting && (
        <InvoiceActionsDialog
          number={number}
          onClose={() => setCrediting(false)}
          onDone={(nc) => {
            setCrediting(false);
            navigate(documentPath(nc));
          }}
        />
      )}
    </Flex>
  );
}
