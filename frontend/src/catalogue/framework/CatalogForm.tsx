// The built-in side panel of the catalogue page: a two-column form made from field descriptions.
import { Alert, Field, Input, InputGroup, SimpleGrid, Stack } from "@chakra-ui/react";
import type { FormEvent } from "react";
import { DrawerBody, DrawerCloseTrigger, DrawerContent, DrawerFooter, DrawerHeader, DrawerRoot, DrawerTitle, FooterButtons } from "../../shell/widgets/overlays";
import { FieldLabel } from "../../shell/widgets/FieldLabel";
import { SelectField } from "../../shell/widgets/SelectField";
import { inlineFieldError } from "./catalogTexts";
import type { CatalogField, FormValues } from "./types";

export interface CatalogFormProps {
  open: boolean;
  title: string;
  fields: readonly CatalogField[];
  values: FormValues;
  onChange: (values: FormValues) => void;
  error: string | null;
  busy: boolean;
  onSubmit: () => void;
  onClose: () => void;
}

function FieldInput({ field, value, set }: { field: CatalogField; value: string; set: (v: string) => void }) {
  const common = {
    value,
    maxLength: field.maxLength,
    required: field.required,
    placeholder: field.placeholder,
    autoComplete: "off",
    fontFamily: field.mono ? "mono" : undefined,
    onChange: (e: { target: { value: string } }) => set(e.target.value),
  };
  if (field.type === "select") {
    const options = field.options ?? [];
    const none = options.find((o) => o.value === "");
    return (
      <SelectField
        aria-label={field.label}
        value={value}
        onChange={set}
        options={options.filter((o) => o.value !== "")}
        placeholder={none?.label}
        clearable={!field.required && none !== undefined}
      />
    );
  }
  if (field.type === "tel") {
    return (
      <InputGroup startAddon="+244">
        <Input {...common} type="tel" inputMode="numeric" />
      </InputGroup>
    );
  }
  return <Input {...common} type={field.type === "email" ? "email" : "text"} />;
}

export function CatalogForm({ open, title, fields, values, onChange, error, busy, onSubmit, onClose }: CatalogFormProps) {
  const submit = (e: FormEvent) => {
    e.preventDefault();
    onSubmit();
  };
  return (
    <DrawerRoot open={open} size="md" onOpenChange={(e) => !e.open && !busy && onClose()}>
      <DrawerContent>
        <DrawerHeader>
          <DrawerTitle>{title}</DrawerTitle>
        </DrawerHeader>
        <DrawerCloseTrigger />
        <DrawerBody>
          <form id="catalog-form" onSubmit={submit}>
            <Stack gap="4">
              <SimpleGrid columns={{ base: 1, md: 2 }} gap="4">
                {fields.map((field) => {
                  const value = values[field.key] ?? "";
                  const message = inlineFieldError(field, value);
                  const set = (v: string) => onChange({ ...values, [field.key]: field.sanitize ? field.sanitize(v) : v });
                  return (
                    <Field.Root key={field.key} gridColumn={field.span ? { md: "span 2" } : undefined} invalid={!!message}>
                      <FieldLabel required={field.required}>{field.label}</FieldLabel>
                      <FieldInput field={field} value={value} set={set} />
                      {field.help && <Field.HelperText>{field.help}</Field.HelperText>}
                      {message && <Field.ErrorText>{message}</Field.ErrorText>}
                    </Field.Root>
                  );
                })}
              </SimpleGrid>
              {error && (
                <Alert.Root status="error" role="alert">
                  <Alert.Indicator />
                  <Alert.Title>{error}</Alert.Title>
                </Alert.Root>
              )}
            </Stack>
          </form>
        </DrawerBody>
        <DrawerFooter>
          <FooterButtons busy={busy} onCancel={onClose} form="catalog-form">
            Guardar
          </FooterButtons>
        </DrawerFooter>
      </DrawerContent>
    </DrawerRoot>
  );
}
