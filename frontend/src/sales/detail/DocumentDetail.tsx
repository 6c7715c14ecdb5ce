// The page of one sales document: as the application knows it with the platform's newer
// tax-authority state, its preview, the ways to print it and what may still be done with it.
import { Alert, Box, Button, Flex, Grid, Heading, Link, Skeleton, Stack, Text } from "@chakra-ui/react";
import { ArrowLeft, FileDown, Printer, Receipt, Repeat, RotateCcw, Undo2 } from "lucide-react";
import { Fragment, useCallback, useState } from "react";
import { Link as RouterLink, useNavigate, useParams } from "react-router";
import { invoicesApi } from "../../core/api/endpoints/documents";
import { outcomeUnknown } from "../../core/api/writeKey";
import { isNoOfflineCopy, NoOfflineCopy } from "../../shell/widgets/notices";
import { useAccess } from "../../shell/access/useAccess";
import { agtStatusOf } from "../../domain/constants";
import { formatKz } from "../../domain/format";
import { useTenant } from "../../shell/stores/tenant";
import { ConfirmDialog } from "../../shell/widgets/ConfirmDialog";
import { CopyButton } from "../../shell/widgets/CopyButton";
import { Card, DocTypeBadge, TestBadge } from "../../shell/widgets/display";
import { NEEDS_INTERNET, useCachedQuery, useOffline } from "../../shell/widgets/hooks";
import { Tooltip } from "../../shell/widgets/overlays";
import { toaster } from "../../shell/widgets/toaster";
import type { Invoice, InvoiceLookup } from "../../domain/documents";
import { clearAnswers, InvoiceActionsDialog } from "../actions/InvoiceActionsDialog";
import { documentFileName, openDocumentPdf, printInternalA4, typeLabel } from "../actions/documentOutputs";
import { CreditBadge } from "../list/CreditBadge";
import { documentPath } from "../list/listRules";
import { ConvertProformaDialog } from "./ConvertProformaDialog";
import { AgtCard, CardTitle, HistoryCard, InternalCard } from "./DetailCards";
import { DocumentPreview } from "./DocumentPreview";
import { convertedTarget, detailView } from "./detailRules";

const messageOf = (failure: unknown) => (failure instanceof Error ? failure.message : undefined);

type Busy = "pdf" | "check" | "recover" | null;

