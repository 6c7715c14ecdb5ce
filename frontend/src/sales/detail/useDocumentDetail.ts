// The document page's state: the document read (from the cache first), the action under way, the one
// dialog open, and the actions themselves: the PDF, the tax-authority check, the conversions and the
// recovery of a converted receipt. An action that makes a new document goes to it; any other reads the
// document again.
import { useCallback, useState } from "react";
import { useNavigate } from "react-router";
import { invoicesApi } from "../../core/api/endpoints/documents";
import { outcomeUnknown } from "../../core/api/writeKey";
import { agtStatusOf } from "../../domain/constants";
import type { Invoice, InvoiceLookup } from "../../domain/documents";
import { useTenant } from "../../shell/stores/tenant";
import { useCachedQuery, useOffline } from "../../shell/widgets/hooks";
import { toaster } from "../../shell/widgets/toaster";
import { clearAnswers } from "../actions/InvoiceActionsDialog";
import { documentFileName, openDocumentPdf } from "../actions/documentOutputs";
import { documentPath } from "../list/listRules";
import { convertedTarget, detailView } from "./detailRules";

const messageOf = (failure: unknown) => (failure instanceof Error ? failure.message : undefined);

export type DetailBusy = "pdf" | "check" | "recover" | null;

/** The one dialog open over the page: converting a pro-forma, converting an invoice, a credit note. */
export type DetailDialog = "proforma" | "invoice" | "credit" | null;

export function useDocumentDetail(number: string) {
  const navigate = useNavigate();
  const offline = useOffline();
  const tenant = useTenant((s) => s.tenant);
  const fetcher = useCallback(() => invoicesApi.get(number) as unknown as Promise<InvoiceLookup>, [number]);
  const query = useCachedQuery<InvoiceLookup>(fetcher, "document:" + number);
  const [busy, setBusy] = useState<DetailBusy>(null);
  const [dialog, setDialog] = useState<DetailDialog>(null);
  const view = query.data ? detailView(query.data, tenant?.fe?.configured ?? false) : null;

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

  const openPdf = async () => {
    if (!view) return;
    setBusy("pdf");
    await openDocumentPdf(() => invoicesApi.pdfFile(number), documentFileName({ issuedAt: view.doc?.issuedAt, invoiceNumber: number, invoiceType: view.type }) + ".pdf");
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

  /** The pro-forma's dialog converted it into `fresh`. */
  const proformaConverted = (fresh: string) => {
    toaster.create({ type: "success", title: "Factura-Recibo criada", description: fresh || undefined });
    clearAnswers();
    setDialog(null);
    reloadTenant();
    after(fresh);
  };

  /** The credit note `credit` was issued for this document. */
  const credited = (credit: string) => {
    setDialog(null);
    navigate(documentPath(credit));
  };

  const closeDialog = () => setDialog(null);

  return { number, offline, tenant, query, view, busy, dialog, openDialog: setDialog, closeDialog, openPdf, check, convertInvoice, recover, proformaConverted, credited };
}

export type DocumentDetailState = ReturnType<typeof useDocumentDetail>;
