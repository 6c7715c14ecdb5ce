// "Tipo de documento": FR and FT only when the company issues fiscal documents (FT also needs the
// permission to sell on credit); the pro-forma always.
import { Box, Button, Flex, Link, Text } from "@chakra-ui/react";
import { Link as RouterLink } from "react-router";
import { typeHint, typeLabel, type EditorType } from "./editorRules";

const TYPES: readonly EditorType[] = ["FR", "FT", "PROFORMA"];

export interface DocumentTypeChoiceProps {
  value: EditorType;
  onChange: (type: EditorType) => void;
  fiscal: boolean;
  credit: boolean;
  internalMode: boolean;
}

export function DocumentTypeChoice({ value, onChange, fiscal, credit, internalMode }: DocumentTypeChoiceProps) {
  const enabled = (t: EditorType) => t === "PROFORMA" || (fiscal && (t === "FR" || credit));
  return (
    <Box>
      <Text fontSize="sm" fontWeight="medium" mb="1.5" id="doc-type-label">
        Tipo de documento
      </Text>
      <Flex role="radiogroup" aria-labelledby="doc-type-label" display="inline-flex" wrap="wrap" gap="1" p="1" bg="bg.muted" borderRadius="l3">
        {TYPES.map((t) => (
          <Button
            key={t}
            role="radio"
            aria-checked={t === value}
            size="sm"
            variant={t === value ? "solid" : "ghost"}
            colorPalette={t === value ? "brand" : "gray"}
            disabled={!enabled(t)}
            onClick={() => onChange(t)}
          >
            {typeLabel(t)}
          </Button>
        ))}
      </Flex>
      {!fiscal && (
        <Text fontSize="sm" color="fg.muted" mt="2">
          {"FR e FT exigem a chave AGT. "}
          <Link asChild color="brand.fg" fontWeight="medium">
            <RouterLink to="/app/empresa">Activar agora</RouterLink>
          </Link>
        </Text>
      )}
      <Text fontSize="sm" color="fg.muted" mt="2" data-testid="type-hint">
        {typeHint(value, internalMode)}
      </Text>
    </Box>
  );
}
