// The customer of a counter sale: a customer of the catalogue, or the final consumer.
import { Button, Dialog } from "@chakra-ui/react";
import { useCallback, useState } from "react";
import { customersApi } from "../../core/api/endpoints";
import { Suggest } from "../../shell/widgets/Suggest";
import { DialogContent } from "../../shell/widgets/overlays";
import { FINAL_CONSUMER, type SaleCustomer } from "./cart";

export interface CounterCustomerDialogProps {
  open: boolean;
  onClose: () => void;
  onPick: (customer: SaleCustomer) => void;
}

type Suggestion = { name: string; nif: string };

export function CounterCustomerDialog({ open, onClose, onPick }: CounterCustomerDialogProps) {
  const [text, setText] = useState("");
  const search = useCallback(async (q: string) => ((await customersApi.list({ q, pageSize: 6 })).items ?? []) as unknown as Suggestion[], []);
  const pick = (c: SaleCustomer) => {
    onPick({ name: c.name, nif: c.nif });
    setText("");
    onClose();
  };
  return (
    <Dialog.Root open={open} placement="center" onOpenChange={(e) => !e.open && onClose()}>
      <DialogContent>
        <Dialog.Header>
          <Dialog.Title>Cliente</Dialog.Title>
        </Dialog.Header>
        <Dialog.Body>
          <Suggest<Suggestion>
            autoFocus
            aria-label="Cliente"
            placeholder="Nome ou NIF do cliente"
            value={text}
            onChange={setText}
            search={search}
            getLabel={(c) => c.name}
            getHint={(c) => c.nif}
            onPick={pick}
          />
        </Dialog.Body>
        <Dialog.Footer>
          <Button variant="outline" onClick={() => pick(FINAL_CONSUMER)}>
            Consumidor final
          </Button>
        </Dialog.Footer>
      </DialogContent>
    </Dialog.Root>
  );
}
