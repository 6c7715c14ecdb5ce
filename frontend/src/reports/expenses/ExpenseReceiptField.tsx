// The supplier's receipt in the expense editor: what is chosen or stored, and the buttons that change it.
import { Box, Button, Flex, Image, Link, Stack, Text } from "@chakra-ui/react";
import { FileText, ReceiptText } from "lucide-react";
import { useRef } from "react";
import { useOnline } from "../../core/useOnline";
import { openExternal } from "../../shell/bridge";
import { NEEDS_INTERNET } from "../../shell/widgets/hooks";
import { RECEIPT_TYPES } from "./expenses";
import type { ExpenseEditorState } from "./useExpenseEditor";

export function ExpenseReceiptField({ editor }: { editor: ExpenseEditorState }) {
  const online = useOnline();
  const chooser = useRef<HTMLInputElement>(null);
  const { saved, file, stored, preview, busy, choose, remove } = editor;
  const hasFile = file !== null || stored !== null;
  const removeOnlyDropsNew = file !== null && !saved?.attachment;
  const offlineTitle = online ? undefined : NEEDS_INTERNET;

  return (
    <Box>
      <Text fontWeight="semibold" fontSize="sm" mb="2">
        Recibo ou factura do fornecedor
      </Text>
      <Flex gap="3" align="center">
        <Flex
          w="16"
          h="16"
          flexShrink={0}
          align="center"
          justify="center"
          borderWidth="2px"
          borderStyle={hasFile ? "solid" : "dashed"}
          borderColor="border.emphasized"
          borderRadius="l2"
          overflow="hidden"
          color="fg.muted"
        >
          {preview ? (
            <Image src={preview} alt="Recibo escolhido" objectFit="cover" w="full" h="full" />
          ) : !file && stored && stored.contentType.startsWith("image/") ? (
            <Image src={stored.url} alt="Recibo guardado" objectFit="cover" w="full" h="full" />
          ) : hasFile ? (
            <FileText />
          ) : (
            <ReceiptText />
          )}
        </Flex>
        <Stack gap="1" minW="0" flex="1">
          {file ? (
            <Text truncate fontSize="sm">
              {file.name}
            </Text>
          ) : stored ? (
            <Link
              fontSize="sm"
              href={stored.url}
              onClick={(e) => {
                e.preventDefault();
                void openExternal(stored.url);
              }}
            >
              {stored.name}
            </Link>
          ) : (
            <Text fontSize="sm" color="fg.muted">
              Sem recibo
            </Text>
          )}
          <Flex gap="2">
            <Button size="xs" variant="outline" disabled={!online || busy} title={offlineTitle} onClick={() => chooser.current?.click()}>
              {hasFile ? "Trocar" : "Carregar"}
            </Button>
            {hasFile && (
              <Button size="xs" variant="ghost" colorPalette="red" disabled={busy || (!online && !removeOnlyDropsNew)} title={online || removeOnlyDropsNew ? undefined : NEEDS_INTERNET} onClick={remove}>
                Remover
              </Button>
            )}
          </Flex>
          <Text fontSize="xs" color="fg.muted">
            Foto ou PDF, até 5 MB
          </Text>
        </Stack>
        <input ref={chooser} type="file" hidden aria-label="Ficheiro do recibo" accept={RECEIPT_TYPES.join(",")} onChange={choose} />
      </Flex>
    </Box>
  );
}
