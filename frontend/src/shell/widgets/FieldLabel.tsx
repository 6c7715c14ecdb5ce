import { Field, Text } from "@chakra-ui/react";
import type { ReactNode } from "react";

/** A field's label with "*" when required or " (opcional)" when not. */
export function FieldLabel({ children, required }: { children: ReactNode; required?: boolean }) {
  return (
    <Field.Label>
      {children}
      {required ? (
        <Text as="span" color="fg.error" aria-hidden>
          *
        </Text>
      ) : (
        <Text as="span" color="fg.muted" fontWeight="normal">
          {" (opcional)"}
        </Text>
      )}
    </Field.Label>
  );
}