export default function DocumentDetail() {
  const number = useParams().number ?? "";
  const navigate = useNavigate();
  const offline = useOffline();
  const access = useAccess();
  const tenant = useTenant((s) => s.tenant);
  const fetcher = useCallback(() => invoicesApi.get(number) as unknown as Promise<InvoiceLookup>, [number]);
  const query = useCachedQuery<InvoiceLookup>(fetcher, "document:" + number);
  const [busy, setBusy] = useState<Busy>(null);
  const [dialog, setDialog] = useState<"proforma" | "invoice" | "credit" | null>(null);

  /** Reads the document again and shows the answer before going on. */
  const reloadNow = async () => {
    try {
      query.setData((await fetcher()) ?? null);
    } catch {
      query.reload();
    }
  };
  const reloadTenant = () => void useTenant.getState().load().catch(() => undefined);
  const after = (answered: string | null | undefined) => {
    const target = convertedTarget(number, answered);
    if (target) navigate(documentPath(target));
    else void reloadNow();
  };

  if (query.loading && !query.data) {
    return (
      <Grid templateColumns={{ base: "1fr", lg: "minmax(0, 3fr) minmax(0, 2fr)" }} gap="4" aria-busy="true">
        <Skeleton h="32rem" />
        <Skeleton h="20rem" />
      </Grid>
    );
  }
  const view = query.data ? detailView(query.data, tenant?.fe?.configured ?? false) : null;
  if (!view || (!view.doc && !view.platform)) {
    if (isNoOfflineCopy(query.error)) return <NoOfflineCopy />;
    return (
      <Alert.Root status="error">
        <Alert.Indicator />
        <Alert.Title>{query.error || "Documento não encontrado."}</Alert.Title>
      </Alert.Root>
    );
  }
  const { doc, type } = view;

  const openPdf = async () => {
    setBusy("pdf");
    await openDocumentPdf(() => invoicesApi.pdfFile(number), documentFileName({ issuedAt: doc?.issuedAt, invoiceNumber: number, invoiceType: type }) + ".pdf");
    setBusy(null);
  };

  const check = async () => {
    setBusy("check");
    try {
      const answer = await invoicesApi.feStatus(number);
      const description = answer.agtStatus ? agtStatusOf(answer.agtStatus).label : undefined;
      if (answer.resubmitted) toaster.create({ type: "info", title: "Documento reenviado à AGT", description });
      else toaster.create({ type: "success", title: "Estado actualizado", description });
      await reloadNow();
    } catch (failure) {
      toaster.create({ type: "error", title: "Não foi possível verificar", description: messageOf(failure) });
    } finally {
      setBusy(null);
    }
  };

  const convertInvoice = async () => {
    try {
      const answer = await invoicesApi.convert(number);
      const fresh = (answer.invoice as Invoice | undefined)?.invoiceNumber ?? "";
      toaster.create({ type: "success", title: "Factura-Recibo criada", description: fresh || undefined });
      reloadTenant();
      after(fresh);
    } catch (failure) {
      // The answer may have been lost after the service converted it: the invoice read again says.
      const landed = outcomeUnknown(failure) ? await convertedAfterAll() : null;
      if (landed) {
        toaster.create({ type: "success", title: "Factura-Recibo criada", description: landed });
        reloadTenant();
        after(landed);
        return;
      }
      toaster.create({ type: "error", title: "Não foi possível converter", description: messageOf(failure) });
    }
  };

  /** The receipt the invoice was converted into, read again from the service; null when none or unread. */
  const convertedAfterAll = async (): Promise<string | null> => {
    try {
      const fresh = (await fetcher()) ?? null;
      query.setData(fresh);
      const to = fresh?.local?.status === "CONVERTED" ? fresh.local.convertedTo : null;
      return typeof to === "string" && to ? to : null;
    } catch {
      return null;
    }
  };

  const recover = async () => {
    setBusy("recover");
    try {
      const answer = await invoicesApi.convert(number);
      const fresh = (answer.invoice as Invoice | undefined)?.invoiceNumber ?? "";
      toaster.create({ type: "success", title: "Recibo recuperado", description: fresh || undefined });
      clearAnswers();
      after(fresh);
    } catch (failure) {
      toaster.create({ type: "error", title: "Não foi possível recuperar o recibo", description: messageOf(failure) });
    } finally {
      setBusy(null);
    }
  };

  const convertLabel = doc?.status === "CONVERTED" ? "Convertida em " + (doc.convertedTo || "FR") : "Converter em Factura-Recibo";
  const creditTip = offline ? NEEDS_INTERNET : view.blockReason;

  return (
    <Box>
      <Button asChild size="sm" variant="ghost" mb="2">
        <RouterLink to="/app/documentos">
          <ArrowLeft /> Documentos
        </RouterLink>
      </Button>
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

      <Grid templateColumns={{ base: "1fr", lg: "minmax(0, 3fr) minmax(0, 2fr)" }} gap="4" alignItems="start">
        <DocumentPreview tenant={tenant} view={view} number={number} />
        <Stack gap="4">
          {view.fiscal && doc?.internal && <InternalCard doc={doc} />}
          {view.fiscal && doc && !doc.internal && <AgtCard doc={doc} offline={offline} checking={busy === "check"} onCheck={() => void check()} />}
          <Card p="4">
            <CardTitle>Acções</CardTitle>
            <Stack gap="2" align="stretch">
              <Button
                colorPalette="brand"
                disabled={!view.convertible || offline}
                title={offline ? NEEDS_INTERNET : (view.convertBlockReason ?? undefined)}
                onClick={() => setDialog(type === "PROFORMA" ? "proforma" : "invoice")}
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
                    <Button w="full" variant="outline" colorPalette="red" disabled={!!view.blockReason || offline} onClick={() => setDialog("credit")}>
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
          <HistoryCard doc={doc} platform={view.platform} />
        </Stack>
      </Grid>

      {dialog === "proforma" && doc && (
        <ConvertProformaDialog
          doc={doc}
          onClose={() => setDialog(null)}
          onConverted={(fresh) => {
            toaster.create({ type: "success", title: "Factura-Recibo criada", description: fresh || undefined });
            clearAnswers();
            setDialog(null);
            reloadTenant();
            after(fresh);
          }}
        />
      )}
      <ConfirmDialog
        open={dialog === "invoice"}
        title="Converter em Factura-Recibo?"
        description="Use quando o cliente já pagou esta factura. É criada uma Factura-Recibo associada e esta factura fica marcada como convertida."
        confirmLabel="Converter"
        onConfirm={convertInvoice}
        onClose={() => setDialog(null)}
      />
      {dialog === "credit" && (
        <InvoiceActionsDialog
          number={number}
          doc={doc}
          onClose={() => setDialog(null)}
          onDone={(nc) => {
            setDialog(null);
            navigate(documentPath(nc));
          }}
        />
      )}
    </Box>
  );
}
