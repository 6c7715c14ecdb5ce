// The page on which an invoice-receipt, an invoice or a pro-forma is issued by hand, with a live
// preview beside the form. It needs the network: offline it issues nothing.
import { Box, Field, Grid, Heading, SimpleGrid, Stack, Textarea } from "@chakra-ui/react";
import { FilePlus2 } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useLocation, useNavigate } from "react-router";
import { customersApi } from "../../core/api/endpoints/catalogue";
import { invoicesApi } from "../../core/api/endpoints/documents";
import { alreadyIssuedText, comparedBody, freshIssueKey, inFlight, issuedUnder, keyForBody, outcomeUnknown, useIssueKeySlot } from "../issueKey";
import { NEEDS_ONLINE_TEXT } from "../../core/offline/policy";
import type { Product } from "../../domain/product";
import { useStoreStock } from "../../catalogue/stock/useStoreStock";
import { useAccess } from "../../shell/access/useAccess";
import { POS_PAYMENT_METHODS } from "../../domain/constants";
import { useTenant } from "../../shell/stores/tenant";
import { Card, PageHeader } from "../../shell/widgets/display";
import { FieldLabel } from "../../shell/widgets/FieldLabel";
import { useOffline } from "../../shell/widgets/hooks";
import { IntegerField, MoneyField } from "../../shell/widgets/NumberField";
import { OptionCards } from "../../shell/widgets/OptionCards";
import { SelectField } from "../../shell/widgets/SelectField";
import { toaster } from "../../shell/widgets/toaster";
import type { ReuseDraft } from "../../domain/documents";
import { ProductPicker } from "../../catalogue/products/ProductPicker";
import { isValidNif, normalizeNif } from "../../domain/taxpayer";
import { CustomerSection } from "./CustomerSection";
import { DocumentTypeChoice } from "./DocumentTypeChoice";
import {
  addPicked,
  canIssueFiscal,
  customerToSave,
  DISCOUNT_OVER_TOTAL,
  VALIDITY_MISSING,
  DEFAULT_VALIDITY_DAYS,
  draftReceiptDocument,
  editorTotals,
  emitBody,
  emptyLine,
  filledLines,
  fromReuse,
  hasExemptLine,
  lineWithProduct,
  MAX_DOCUMENT_LINES,
  editorBoundProblem,
  missingEntries,
  MIXED_SCHEMES_TITLE,
  physicalQuantities,
  productScheme,
  saveCustomerOffered,
  stockShortages,
  typeLabel,
  type EditorForm,
  type EditorLine,
  type EditorType,
  type Paper,
} from "./editorRules";
import { EditorPreview, MISSING_ID } from "./EditorPreview";
import { LinesSection } from "./LinesSection";
import { formRequest } from "../../core/api/contract";

export const EXISTING_CHECK_DELAY_MS = 300;
export const ISSUE_FAILED_TEXT = "Não foi possível emitir.";
export const ISSUE_UNKNOWN_TEXT = "Não se sabe se o documento anterior foi emitido: verifique a ligação e tente de novo.";
export const ISSUED_BEFORE_CHANGE_TEXT = "O documento corrigido ainda não foi emitido: carregue de novo para o emitir.";
const PAPERS: { value: Paper; label: string }[] = [
  { value: "A4", label: "A4" },
  { value: "C7", label: "Talão 80 mm (C7)" },
];
const METHOD_OPTIONS = POS_PAYMENT_METHODS.map((m) => ({ value: m, label: m }));

const docRoute = (number: string, paper: Paper, type: EditorType) =>
  "/app/documentos/" + encodeURIComponent(number) + (type !== "PROFORMA" && paper === "C7" ? "/talao" : "");

/** The current minute, so that the draft receipt is laid out again only when its time shows a change. */
function useMinute(): Date {
  const [minute, setMinute] = useState(() => new Date(Math.floor(Date.now() / 60000) * 60000));
  useEffect(() => {
    const t = setTimeout(() => setMinute(new Date(Math.floor(Date.now() / 60000) * 60000)), 60000 - (Date.now() % 60000));
    return () => clearTimeout(t);
  }, [minute]);
  return minute;
}

