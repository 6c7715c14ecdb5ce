// The conversion of a pro-forma into an invoice-receipt: how the customer paid, then the new document.
import { Dialog, Text } from "@chakra-ui/react";
import { useState } from "react";
import { invoicesApi } from "../../core/api/endpoints/documents";
import { POS_PAYMENT_METHODS } from "../../domain/constants";
import { formatKz } from "../../domain/format";
import { OptionCards } from "../../shell/widgets/OptionCards";
import { DialogContent, FooterButtons } from "../../shell/widgets/overlays";
import type { Invoice } from "../../domain/documents";
import { initialConvertMethod } from "./detailRules";

export interface ConvertProformaDialogProps {
  doc: Invoice;
  onClose: () => void;
  onConverted: (number: string) => void;
}

const METHOD_OPTIONS = POS_PAYMENT_METHODS.map((m) => ({ value: m as string, label: m }));

export function ConvertProformaDialog({ doc, onClose, onConverted }: ConvertProformaDialogProps) {
  const [method, setMethod] = useState<string | null>(() => initialConvertMethod(doc, POS_PAYMENT_METHODS));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const convert = async () => {
    if (!method) return;
    setBusy(true);
    setError(null);
    try {
      const answer = await invoicesApi.convert(doc.invoiceNumber, { paymentMethod: method });
      onConverted((answer.invoice as Invoice | undefined)?.invoiceNumber ?? "");
    } catch (failure) {
      setError(failure instanceof Error && failure.message ? failure.message : "Não foi possível converter.");
      setBusy(false);
    }
  };

  return (
    <Dialog.Root
      open
      placement="center"
      closeOnEscape={!busy}
      closeOnInteractOutside={!busy}
      onOpenChange={(e) => {
        if (!e.open && !busy) onClose();
      }}
    >
      <DialogContent>
        <Dialog.Header>
          <Dialog.Title>Converter em Factura-Recibo</Dialog.Title>
        </Dialog.Header>
        <Dialog.Body>
          <Text mb="4">
            Sai uma Factura-Recibo com o cliente e as linhas da pró-forma {doc.invoiceNumber}, no valor de {formatKz(doc.total)}.
          </Text>
          <OptionCards legend="Como o cliente pagou?" name="convert-method" value={method} onChange={setMethod} options={METHOD_OPTIONS} columns={3} wideFrom="md" disabled={busy} wrapLabels />
          {error && (
            <Text role="alert" color="fg.error" mt="4">
              {error}
            </Text>
          )}
        </Dialog.Body>
        <Dialog.Footer>
          <FooterButtons busy={busy} onCancel={onClose} disabled={!method} onConfirm={() => void convert()}>
            Converter
          </FooterButtons>
        </Dialog.Footer>
      </DialogContent>
    </Dialog.Root>
  );
}
