// One customer's contacts and, for members who may see credit, the statement of what they owe.
import { Badge, Box, Button, Flex, Link, SimpleGrid, Spinner, Table, Text } from "@chakra-ui/react";
import { Mail, MapPin, Pencil, Phone, Printer } from "lucide-react";
import { useCallback } from "react";
import { Link as RouterLink } from "react-router";
import { customersApi } from "../../core/api";
import { buildCustomerStatement } from "./customerStatement";
import { useAccess } from "../../shell/access/useAccess";
import { DOC_TYPES } from "../../domain/constants";
import { formatDate, formatKz } from "../../domain/format";
import { Card } from "../../shell/widgets/display";
import { useTenant } from "../../shell/stores/tenant";
import { useCachedQuery, type CachedQuery } from "../../shell/widgets/hooks";
import { DrawerBody, DrawerCloseTrigger, DrawerContent, DrawerFooter, DrawerHeader, DrawerRoot, DrawerTitle } from "../../shell/widgets/overlays";
import { type Customer, type CustomerStatement } from "../../domain/customer";
import { ageColor } from "./customers";

const docLink = (number: string) => "/app/documentos/" + encodeURIComponent(number);

function DocNumber({ number }: { number: string }) {
  return (
    <Link asChild fontFamily="mono" textDecoration="underline">
      <RouterLink to={docLink(number)}>{number}</RouterLink>
    </Link>
  );
}

function Figure({ label, value, danger }: { label: string; value: string; danger?: boolean }) {
  return (
    <Card p="3">
      <Text fontSize="xs" color="fg.muted">
        {label}
      </Text>
      <Text fontWeight="bold" className="num" color={danger ? "fg.error" : undefined}>
        {value}
      </Text>
    </Card>
  );
}

function Statement({ query }: { query: CachedQuery<CustomerStatement> }) {
  const s = query.data;
  if (!s && query.loading) return <Spinner size="sm" />;
  if (!s) return <Text color="fg.error">{query.error || "Não foi possível carregar a conta."}</Text>;
  const kzOrNone = (n: number | null) => (n === null ? "Sem limite" : formatKz(n));
  return (
    <Box>
      <SimpleGrid columns={3} gap="2" mb="3">
        <Figure label="Em dívida" value={formatKz(s.owed)} danger={s.owed > 0} />
        <Figure label="Limite de crédito" value={kzOrNone(s.creditLimit)} />
        <Figure label="Disponível" value={kzOrNone(s.available)} danger={s.available !== null && s.available <= 0} />
      </SimpleGrid>
      {s.owed > 0 && (
        <Text fontSize="sm" mb="3" className="num">
          Até 30 dias: {formatKz(s.ageing.upTo30)} · 31 a 60: {formatKz(s.ageing.upTo60)} · 61 a 90: {formatKz(s.ageing.upTo90)} ·{" "}
          <Text as="span" color={s.ageing.over90 > 0 ? "fg.error" : undefined}>
            Mais de 90: {formatKz(s.ageing.over90)}
          </Text>
        </Text>
      )}
      <Text fontWeight="semibold" mb="2">
        Facturas por pagar
      </Text>
      {s.open.length === 0 ? (
        <Text fontSize="sm" color="fg.muted" mb="4">
          Nada em dívida.
        </Text>
      ) : (
        <Box mb="4">
          <Table.Root size="sm">
            <Table.Body>
              {s.open.map((d) => (
                <Table.Row key={d.invoiceNumber}>
                  <Table.Cell>
                    <DocNumber number={d.invoiceNumber} />
                  </Table.Cell>
                  <Table.Cell>{formatDate(d.issuedAt)}</Table.Cell>
                  <Table.Cell>
                    <Badge colorPalette={ageColor(d.days)}>{d.days} dias</Badge>
                  </Table.Cell>
                  <Table.Cell textAlign="end">{formatKz(d.due)}</Table.Cell>
                </Table.Row>
              ))}
            </Table.Body>
          </Table.Root>
          <Text fontSize="xs" color="fg.muted" mt="2">
            Quando o cliente paga, abra a factura e use “Converter em Factura-Recibo”.
          </Text>
        </Box>
      )}
      <Text fontWeight="semibold" mb="2">
        Últimos documentos
      </Text>
      {s.documents.length === 0 ? (
        <Text fontSize="sm" color="fg.muted">
          Ainda não há documentos deste cliente.
        </Text>
      ) : (
        <Table.Root size="sm">
          <Table.Body>
            {s.documents.slice(0, 15).map((d) => (
              <Table.Row key={d.invoiceNumber}>
                <Table.Cell>
                  <Badge fontFamily="mono">{(DOC_TYPES as Record<string, { short: string }>)[d.invoiceType]?.short ?? d.invoiceType}</Badge>
                </Table.Cell>
                <Table.Cell>
                  <Flex gap="2" align="center">
                    <DocNumber number={d.invoiceNumber} />
                    {d.status === "CONVERTED" && (
                      <Badge size="xs" colorPalette="green">
                        Paga
                      </Badge>
                    )}
                  </Flex>
                </Table.Cell>
                <Table.Cell>{formatDate(d.issuedAt)}</Table.Cell>
                <Table.Cell textAlign="end">{formatKz(d.total)}</Table.Cell>
              </Table.Row>
            ))}
          </Table.Body>
        </Table.Root>
      )}
    </Box>
  );
}