export default function NewDocument() {
  const navigate = useNavigate();
  const location = useLocation();
  const tenant = useTenant((s) => s.tenant);
  const access = useAccess();
  const offline = useOffline();
  const stock = useStoreStock();
  const fiscal = canIssueFiscal(tenant);
  const internalMode = tenant?.feMode === "interno";

  const keys = useRef(0);
  const nextKey = () => ++keys.current;
  const [start] = useState(() => fromReuse((location.state as { reuse?: ReuseDraft } | null)?.reuse, nextKey));
  const [form, setForm] = useState<EditorForm>(() => ({
    type: fiscal ? "FR" : "PROFORMA",
    customer: start.customer,
    lines: start.lines,
    paymentMethod: POS_PAYMENT_METHODS[0],
    scheme: start.scheme,
    discount: null,
    notes: "",
    paper: "A4",
    validity: DEFAULT_VALIDITY_DAYS,
  }));
  const [save, setSave] = useState(false);
  const [existing, setExisting] = useState<{ nif: string; found: boolean }>({ nif: "", found: false });
  // One draft per company on this computer: its key outlasts the page.
  const issueKey = useIssueKeySlot("draft." + (tenant?.id ?? ""));
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const [error, setError] = useState<string | null>(null);
  const [picking, setPicking] = useState(false);

  const change = (patch: Partial<EditorForm>) => setForm((f) => ({ ...f, ...patch }));
  const editLine = (k: number, patch: Partial<EditorLine>, clearProduct = false) =>
    setForm((f) => ({
      ...f,
      lines: f.lines.map((l) => {
        if (l.key !== k) return l;
        const next = { ...l, ...patch };
        if (clearProduct) {
          delete next.productId;
          delete next.kind;
        }
        return next;
      }),
    }));
  const pickProduct = (k: number, product: Product) =>
    setForm((f) => ({
      ...f,
      lines: f.lines.map((l) => (l.key === k ? lineWithProduct(l, product) : l)),
      scheme: productScheme(product) ?? f.scheme,
    }));

  // Whether the customer typed is already in the catalogue, asked 300 ms after the tax id settles.
  const nif = form.customer.nif;
  useEffect(() => {
    if (!isValidNif(nif)) return;
    let live = true;
    const t = setTimeout(() => {
      customersApi.list({ q: nif, pageSize: 5 }).then(
        (answer) => live && setExisting({ nif, found: (answer.items as { nif?: string }[]).some((c) => normalizeNif(c.nif) === nif) }),
        () => undefined,
      );
    }, EXISTING_CHECK_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(t);
    };
  }, [nif]);
  const isExisting = existing.nif === nif && existing.found;
  const saveOffered = saveCustomerOffered(form.customer, isExisting);

  // The store's stock of the physical products the lines name, asked whenever that set changes.
  const proforma = form.type === "PROFORMA";
  const quantities = useMemo(() => physicalQuantities(form.lines), [form.lines]);
  const productIds = [...quantities.keys()].sort().join(",");
  const { ensure } = stock;
  useEffect(() => {
    if (!proforma && productIds) ensure(productIds.split(","));
  }, [proforma, productIds, ensure]);
  const shortages = !proforma && stock.limit ? stockShortages(form.lines, stock.avail) : [];
  const short = new Set(shortages.map((s) => s.productId));

  const totals = editorTotals(form);
  const missing = missingEntries(form, shortages);
  const minute = useMinute();
  const draft = useMemo(() => draftReceiptDocument(form, minute), [form, minute]);

  const onPicked = (picked: { product: Product; quantity: number }[]) => {
    const result = addPicked(form.lines, picked, form.scheme, nextKey);
    change({ lines: result.lines.length > 0 ? result.lines : [emptyLine(nextKey())], scheme: result.scheme });
    if (result.warning) toaster.create({ type: "warning", title: MIXED_SCHEMES_TITLE, description: result.warning });
  };

  const issue = async () => {
    if (offline) {
      setError(NEEDS_ONLINE_TEXT);
      return;
    }
    if (running.current) return;
    const overBound = editorBoundProblem(form);
    if (overBound) {
      setError(overBound);
      return;
    }
    running.current = true;
    setBusy(true);
    setError(null);
    const sent = form;
    const saving = save && saveOffered;
    const body = emitBody(sent);
    try {
      if (issueKey.current.unknown) {
        // The last send may have issued a document: ask before sending anything under its key.
        const number = await issuedUnder(issueKey.current.key, invoicesApi.byKey);
        if (number === null) {
          setError(ISSUE_UNKNOWN_TEXT);
          return;
        }
        if (number) {
          const unchanged = comparedBody(body) === issueKey.current.sent;
          issueKey.current = freshIssueKey();
          toaster.create({ type: "info", title: alreadyIssuedText(number), description: unchanged ? undefined : ISSUED_BEFORE_CHANGE_TEXT, action: { label: "Abrir", onClick: () => navigate(docRoute(number, sent.paper, sent.type)) } });
          if (unchanged) navigate(docRoute(number, sent.paper, sent.type), { replace: true });
          else setError(alreadyIssuedText(number) + ". " + ISSUED_BEFORE_CHANGE_TEXT);
          return;
        }
        issueKey.current = { ...issueKey.current, unknown: false };
      }
      issueKey.current = inFlight(keyForBody(issueKey.current, body));
      const answer = await invoicesApi.emit(body, issueKey.current.key);
      // A success binds the key to this document: the next one is another request.
      issueKey.current = freshIssueKey();
      if (saving) await customersApi.create(formRequest<"/customers", "post">(customerToSave(sent.customer))).catch(() => undefined);
      if (sent.type !== "PROFORMA") void useTenant.getState().load().catch(() => undefined);
      const doc = (answer?.invoice ?? {}) as { invoiceNumber?: string; _pending?: boolean };
      const label = typeLabel(sent.type);
      if (!doc.invoiceNumber || doc._pending) {
        toaster.create({ type: "info", title: label + " por emitir", description: "Fica na lista e é emitida quando houver internet." });
        navigate("/app/documentos", { replace: true });
        return;
      }
      toaster.create({ type: "success", title: label + " emitida", description: doc.invoiceNumber });
      navigate(docRoute(doc.invoiceNumber, sent.paper, sent.type), { replace: true });
    } catch (failure) {
      // The key stays with the form as sent: unchanged, sending again answers the document the
      // service may have issued; changed, it goes under a new key, after asking about this one.
      issueKey.current = { ...issueKey.current, unknown: outcomeUnknown(failure) };
      setError(failure instanceof Error && failure.message ? failure.message : ISSUE_FAILED_TEXT);
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  const filledCount = filledLines(form.lines).length;
  return (
    <Box>
      <PageHeader title="Emitir documento" description="Preencha à esquerda e veja o documento a ganhar forma à direita." icon={<FilePlus2 />} />
      <Grid templateColumns={{ base: "minmax(0, 1fr)", xl: "minmax(0, 1.25fr) minmax(0, 1fr)" }} gap="6" alignItems="start">
        <Stack gap="5" minW="0">
          <Card p="5">
            <DocumentTypeChoice value={form.type} onChange={(type) => change({ type })} fiscal={fiscal} credit={access.can("credit")} internalMode={internalMode} />
          </Card>
          <Section title="Cliente">
            <CustomerSection customer={form.customer} onChange={(customer) => change({ customer })} saveOffered={saveOffered} save={save} onSaveChange={setSave} />
          </Section>
          <Section title="Linhas">
            <LinesSection
              lines={form.lines}
              short={short}
              onEdit={editLine}
              onPickProduct={pickProduct}
              onRemove={(k) => change({ lines: form.lines.filter((l) => l.key !== k) })}
              onAdd={() => change({ lines: [...form.lines, emptyLine(nextKey())] })}
              onOpenPicker={() => setPicking(true)}
              exempt={hasExemptLine(form.lines)}
              scheme={form.scheme}
              onScheme={(scheme) => change({ scheme })}
            />
          </Section>
          <Card p="5">
            <Stack gap="4">
              {proforma ? (
                <Field.Root required>
                  <FieldLabel required>Validade (dias)</FieldLabel>
                  <IntegerField name="validity" value={form.validity} max={365} onChange={(validity) => change({ validity })} {...tiedToMissing(missing.includes(VALIDITY_MISSING))} />
                  <Field.HelperText>De 1 a 365 dias.</Field.HelperText>
                </Field.Root>
              ) : (
                <SimpleGrid columns={{ base: 1, md: 2 }} gap="4">
                  <Field.Root>
                    <Field.Label>Método de pagamento</Field.Label>
                    <SelectField aria-label="Método de pagamento" value={form.paymentMethod} options={METHOD_OPTIONS} onChange={(m) => m && change({ paymentMethod: m })} />
                  </Field.Root>
                  <OptionCards<Paper> legend="Formato do PDF" name="paper" value={form.paper} options={PAPERS} onChange={(paper) => change({ paper })} wrapLabels />
                </SimpleGrid>
              )}
              <SimpleGrid columns={{ base: 1, md: 2 }} gap="4">
                <Field.Root>
                  <FieldLabel>Desconto (Kz)</FieldLabel>
                  <MoneyField
                    name="discount"
                    value={form.discount}
                    max={1_000_000_000_000}
                    onChange={(discount) => change({ discount })}
                    {...tiedToMissing(missing.includes(DISCOUNT_OVER_TOTAL))}
                  />
                </Field.Root>
                <Field.Root>
                  <FieldLabel>Notas</FieldLabel>
                  <Textarea
                    name="notes"
                    rows={2}
                    maxLength={500}
                    placeholder="Ex.: referência da encomenda, condições de entrega…"
                    value={form.notes}
                    onChange={(e) => change({ notes: e.target.value })}
                  />
                </Field.Root>
              </SimpleGrid>
            </Stack>
          </Card>
        </Stack>
        {/* below the layout's sticky header, 4rem high */}
        <Box position={{ xl: "sticky" }} top={{ xl: "calc(4rem + 1rem)" }} minW="0">
          <EditorPreview form={form} tenant={tenant} draft={draft} total={totals.total} missing={missing} error={error} busy={busy} offline={offline} onIssue={issue} />
        </Box>
      </Grid>
      <ProductPicker
        open={picking}
        room={MAX_DOCUMENT_LINES - filledCount}
        onClose={() => setPicking(false)}
        onAdd={onPicked}
        stock={proforma ? undefined : { limit: stock.limit, avail: stock.avail, ensure: stock.ensure, inDocument: quantities }}
      />
    </Box>
  );
}

/** A field whose value is one of the reasons listed under the preview: marked, and read with them. */
function tiedToMissing(bad: boolean) {
  return bad ? { "aria-invalid": true, "aria-describedby": MISSING_ID } : {};
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <Card p="5">
      <Heading as="h2" size="md" mb="4">
        {title}
      </Heading>
      {children}
    </Card>
  );
}
