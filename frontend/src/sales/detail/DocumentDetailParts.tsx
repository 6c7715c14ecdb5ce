// The pieces of the document page: its heading with the outputs, the notices of a test or emulated
// document, the actions card and the dialogs (the state and the actions are `useDocumentDetail`'s).
import { Alert, Box, Button, Flex, Heading, Link, Stack, Text } from "@chakra-ui/react";
import { FileDown, Printer, Receipt, Repeat, RotateCcw, Undo2 } from "lucide-react";
import { Fragment } from "react";
import { Link as RouterLink } from "react-router";
import { formatKz } from "../../domain/format";
import type { Invoice } from "../../domain/documents";
import { useAccess } from "../../shell/access/useAccess";
import { ConfirmDialog } from "../../shell/widgets/ConfirmDialog";
import { CopyButton } from "../../shell/widgets/CopyButton";
import { Card, DocTypeBadge, TestBadge } from "../../shell/widgets/display";
import { NEEDS_INTERNET } from "../../shell/widgets/hooks";
import { Tooltip } from "../../shell/widgets/overlays";
import { InvoiceActionsDialog } from "../actions/InvoiceActionsDialog";
import { printInternalA4, typeLabel } from "../actions/documentOutputs";
import { CreditBadge } from "../list/CreditBadge";
import { documentPath } from "../list/listRules";
import { ConvertProformaDialog } from "./ConvertProformaDialog";
import { CardTitle } from "./DetailCards";
import type { DetailView } from "./detailRules";
import type { DocumentDetailState } from "./useDocumentDetail";

/** The page's state once the document is known. */
type Shown = DocumentDetailState & { view: DetailView };

export function DocumentHeading({ detail }: { detail: Shown }) {
  const { number, view, tenant, offline, busy, openPdf } = detail;
  const { doc, type } = view;
  return (
    <Flex direction={{ base: "column", xl: "row" }} gap="4" align={{ xl: "center" }} mb="4">
      <Box flex="1" minW="0">
        <Flex gap="2" align="center" wrap="wrap">
          <DocTypeBadge type={type} />
          <Heading as="h1" fontSize="2xl" fontFamily="mono" letterSpacing="-0.01em">
            {number}
          </Heading>
          {doc?.mock && <TestBadge />}
          {doc?.creditStatus && <CreditBadge status={doc.creditStatus} />}
        </Flex>
        <Text fontSize="sm" color="fg.muted" mt="1">
          {typeLabel(type)} · {view.customerName} · {formatKz(view.total)}
        </Text>
      </Box>
      <Flex gap="2" wrap="wrap">
        <CopyButton value={number} label="Copiar número" />
        {type !== "PROFORMA" && (
          <Button asChild size="xs" variant="outline">
            <RouterLink to={documentPath(number) + "/talao"}>
              <Receipt /> Talão 80 mm
            </RouterLink>
          </Button>
        )}
        {doc?.internal && tenant && (
          <Button size="xs" variant="outline" onClick={() => printInternalA4(doc, tenant)}>
            <Printer /> Imprimir A4
          </Button>
        )}
        {view.pdfUrl && (
          <Button size="xs" variant="outline" disabled={offline} title={offline ? NEEDS_INTERNET : undefined} loading={busy === "pdf"} onClick={() => void openPdf()}>
            <FileDown /> Abrir PDF
          </Button>
        )}
      </Flex>
    </Flex>
  );
}

export function DocumentNotices({ doc }: { doc: Invoice | null }) {
  return (
    <>
      {doc?.mock && (
        <Alert.Root status="warning" mb="4">
          <Alert.Indicator />
          <Alert.Title>Documento de teste, criado para experimentar a aplicação. Não existe na AGT e não tem PDF.</Alert.Title>
        </Alert.Root>
      )}
      {doc?.local && !doc.internal && (
        <Alert.Root status="info" mb="4">
          <Alert.Indicator />
          <Alert.Title>Documento emitido no emulador: não foi à Lirapont Factura nem à AGT e não tem PDF.</Alert.Title>
        </Alert.Root>
      )}
    </>
  );
}

