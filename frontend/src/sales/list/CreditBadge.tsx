import { Badge } from "@chakra-ui/react";

/** "Anulada" once credit notes cancelled the whole document, else "Rectificada". */
export function CreditBadge({ status }: { status: string }) {
  const cancelled = status === "ANULADA";
  return (
    <Badge variant="subtle" colorPalette={cancelled ? "red" : "orange"}>
      {cancelled ? "Anulada" : "Rectificada"}
    </Badge>
  );
}
