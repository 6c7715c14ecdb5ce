// The table of sales documents: the documents page's list and the dashboard's latest documents.
import { Box, Flex, Table, Text } from "@chakra-ui/react";
import { Fragment, type ReactNode } from "react";
import { useNavigate } from "react-router";
import { formatDate, formatKz } from "../../domain/format";
import { AgtStatusBadge, DocTypeBadge, TestBadge } from "../../shell/widgets/display";
import type { Invoice } from "../../domain/documents";
import { CreditBadge } from "./CreditBadge";
import { documentPath, rowKey, rowStateText } from "./listRules";

export interface DocumentsTableProps {
  docs: readonly Invoice[];
  compact?: boolean;
  onOpen?: (doc: Invoice) => void;
  money?: boolean;
  actions?: (doc: Invoice) => ReactNode;
}

function StateCell({ doc }: { doc: Invoice }) {
  const text = rowStateText(doc);
  if (text !== null) return <Text fontSize="sm">{text}</Text>;
  if (doc.invoiceType === "PROFORMA") return <Text fontSize="sm">Válida até {formatDate(doc.validUntil)}</Text>;
  return (
    <Flex direction="column" align="flex-start" gap="1">
      <AgtStatusBadge status={doc.agtStatus} />
      {doc.agtDocumentNo && (
        <Text fontSize="xs" fontFamily="mono" color="fg.muted">
          {/* may break after a slash, so that the column stays narrow */}
          {doc.agtDocumentNo.split("/").map((part, i) => (
            <Fragment key={i}>
              {i > 0 && (
                <>
                  /<wbr />
                </>
              )}
              {part}
            </Fragment>
          ))}
        </Text>
      )}
      {doc.creditStatus && <CreditBadge status={doc.creditStatus} />}
    </Flex>
  );
}

export function DocumentsTable({ docs, compact, onOpen, money = true, actions }: DocumentsTableProps) {
  const navigate = useNavigate();
  const open = onOpen ?? ((doc: Invoice) => navigate(documentPath(doc.invoiceNumber)));
  return (
    // A box that may scroll sideways is a Tab stop, so the keyboard can scroll it too.
    <Box overflowX="auto" tabIndex={0} role="region" aria-label="Documentos">
      <Table.Root size="sm" interactive>
        <Table.Header>
          <Table.Row>
            <Table.ColumnHeader>Documento</Table.ColumnHeader>
            <Table.ColumnHeader>Cliente</Table.ColumnHeader>
            {!compact && <Table.ColumnHeader>Pagamento</Table.ColumnHeader>}
            <Table.ColumnHeader>Data</Table.ColumnHeader>
            <Table.ColumnHeader>Estado</Table.ColumnHeader>
            {money && <Table.ColumnHeader textAlign="right">Total</Table.ColumnHeader>}
            {actions && (
              <Table.ColumnHeader textAlign="right" whiteSpace="nowrap">
                Acções
              </Table.ColumnHeader>
            )}
          </Table.Row>
        </Table.Header>
        <Table.Body>
          {docs.map((doc) => {
            const pending = !!doc._pending;
            return (
              <Table.Row
                key={rowKey(doc)}
                data-number={doc.invoiceNumber}
                cursor={pending ? undefined : "pointer"}
                tabIndex={pending ? undefined : 0}
                onClick={pending ? undefined : () => open(doc)}
                onKeyDown={(e) => {
                  if (!pending && e.key === "Enter" && e.target === e.currentTarget) open(doc);
                }}
              >
                <Table.Cell>
                  <Flex gap="2" align="center" wrap="wrap">
                    <DocTypeBadge type={doc.invoiceType} />
                    <Text as="span" fontFamily="mono" fontSize="sm" whiteSpace="nowrap">
                      {pending ? "Por emitir" : doc.invoiceNumber}
                    </Text>
                    {doc.mock && <TestBadge />}
                  </Flex>
                </Table.Cell>
                <Table.Cell maxW="16rem">
                  <Text lineClamp={2} overflowWrap="anywhere">
                    {doc.customerName}
                  </Text>
                  <Text fontSize="xs" fontFamily="mono" color="fg.muted">
                    {doc.customerNif}
                  </Text>
                </Table.Cell>
                {!compact && <Table.Cell>{doc.paymentMethod || "—"}</Table.Cell>}
                <Table.Cell whiteSpace="nowrap">{formatDate(doc.issuedAt)}</Table.Cell>
                <Table.Cell>
                  <StateCell doc={doc} />
                </Table.Cell>
                {money && (
                  <Table.Cell textAlign="right" whiteSpace="nowrap" className="num" color={(doc.total ?? 0) < 0 ? "fg.error" : undefined}>
                    {formatKz(doc.total)}
                  </Table.Cell>
                )}
                {actions && (
                  <Table.Cell textAlign="right" onClick={(e) => e.stopPropagation()}>
                    {actions(doc)}
                  </Table.Cell>
                )}
              </Table.Row>
            );
          })}
        </Table.Body>
      </Table.Root>
    </Box>
  );
}
