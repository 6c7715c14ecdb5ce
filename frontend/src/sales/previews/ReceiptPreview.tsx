// The 80 mm receipt on screen exactly as the receipt module lays it out for printing.
import { Box } from "@chakra-ui/react";
import { useEffect, useState } from "react";
import type { Tenant } from "../../core/session/types";
import { receiptHtml, type ReceiptDocument } from "../../print/receipt";
import { DraftMark } from "./DraftMark";

export interface ReceiptPreviewProps {
  doc: ReceiptDocument;
  tenant: Tenant | null | undefined;
  copy?: boolean;
  draft?: boolean;
}

export function ReceiptPreview({ doc, tenant, copy = false, draft = false }: ReceiptPreviewProps) {
  const [html, setHtml] = useState("");
  // Keyed on the content, so that a caller that rebuilds an equal document each render lays it
  // out once.
  const docKey = JSON.stringify(doc);
  useEffect(() => {
    if (!tenant) return;
    let live = true;
    receiptHtml(JSON.parse(docKey) as ReceiptDocument, tenant, { copy }).then(
      (text) => live && setHtml(text),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [docKey, tenant, copy]);

  return (
    <Box display="flex" justifyContent="center">
      <Box
        data-testid="receipt-preview"
        position="relative"
        overflow="hidden"
        w="80mm"
        maxW="100%"
        bg="#fff"
        color="#000"
        p="4mm"
        boxShadow="md"
        borderRadius="l1"
        fontFamily="mono"
        fontSize="11px"
        lineHeight="1.35"
        // The kit's reset makes pictures blocks; on paper they sit in the centred lines.
        css={{ "& img": { display: "inline-block" } }}
      >
        {draft && <DraftMark fontSize="4xl" color="blackAlpha.100" />}
        <div dangerouslySetInnerHTML={{ __html: html }} />
      </Box>
    </Box>
  );
}
