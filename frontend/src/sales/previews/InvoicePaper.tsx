// An A4-like sheet of a sales document drawn with the page's own components: the editor's live
// preview (marked as a draft) and the issued document on its page. It is never printed.
import { Badge, Box, chakra, Flex, Image, Separator, Text } from "@chakra-ui/react";
import type { Tenant } from "../../core/session/types";
import type { InvoiceLine } from "../../domain/documents";
import { exemptionLabel } from "../../domain/constants";
import { formatDate, formatKz, formatQty } from "../../domain/format";
import { DraftMark } from "./DraftMark";
import { numberOrPlaceholder, paperBadgeBg, paperTotals, paperType } from "./paperRules";

export interface InvoicePaperProps {
  tenant: Pick<Tenant, "logoUrl" | "nif" | "company"> | null | undefined;
  type: string;
  number?: string | null;
  customer: { name: string; nif: string; address?: string | null };
  items: readonly InvoiceLine[];
  paymentMethod?: string | null;
  discount?: number;
  notes?: string | null;
  scheme?: string | null;
  issuedAt?: string | Date | null;
  draft?: boolean;
}

// The sheet is white in both colour modes, so its greys are fixed ones, not the theme's.
const INK = "gray.900";
const MUTED = "gray.600";

export function InvoicePaper({ tenant, type, number, customer, items, paymentMethod, discount = 0, notes, scheme, issuedAt, draft }: InvoicePaperProps) {
  const kind = paperType(type);
  const { rows, total } = paperTotals(items, discount);
  const company = tenant?.company;
  const footer = [
    paymentMethod ? "Pagamento: " + paymentMethod : null,
    scheme ? "Motivo da não liquidação do IVA: " + exemptionLabel(scheme) : null,
    company?.iban ? "IBAN: " + company.iban : null,
  ].filter((line): line is string => line !== null);

  return (
    <Box
      data-testid="invoice-paper"
      position="relative"
      overflow="hidden"
      bg="white"
      color={INK}
      borderWidth="1px"
      borderColor="gray.200"
      borderRadius="l3"
      boxShadow="lg"
      p={{ base: "5", md: "7" }}
      fontSize="sm"
    >
      {draft && <DraftMark fontSize="7xl" color="gray.100" />}
      <Box position="relative" zIndex={2}>
        <Flex justify="space-between" gap="4" align="flex-start">
          <Box minW="0">
            {tenant?.logoUrl && <Image src={tenant.logoUrl} alt="" maxH="12" maxW="40" objectFit="contain" mb="2" />}
            <Text fontFamily="heading" fontWeight="800" fontSize="lg">
              {company?.name}
            </Text>
            <Text color={MUTED}>{"NIF " + (tenant?.nif ?? "")}</Text>
            {company?.address && <Text color={MUTED}>{company.address}</Text>}
          </Box>
          <Flex direction="column" align="flex-end" gap="1" flexShrink={0} textAlign="end">
            <Badge variant="solid" bg={paperBadgeBg(type)} color="white">
              {kind.label}
            </Badge>
            <Text fontFamily="mono" fontWeight="600">
              {numberOrPlaceholder(type, number)}
            </Text>
            <Text color={MUTED} fontSize="xs">
              {issuedAt ? formatDate(issuedAt) : "Data de emissão"}
            </Text>
          </Flex>
        </Flex>

        <Box bg="gray.50" borderRadius="l2" px="3" py="2" mt="5">
          <Text fontSize="xs" textTransform="uppercase" letterSpacing="0.06em" color={MUTED}>
            Cliente
          </Text>
          <Text fontWeight="600">{customer.name || "—"}</Text>
          <Text color={MUTED}>{"NIF " + (customer.nif || "—") + (customer.address ? " · " + customer.address : "")}</Text>
        </Box>

        <chakra.table width="100%" mt="5" css={{ borderCollapse: "collapse", tableLayout: "fixed" }}>
          <chakra.thead color={MUTED} fontSize="xs" textTransform="uppercase">
            <tr>
              <chakra.th textAlign="start" fontWeight="600" pb="1" width="50%">
                Descrição
              </chakra.th>
              <chakra.th textAlign="end" fontWeight="600" pb="1" width="12%">
                Qtd
              </chakra.th>
              <chakra.th textAlign="end" fontWeight="600" pb="1" width="12%">
                IVA
              </chakra.th>
              <chakra.th textAlign="end" fontWeight="600" pb="1" width="26%">
                Valor
              </chakra.th>
            </tr>
          </chakra.thead>
          <tbody>
            {items.length === 0 ? (
              <tr>
                <chakra.td colSpan={4} py="3" color={MUTED}>
                  Adicione linhas ao documento…
                </chakra.td>
              </tr>
            ) : (
              items.map((line, i) => (
                <chakra.tr key={i} borderTopWidth="1px" borderColor="gray.100">
                  <chakra.td py="1.5" pe="2" overflow="hidden" textOverflow="ellipsis" whiteSpace="nowrap">
                    {line.description || "—"}
                  </chakra.td>
                  <chakra.td py="1.5" textAlign="end" className="num" whiteSpace="nowrap">
                    {formatQty(line.quantity)}
                  </chakra.td>
                  <chakra.td py="1.5" textAlign="end" whiteSpace="nowrap">
                    {line.iva + "%"}
                  </chakra.td>
                  <chakra.td py="1.5" textAlign="end" className="num" whiteSpace="nowrap">
                    {formatKz(line.quantity * line.unitPrice)}
                  </chakra.td>
                </chakra.tr>
              ))
            )}
          </tbody>
        </chakra.table>

        <Flex justify="flex-end" mt="4">
          <Box minW={{ base: "full", sm: "16rem" }}>
            {rows.map((row) => (
              <Flex key={row.label} justify="space-between" gap="4" py="0.5">
                <Text color={MUTED}>{row.label}</Text>
                <Text className="num">{(row.negative ? "\u2212 " : "") + formatKz(row.amount)}</Text>
              </Flex>
            ))}
            <Separator my="1.5" borderColor="gray.300" />
            <Flex justify="space-between" gap="4" fontWeight="bold" fontSize="md">
              <Text>Total</Text>
              <Text className="num" data-testid="paper-total">
                {formatKz(total)}
              </Text>
            </Flex>
          </Box>
        </Flex>

        {(footer.length > 0 || notes) && (
          <Box mt="6" fontSize="xs" color={MUTED}>
            {footer.map((line) => (
              <Text key={line}>{line}</Text>
            ))}
            {notes && <Text whiteSpace="pre-wrap">{notes}</Text>}
          </Box>
        )}
      </Box>
    </Box>
  );
}
