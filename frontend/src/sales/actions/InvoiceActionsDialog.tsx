// "Acções da factura": cancel a whole document, take quantities off its lines, or write a credit
// note's items by hand. One idempotency key per body sent: a failed issue is retried with the same
// key, so a lost answer never makes a second credit note; after a failure whose outcome is unknown
// the service is asked about the key before anything else is sent.
import { Alert, Button, Dialog, Skeleton, Stack, Text } from "@chakra-ui/react";
import { ArrowLeft } from "lucide-react";
import { useEffect, useState } from "react";
import { invoicesApi } from "../../core/api/endpoints/documents";
import { useQueryCache } from "../../core/queryCache";
import { useTenant } from "../../shell/stores/tenant";
import { DialogContent } from "../../shell/widgets/overlays";
import { toaster } from "../../shell/widgets/toaster";
import { creditNoteBlockReason, NOT_IN_APP_TEXT } from "../docs";
import { readStationDevice } from "../../core/session/station";
import type { Invoice, InvoiceLookup } from "../../domain/documents";
import { alreadyIssuedText, comparedBody, freshIssueKey, inFlight, issuedUnder, keyForBody, outcomeUnknown, useIssueKeySlot } from "../issueKey";
import { canIssueCredit, creditBody, creditIssueError, tillRefundText, type CreditForm, type CreditMode } from "./creditRules";
import { ChooseStep, CreditSummaryCard, FullStep, LinesStep, ManualStep, type IssuingMode } from "./CreditSteps";

export interface InvoiceActionsDialogProps {
  number: string;
  doc?: Invoice | null;
  onClose: () => void;
  onDone: (creditNoteNumber: string) => void;
}


const TITLES: Record<CreditMode, string> = {
  choose: "Acções da factura",
  full: "Anular factura",
  lines: "Rectificar factura",
  manual: "Nota de crédito manual",
};

export const CREDIT_UNKNOWN_TEXT = "Não se sabe se a nota de crédito anterior foi emitida: verifique a ligação e tente de novo.";
export const CREDIT_CHANGED_TEXT = "A nota de crédito corrigida ainda não foi emitida: carregue de novo para a emitir.";

const EMPTY_FORM: Omit<CreditForm, "mode"> = { reason: "", restock: true, taken: {}, items: [], code: null };

const messageOf = (failure: unknown) => (failure instanceof Error && failure.message ? failure.message : null);

/** Answers are cleared so that lists and totals reload, and every mounted query fetches again. */
export function clearAnswers(): void {
  const cache = useQueryCache.getState();
  cache.clear();
  cache.bumpEpoch();
}