export function CustomerViewer({ item, onClose, onEdit }: { item: Customer; onClose: () => void; onEdit: () => void }) {
  const access = useAccess();
  const seesCredit = access.can("credit", "reports", "accounting");
  const contacts = !!(item.phone || item.email || item.address);
  const tenant = useTenant((t) => t.tenant);
  const fetcher = useCallback(
    () => (seesCredit ? (customersApi.statement(item.id) as unknown as Promise<CustomerStatement>) : Promise.resolve(null)),
    [item.id, seesCredit],
  );
  const statement = useCachedQuery(fetcher, "statement:" + item.id + ":" + seesCredit);
  const printable = seesCredit && statement.data && tenant ? { s: statement.data, tenant } : null;
  return (
    <DrawerRoot open size="md" onOpenChange={(e) => !e.open && onClose()}>
      <DrawerContent>
        <DrawerHeader flexDirection="column" alignItems="flex-start" gap="0">
          <DrawerTitle>{item.name}</DrawerTitle>
          <Text fontSize="sm" fontFamily="mono" color="fg.muted">
            NIF {item.nif}
          </Text>
        </DrawerHeader>
        <DrawerCloseTrigger />
        <DrawerBody>
          <Card p="3" mb="4">
            {contacts ? (
              <Flex direction="column" gap="1" fontSize="sm">
                {item.phone && (
                  <Flex gap="2" align="center">
                    <Phone size={14} />
                    <Link href={"tel:" + item.phone.replace(/\s+/g, "")}>{item.phone}</Link>
                  </Flex>
                )}
                {item.email && (
                  <Flex gap="2" align="center">
                    <Mail size={14} />
                    <Link href={"mailto:" + item.email}>{item.email}</Link>
                  </Flex>
                )}
                {item.address && (
                  <Flex gap="2" align="center">
                    <MapPin size={14} />
                    <Text>{item.address}</Text>
                  </Flex>
                )}
              </Flex>
            ) : (
              <Text fontSize="sm" color="fg.muted">
                Sem contactos. Use Editar para juntar telefone, email ou morada.
              </Text>
            )}
          </Card>
          {seesCredit && <Statement query={statement} />}
        </DrawerBody>
        <DrawerFooter>
          {printable && (
            <Button variant="outline" onClick={() => buildCustomerStatement(printable.s, printable.tenant)}>
              <Printer /> Imprimir extracto
            </Button>
          )}
          <Button colorPalette="brand" onClick={onEdit}>
            <Pencil /> Editar
          </Button>
        </DrawerFooter>
      </DrawerContent>
    </DrawerRoot>
  );
}
