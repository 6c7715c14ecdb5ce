// The company data form shared by the company page and the onboarding.
import { Field, Input, InputGroup, SimpleGrid, Stack } from "@chakra-ui/react";
import { useEffect, useRef, useState } from "react";
import type { CompanyInfo } from "../core/session";
import { TAXPAYER_TYPES, type TaxpayerType } from "../domain/taxpayer";
import { isOptionalPhone, normalizePhone, phoneInputProps } from "../domain/phone";
import { SelectField } from "../shell/widgets/SelectField";
import { ANGOLAN_BANKS, IBAN_LENGTH, ibanError, isListedBank, normalizeIban, OTHER_BANK } from "./details";
import { FieldLabel } from "../shell/widgets/FieldLabel";

export const PHONE_ERROR_TEXT = "9 dígitos a começar por 9.";
const IBAN_HELP = "25 caracteres, aparece nas facturas para pagamentos por transferência.";

const BANK_OPTIONS = [...ANGOLAN_BANKS, { value: OTHER_BANK, label: "Outro banco…" }];

export interface CompanyFieldsProps {
  value: CompanyInfo;
  onChange: (value: CompanyInfo) => void;
  taxpayerType?: TaxpayerType | string;
  autofill?: boolean;
  readOnly?: boolean;
}

export function CompanyFields({ value, onChange, taxpayerType = "colectiva", autofill = true, readOnly = false }: CompanyFieldsProps) {
  const type = TAXPAYER_TYPES[taxpayerType === "singular" ? "singular" : "colectiva"];
  const [ibanLeft, setIbanLeft] = useState(false);
  const [freeBank, setFreeBank] = useState(() => !!value.bankName && !isListedBank(value.bankName));
  const bankInput = useRef<HTMLInputElement>(null);
  const focusBank = useRef(false);

  useEffect(() => {
    if (freeBank && focusBank.current) {
      focusBank.current = false;
      bankInput.current?.focus();
    }
  }, [freeBank]);

  const edit = (patch: Partial<CompanyInfo>) => onChange({ ...value, ...patch });
  const auto = (hint: string) => (autofill ? hint : "off");

  const phone = value.phone ?? "";
  const phoneBad = !isOptionalPhone(phone);
  const iban = value.iban ?? "";
  const ibanShown = ibanLeft || iban.length >= IBAN_LENGTH ? ibanError(iban) : null;

  const chooseBank = (v: string) => {
    if (v === OTHER_BANK) {
      focusBank.current = true;
      setFreeBank(true);
      edit({ bankName: "" });
    } else {
      setFreeBank(false);
      edit({ bankName: v });
    }
  };

  return (
    <SimpleGrid columns={{ base: 1, md: 2 }} gap="4">
      <Field.Root required gridColumn={{ md: "span 2" }} readOnly={readOnly}>
        <FieldLabel required>{type.nameLabel}</FieldLabel>
        <Input
          value={value.name ?? ""}
          maxLength={160}
          placeholder={type.namePlaceholder}
          autoComplete={auto(taxpayerType === "singular" ? "name" : "organization")}
          onChange={(e) => edit({ name: e.target.value })}
        />
      </Field.Root>
      <Field.Root required gridColumn={{ md: "span 2" }} readOnly={readOnly}>
        <FieldLabel required>Morada</FieldLabel>
        <Input
          value={value.address ?? ""}
          maxLength={240}
          placeholder="Rua, bairro, município, província"
          autoComplete={auto("street-address")}
          onChange={(e) => edit({ address: e.target.value })}
        />
      </Field.Root>
      <Field.Root invalid={phoneBad} readOnly={readOnly}>
        <FieldLabel>Telefone</FieldLabel>
        <InputGroup startAddon="+244">
          <Input
            {...phoneInputProps}
            autoComplete={auto(phoneInputProps.autoComplete)}
            value={phone}
            onChange={(e) => edit({ phone: normalizePhone(e.target.value) })}
          />
        </InputGroup>
        <Field.ErrorText>{PHONE_ERROR_TEXT}</Field.ErrorText>
      </Field.Root>
      <Field.Root readOnly={readOnly}>
        <FieldLabel>Email de facturação</FieldLabel>
        <Input type="email" maxLength={254} autoComplete={auto("email")} value={value.email ?? ""} onChange={(e) => edit({ email: e.target.value })} />
      </Field.Root>
      <Field.Root invalid={ibanShown !== null} readOnly={readOnly}>
        <FieldLabel>IBAN</FieldLabel>
        <Input
          fontFamily="mono"
          placeholder="AO06xxxxxxxxxxxxxxxxxxxxx"
          autoCapitalize="characters"
          spellCheck={false}
          autoComplete="off"
          value={iban}
          onChange={(e) => edit({ iban: normalizeIban(e.target.value) })}
          onBlur={() => setIbanLeft(true)}
        />
        {ibanShown ? <Field.ErrorText>{ibanShown}</Field.ErrorText> : <Field.HelperText>{IBAN_HELP}</Field.HelperText>}
      </Field.Root>
      <Field.Root readOnly={readOnly}>
        <FieldLabel>Banco</FieldLabel>
        <Stack gap="2" w="full">
          <SelectField
            value={freeBank ? OTHER_BANK : value.bankName || ""}
            onChange={(v) => (v === "" ? (setFreeBank(false), edit({ bankName: "" })) : chooseBank(v))}
            options={BANK_OPTIONS}
            placeholder="Seleccione ou procure o banco"
            clearable
            disabled={readOnly}
            aria-label="Banco"
          />
          {freeBank && (
            <Input
              ref={bankInput}
              aria-label="Nome do banco"
              placeholder="Nome do banco"
              maxLength={80}
              value={value.bankName ?? ""}
              onChange={(e) => edit({ bankName: e.target.value })}
            />
          )}
        </Stack>
      </Field.Root>
    </SimpleGrid>
  );
}
