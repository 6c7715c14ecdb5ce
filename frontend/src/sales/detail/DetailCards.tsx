// The cards of the document page's right column: the tax-authority state, and the history.
import { Alert, Box, Button, Flex, Heading, Link, Stack, Text } from "@chakra-ui/react";
import { CheckCircle2, Clock, FileText, RefreshCw, Repeat } from "lucide-react";
import { Link as RouterLink } from "react-router";
import { formatDate } from "../../domain/format";
import { AgtStatusBadge, Card } from "../../shell/widgets/display";
import { NEEDS_INTERNET } from "../../shell/widgets/hooks";
import type { Invoice, PlatformView } from "../../domain/documents";
import { documentPath } from "../list/listRules";
import { agtErrorText, historyEntries, type HistoryTone } from "./detailRules";

export function CardTitle({ children }: { children: string }) {
  return (
    <Heading size="sm" mb="3">
      {children}
    </Heading>
  );
}

export function InternalCard({ doc }: { doc: Invoice }) {
  return (
    <Card p="4">
      <CardTitle>Documento interno</CardTitle>
      <AgtStatusBadge status={doc.agtStatus} />
      <Text fontSize="sm" color="fg.muted" mt="2">
        Emitido sem AGT, por escolha da empresa: não foi comunicado à AGT, não tem número nem QR da AGT e não tem validade fiscal. Imprime-se em A4 ou no talão do Zuvarento.
      </Text>
    </Card>
  );
}

export interface AgtCardProps {
  doc: Invoice;
  offline: boolean;
  checking: boolean;
  onCheck: () => void;
}

export function AgtCard({ doc, offline, checking, onCheck }: AgtCardProps) {
  const errors = doc.agtErrors ?? [];
  return (
    <Card p="4">
      <CardTitle>Estado na AGT</CardTitle>
      <AgtStatusBadge status={doc.agtStatus} />
      {doc.agtDocumentNo && (
        <Text fontSize="sm" mt="2">
          N.º AGT:{" "}
          <Text as="span" fontFamily="mono">
            {doc.agtDocumentNo}
          </Text>
        </Text>
      )}
      {errors.length > 0 && (
        <Alert.Root status="error" mt="3">
          <Alert.Indicator />
          <Alert.Content>
            {errors.map((e, i) => (
              <Alert.Description key={i} display="block">
                {agtErrorText(e)}
              </Alert.Description>
            ))}
          </Alert.Content>
        </Alert.Root>
      )}
      <Text fontSize="sm" color="fg.muted" mt="3">
        Enquanto a AGT valida, o PDF sai sem QR e é actualizado quando o estado muda. Se a rejeição for recuperável, o documento é reenviado.
      </Text>
      {!doc.mock && !doc.local && (
        <Button mt="3" size="sm" variant="outline" disabled={offline} title={offline ? NEEDS_INTERNET : undefined} loading={checking} onClick={onCheck}>
          <RefreshCw /> Verificar agora
        </Button>
      )}
    </Card>
  );
}

const TONE_ICON: Record<HistoryTone, typeof Clock> = { brand: FileText, blue: CheckCircle2, purple: Repeat, gray: Clock };

export function HistoryCard({ doc, platform }: { doc: Invoice | null; platform: PlatformView | null }) {
  return (
    <Card p="4">
      <CardTitle>Histórico</CardTitle>
      <Stack gap="3">
        {historyEntries(doc, platform).map((entry) => {
          const Icon = TONE_ICON[entry.tone];
          return (
            <Flex key={entry.title} gap="3" align="flex-start">
              <Flex w="1.75rem" h="1.75rem" flexShrink={0} align="center" justify="center" borderRadius="full" bg={`${entry.tone}.subtle`} color={`${entry.tone}.fg`}>
                <Icon size={14} />
              </Flex>
              <Box minW="0">
                <Text fontSize="sm" fontWeight="medium">
                  {entry.title}
                </Text>
                {entry.at && (
                  <Text fontSize="xs" color="fg.muted">
                    {formatDate(entry.at, !entry.dateOnly)}
                  </Text>
                )}
                {entry.link && (
                  <Link asChild fontSize="xs" color="brand.fg">
                    <RouterLink to={documentPath(entry.link.number)}>{entry.link.label}</RouterLink>
                  </Link>
                )}
              </Box>
            </Flex>
          );
        })}
      </Stack>
    </Card>
  );
}
