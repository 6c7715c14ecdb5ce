// The editor's customer block: final consumer, name with the catalogue's customers as suggestions,
// tax id, address and phone, and the offer to save a new customer.
import { Box, Button, Checkbox, Field, Input, InputGroup, SimpleGrid, Stack } from "@chakra-ui/react";
import { UserRound } from "lucide-react";
import { useId } from "react";
import { customersApi } from "../../core/api/endpoints/catalogue";
import type { Customer } from "../../domain/customer";
import { normalizePhone, phoneInputProps } from "../../domain/phone";
import { FieldLabel } from "../../shell/widgets/FieldLabel";
import { Suggest, SUGGEST_LIMIT } from "../../shell/widgets/Suggest";
import { FINAL_CONSUMER_CUSTOMER, isValidNif, NIF_FIELD_HINT, normalizeNif, PHONE_FIELD_HINT } from "../../domain/taxpayer";
import { customerFromRecord, phoneProblem, type EditorCustomer } from "./editorRules";

const searchCustomers = async (q: string) => (await customersApi.list({ q, pageSize: SUGGEST_LIMIT })).items as Customer[];

export interface CustomerSectionProps {
  customer: EditorCustomer;
  onChange: (customer: EditorCustomer) => void;
  saveOffered: boolean;
  save: boolean;
  onSaveChange: (save: boolean) => void;
}

export function CustomerSection({ customer, onChange, saveOffered, save, onSaveChange }: CustomerSectionProps) {
  const edit = (change: Partial<EditorCustomer>) => onChange({ ...customer, ...change });
  const nifBad = customer.nif !== "" && !isValidNif(customer.nif);
  const phoneBad = phoneProblem(customer.phone);
  // The kit links an error text to its field only when the text is there from the start.
  const nifErrorId = useId();
  const phoneErrorId = useId();
  return (
    <Stack gap="3">
      <Box>
        <Button size="sm" variant="outline" onClick={() => onChange({ ...FINAL_CONSUMER_CUSTOMER })}>
          <UserRound /> Consumidor final
        </Button>
      </Box>
      <SimpleGrid columns={{ base: 1, md: 2 }} gap="3">
        <Field.Root required>
          <FieldLabel required>Nome</FieldLabel>
          <Suggest<Customer>
            name="customerName"
            // the editor's first field: the page opens ready to type the customer
            autoFocus
            value={customer.name}
            maxLength={160}
            placeholder="Escreva para procurar ou criar"
            onChange={(name) => edit({ name })}
            search={searchCustomers}
            getLabel={(c) => c.name}
            getHint={(c) => "NIF " + c.nif}
            onPick={(c) => onChange(customerFromRecord(c))}
          />
        </Field.Root>
        <Field.Root required invalid={nifBad}>
          <FieldLabel required>NIF</FieldLabel>
          <Input
            name="customerNif"
            fontFamily="mono"
            placeholder="5000000000"
            // No maxLength: a pasted id with blanks or dashes would be cut before it is cleaned;
            // normalizeNif keeps at most 14 characters.
            autoComplete="off"
            value={customer.nif}
            onChange={(e) => edit({ nif: normalizeNif(e.target.value) })}
            aria-describedby={nifBad ? nifErrorId : undefined}
          />
          <Field.ErrorText id={nifErrorId}>{NIF_FIELD_HINT}</Field.ErrorText>
        </Field.Root>
        <Field.Root>
          <FieldLabel>Morada</FieldLabel>
          <Input name="customerAddress" maxLength={240} value={customer.address} onChange={(e) => edit({ address: e.target.value })} />
        </Field.Root>
        <Field.Root invalid={phoneBad}>
          <FieldLabel>Telefone</FieldLabel>
          <InputGroup startAddon="+244">
            <Input
              {...phoneInputProps}
              name="customerPhone"
              value={customer.phone}
              onChange={(e) => edit({ phone: normalizePhone(e.target.value) })}
              aria-describedby={phoneBad ? phoneErrorId : undefined}
            />
          </InputGroup>
          <Field.ErrorText id={phoneErrorId}>{PHONE_FIELD_HINT}</Field.ErrorText>
        </Field.Root>
      </SimpleGrid>
      {saveOffered && (
        <Checkbox.Root checked={save} onCheckedChange={(e) => onSaveChange(e.checked === true)}>
          <Checkbox.HiddenInput />
          <Checkbox.Control />
          <Checkbox.Label>Guardar este cliente para a próxima</Checkbox.Label>
        </Checkbox.Root>
      )}
    </Stack>
  );
}
