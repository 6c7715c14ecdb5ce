// The editor's right column: the document as it takes shape, what is still missing, and the button
// that issues it.
import { Alert, Button, Stack, Text } from "@chakra-ui/react";
import { Send } from "lucide-react";
import type { Tenant } from "../../core/session/types";
import { formatKz } from "../../domain/format";
import { NEEDS_INTERNET } from "../../shell/widgets/hooks";
import { InvoicePaper } from "../previews/InvoicePaper";
import { ReceiptPreview } from "../previews/ReceiptPreview";
import type { Invoice } from "../../domain/documents";
import { filledLines, missingText, pricedLine, typeLabel, type EditorForm } from "./editorRules";

/** The list of what is missing: the fields it names point to it. */
export const MISSING_ID = "editor-missing";

export interface EditorPreviewProps {
  form: EditorForm;
  tenant: Tenant | null;
  draft: Invoice;
  total: number;
  missing: readonly string[];
  error: string | null;
  busy: boolean;
  offline: boolean;
  onIssue: () => void;
}

export function EditorPreview({ form, tenant, draft, total, missing, error, busy, offline, onIssue }: EditorPreviewProps) {
  const fiscal = form.type !== "PROFORMA";
  const exempt = filledLines(form.lines).some((l) => l.iva === 0);
  return (
    <Stack gap="4">
      {fiscal && form.paper === "C7" ? (
        <ReceiptPreview doc={draft} tenant={tenant} draft />
      ) : (
        <InvoicePaper
          draft
          tenant={tenant}
          type={form.type}
          customer={{ name: form.customer.name.trim(), nif: form.customer.nif, address: form.customer.address.trim() }}
          items={filledLines(form.lines).map(pricedLine)}
          paymentMethod={fiscal ? form.paymentMethod : null}
          discount={form.discount ?? 0}
          notes={form.notes.trim() || null}
          scheme={exempt ? form.scheme : null}
        />
      )}
      {error && (
        <Alert.Root status="error" role="alert">
          <Alert.Indicator />
          <Alert.Title>{error}</Alert.Title>
        </Alert.Root>
      )}
      {missing.length > 0 && (
        <Text fontSize="sm" color="fg.muted" data-testid="missing" id={MISSING_ID}>
          {missingText(missing)}
        </Text>
      )}
      <Button
        size="lg"
        colorPalette="brand"
        loading={busy}
        loadingText="A emitir…"
        disabled={missing.length > 0 || offline}
        // what is missing is why the button is off: read with it
        aria-describedby={missing.length > 0 ? MISSING_ID : undefined}
        title={offline ? NEEDS_INTERNET : undefined}
        onClick={onIssue}
      >
        <Send /> {"Emitir " + typeLabel(form.type) + " · " + formatKz(total)}
      </Button>
      {fiscal && (
        <Text fontSize="xs" color="fg.muted">
          Documentos fiscais não podem ser apagados depois de emitidos.
        </Text>
      )}
    </Stack>
  );
}