export function DocumentActionsCard({ detail }: { detail: Shown }) {
  const { view, offline, busy, openDialog, recover } = detail;
  const { doc, type } = view;
  const access = useAccess();
  const convertLabel = doc?.status === "CONVERTED" ? "Convertida em " + (doc.convertedTo || "FR") : "Converter em Factura-Recibo";
  const creditTip = offline ? NEEDS_INTERNET : view.blockReason;
  return (
    <Card p="4">
      <CardTitle>Acções</CardTitle>
      <Stack gap="2" align="stretch">
        <Button
          colorPalette="brand"
          disabled={!view.convertible || offline}
          title={offline ? NEEDS_INTERNET : (view.convertBlockReason ?? undefined)}
          onClick={() => openDialog(type === "PROFORMA" ? "proforma" : "invoice")}
        >
          <Repeat /> {convertLabel}
        </Button>
        {view.convertBlockReason && (
          <Text fontSize="sm" color="fg.muted">
            {view.convertBlockReason}
          </Text>
        )}
        {view.recoverable && access.can("sell") && (
          <Button
            variant="outline"
            disabled={offline}
            title={offline ? NEEDS_INTERNET : "Pede de novo à Lirapont Factura o documento desta conversão e guarda-o aqui."}
            loading={busy === "recover"}
            onClick={() => void recover()}
          >
            <RotateCcw /> Recuperar recibo
          </Button>
        )}
        {(type === "FR" || type === "FT") && access.can("refund") && (
          <Tooltip content={creditTip} disabled={!creditTip}>
            <Box as="span" display="block">
              <Button w="full" variant="outline" colorPalette="red" disabled={!!view.blockReason || offline} onClick={() => openDialog("credit")}>
                <Undo2 /> Anular / rectificar factura
              </Button>
            </Box>
          </Tooltip>
        )}
        {doc?.credits && doc.credits.length > 0 && (
          <Text fontSize="sm">
            Notas de crédito:{" "}
            {doc.credits.map((nc, i) => (
              <Fragment key={nc}>
                {i > 0 && ", "}
                <Link asChild color="brand.fg" fontFamily="mono">
                  <RouterLink to={documentPath(nc)}>{nc}</RouterLink>
                </Link>
              </Fragment>
            ))}
          </Text>
        )}
        {doc?.creditedFrom && (
          <Text fontSize="sm">
            Rectifica{" "}
            <Link asChild color="brand.fg" fontFamily="mono">
              <RouterLink to={documentPath(doc.creditedFrom)}>{doc.creditedFrom}</RouterLink>
            </Link>
            {doc.reason ? " · " + doc.reason : ""}
          </Text>
        )}
        {type === "PROFORMA" && (
          <Text fontSize="sm" color="fg.muted">
            Pró-formas não têm valor fiscal. Quando o cliente aceitar, emita a factura correspondente.
          </Text>
        )}
      </Stack>
    </Card>
  );
}

export function DocumentDialogs({ detail }: { detail: Shown }) {
  const { number, view, dialog, closeDialog, convertInvoice, proformaConverted, credited } = detail;
  const { doc } = view;
  return (
    <>
      {dialog === "proforma" && doc && <ConvertProformaDialog doc={doc} onClose={closeDialog} onConverted={proformaConverted} />}
      <ConfirmDialog
        open={dialog === "invoice"}
        title="Converter em Factura-Recibo?"
        description="Use quando o cliente já pagou esta factura. É criada uma Factura-Recibo associada e esta factura fica marcada como convertida."
        confirmLabel="Converter"
        onConfirm={convertInvoice}
        onClose={closeDialog}
      />
      {dialog === "credit" && <InvoiceActionsDialog number={number} doc={doc} onClose={closeDialog} onDone={credited} />}
    </>
  );
}