export function InvoiceActionsDialog({ number, doc: given, onClose, onDone }: InvoiceActionsDialogProps) {
  const withLines = given && Array.isArray(given.items) ? given : null;
  const [doc, setDoc] = useState<Invoice | null>(withLines);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [form, setForm] = useState<CreditForm>({ mode: "choose", ...EMPTY_FORM });
  const [picked, setPicked] = useState<IssuingMode | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const keyConfigured = useTenant((s) => s.tenant?.fe?.configured ?? false);
  // The credit note of this document: its key outlasts the dialog and the page.
  const tenantId = useTenant((s) => s.tenant?.id ?? "");
  const issueKey = useIssueKeySlot("credit." + tenantId + "." + number);

  useEffect(() => {
    if (withLines) return;
    let live = true;
    invoicesApi.get(number).then(
      (answer) => {
        if (!live) return;
        const local = (answer as unknown as InvoiceLookup).local;
        if (local) setDoc(local);
        else setLoadError(NOT_IN_APP_TEXT);
      },
      (failure: unknown) => live && setLoadError(messageOf(failure) ?? "Não foi possível abrir o documento."),
    );
    return () => {
      live = false;
    };
    // The document given decides once, when the dialog opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [number]);

  const block = doc ? creditNoteBlockReason(doc, keyConfigured) : null;
  const goTo = (mode: CreditMode) => {
    setForm((f) => ({ ...f, mode }));
    setError(null);
    // A step visited anew is a new request, unless the last one may have been issued: its key
    // is asked about first.
    if (!issueKey.current.unknown) issueKey.current = freshIssueKey();
  };
  const change = (patch: Partial<CreditForm>) => setForm((f) => ({ ...f, ...patch }));

  const issue = async () => {
    if (!doc || busy) return;
    const refusal = creditIssueError(doc, form);
    if (refusal) {
      setError(refusal);
      return;
    }
    setBusy(true);
    setError(null);
    const body = creditBody(doc, form, readStationDevice()?.postoId ?? null);
    try {
      if (issueKey.current.unknown) {
        const number = await issuedUnder(issueKey.current.key, invoicesApi.byKey);
        if (number === null) {
          setError(CREDIT_UNKNOWN_TEXT);
          return;
        }
        if (number) {
          const unchanged = comparedBody(body) === issueKey.current.sent;
          issueKey.current = freshIssueKey();
          clearAnswers();
          if (unchanged) {
            toaster.create({ type: "info", title: alreadyIssuedText(number) });
            onDone(number);
          } else setError(alreadyIssuedText(number) + ". " + CREDIT_CHANGED_TEXT);
          return;
        }
        issueKey.current = { ...issueKey.current, unknown: false };
      }
      issueKey.current = inFlight(keyForBody(issueKey.current, body));
      const answer = await invoicesApi.creditNote(doc.invoiceNumber, body, issueKey.current.key);
      issueKey.current = freshIssueKey();
      const note = answer.invoice as Invoice;
      const description = doc.invoiceType === "FR" ? tillRefundText(note) : undefined;
      toaster.create({ type: "success", title: "Nota de crédito " + note.invoiceNumber + " emitida", description });
      clearAnswers();
      onDone(note.invoiceNumber);
    } catch (failure) {
      issueKey.current = { ...issueKey.current, unknown: outcomeUnknown(failure) };
      setError(messageOf(failure) ?? "Não foi possível emitir.");
    } finally {
      setBusy(false);
    }
  };

  const stepProps = doc ? { doc, form, change, busy } : null;
  let body;
  if (loadError) {
    body = (
      <Alert.Root status="error">
        <Alert.Indicator />
        <Alert.Title>{loadError}</Alert.Title>
      </Alert.Root>
    );
  } else if (!stepProps) {
    body = (
      <Stack gap="3" aria-busy="true">
        <Skeleton h="4rem" />
        <Skeleton h="8rem" />
      </Stack>
    );
  } else {
    body = (
      <>
        <CreditSummaryCard doc={stepProps.doc} />
        {block ? (
          <Alert.Root status="warning">
            <Alert.Indicator />
            <Alert.Title>{block}</Alert.Title>
          </Alert.Root>
        ) : form.mode === "choose" ? (
          <ChooseStep doc={stepProps.doc} picked={picked} onPick={setPicked} />
        ) : form.mode === "full" ? (
          <FullStep {...stepProps} />
        ) : form.mode === "lines" ? (
          <LinesStep {...stepProps} />
        ) : (
          <ManualStep {...stepProps} />
        )}
      </>
    );
  }

  const ready = !!doc && !block && !loadError;
  const issueLabel = form.mode === "full" ? "Confirmar anulação" : "Emitir nota de crédito";
  return (
    <Dialog.Root
      open
      size="lg"
      placement="center"
      scrollBehavior="inside"
      closeOnEscape={!busy}
      closeOnInteractOutside={!busy}
      onOpenChange={(e) => {
        if (!e.open && !busy) onClose();
      }}
    >
      <DialogContent>
        <Dialog.Header flexDirection="column" alignItems="flex-start" gap="1">
          <Dialog.Title>{TITLES[form.mode]}</Dialog.Title>
          {form.mode === "choose" && (
            <Text fontSize="sm" color="fg.muted">
              Escolha o que quer fazer com este documento.
            </Text>
          )}
        </Dialog.Header>
        <Dialog.Body>
          {body}
          {error && (
            <Text role="alert" color="fg.error" mt="4">
              {error}
            </Text>
          )}
        </Dialog.Body>
        <Dialog.Footer>
          {form.mode !== "choose" && (
            <Button variant="ghost" mr="auto" disabled={busy} onClick={() => goTo("choose")}>
              <ArrowLeft /> Voltar
            </Button>
          )}
          <Button variant="outline" disabled={busy} onClick={onClose}>
            Fechar
          </Button>
          {ready && form.mode === "choose" && (
            <Button colorPalette="brand" disabled={!picked} onClick={() => picked && goTo(picked)}>
              Continuar
            </Button>
          )}
          {ready && form.mode !== "choose" && doc && (
            <Button colorPalette={form.mode === "full" ? "red" : "brand"} loading={busy} disabled={!canIssueCredit(doc, form)} onClick={() => void issue()}>
              {issueLabel}
            </Button>
          )}
        </Dialog.Footer>
      </DialogContent>
    </Dialog.Root>
  );
}
