// The "Caixas" tab: every till session with its counts and differences, its detail, and the
// correction of the count of a till the service closed automatically at midnight.
import { Badge, Box, Button, Dialog, Field, Flex, Stack, Table, Text } from "@chakra-ui/react";
import { useState } from "react";
import { cashApi } from "../../core/api/endpoints";
import type { CashSession } from "../../domain/cash";
import { useAccess } from "../../shell/access/useAccess";
import { formatDate, formatKz } from "../../domain/format";
import { MoneyField } from "../../shell/widgets/NumberField";
import { DialogContent, FooterButtons } from "../../shell/widgets/overlays";
import { toaster } from "../../shell/widgets/toaster";
import type { ActivityMeta } from "../reportTypes";
import { salesText, TillsFrame, useTills } from "../sales/ReportTills";
import { closeBadge, differenceIsZero, recountMethods, tillMethodRows, tillSums, whereText } from "./activity";

const diffColour = (n: number) => (differenceIsZero(n) ? "green.fg" : "red.fg");

function OpenBadge() {
  return <Badge colorPalette="green">Aberta</Badge>;
}

export function CashRecountDialog({ session, onDone, onClose }: { session: CashSession; onDone: (s: CashSession) => void; onClose: () => void }) {
  const methods = recountMethods(session);
  const [values, setValues] = useState<Record<string, number | null>>({});
  const [busy, setBusy] = useState(false);
  const save = async () => {
    setBusy(true);
    try {
      const declared = Object.fromEntries(methods.map((m) => [m, values[m] ?? 0]));
      const answer = await cashApi.recount(session.id, { declared });
      toaster.create({ type: "success", title: "Contagem corrigida" });
      onDone(answer.session as unknown as CashSession);
    } catch (error) {
      toaster.create({ type: "error", title: (error instanceof Error && error.message) || "Não foi possível guardar." });
      setBusy(false);
    }
  };
  return (
    <Dialog.Root open placement="center" closeOnEscape={!busy} closeOnInteractOutside={!busy} onOpenChange={(e) => !e.open && !busy && onClose()}>
      <DialogContent>
        <Dialog.Header>
          <Dialog.Title>Corrigir a contagem</Dialog.Title>
        </Dialog.Header>
        <Dialog.Body>
          <Text mb="4" fontSize="sm">
            Esta caixa foi fechada automaticamente à meia-noite. Escreva o que foi contado; a diferença é calculada com o esperado.
          </Text>
          <Stack gap="3">
            {methods.map((m) => (
              <Field.Root key={m}>
                <Field.Label>{m}</Field.Label>
                <MoneyField value={values[m] ?? null} disabled={busy} onChange={(v) => setValues((old) => ({ ...old, [m]: v }))} />
              </Field.Root>
            ))}
          </Stack>
        </Dialog.Body>
        <Dialog.Footer>
          <FooterButtons busy={busy} onCancel={onClose} onConfirm={() => void save()}>
            Guardar contagem
          </FooterButtons>
        </Dialog.Footer>
      </DialogContent>
    </Dialog.Root>
  );
}

function Part({ title, children }: { title: string; children: React.ReactNode }) {
  return (
    <Box mb="4">
      <Text fontSize="xs" fontWeight="semibold" color="fg.muted" textTransform="uppercase" mb="1">
        {title}
      </Text>
      {children}
    </Box>
  );
}

export function CashSessionDialog({ session, meta, canRecount, onRecounted, onClose }: { session: CashSession; meta: ActivityMeta | null; canRecount: boolean; onRecounted: (s: CashSession) => void; onClose: () => void }) {
  const [recounting, setRecounting] = useState(false);
  const closed = session.status !== "OPEN";
  const movements = session.movements ?? [];
  return (
    <>
      <Dialog.Root open placement="center" size="lg" onOpenChange={(e) => !e.open && onClose()}>
        <DialogContent>
          <Dialog.Header>
            <Dialog.Title>{"Caixa de " + (session.name || "—")}</Dialog.Title>
          </Dialog.Header>
          <Dialog.Body>
            <Part title="Aberta">
              <Text fontSize="sm">{formatDate(session.openedAt, true)}</Text>
              <Text fontSize="sm">{"Fundo de maneio: " + formatKz(session.openingFloat)}</Text>
              <Text fontSize="sm">{whereText(session.storeId, session.postoId, meta)}</Text>
            </Part>
            <Part title="Fechada">
              {!closed ? (
                <OpenBadge />
              ) : (
                <>
                  <Text fontSize="sm">{formatDate(session.closedAt, true)}</Text>
                  <Text fontSize="sm">{"Por: " + (session.autoClosed ? "fecho automático (ninguém a fechou)" : session.closedByName || "—")}</Text>
                  {session.recountedAt && <Text fontSize="sm">{"Contagem corrigida por " + (session.recountedByName || "—") + " a " + formatDate(session.recountedAt, true)}</Text>}
                </>
              )}
            </Part>
            {movements.length > 0 && (
              <Part title="Entradas e sangrias">
                {movements.map((m, i) => (
                  <Flex key={m.id ?? i} justify="space-between" fontSize="sm" gap="3">
                    <Text>{[formatDate(m.at, true), m.type === "sangria" ? "Sangria" : "Entrada", m.reason + (m.by ? ` (${m.by})` : "")].join(" · ")}</Text>
                    <Text className="num">{(m.type === "sangria" ? "-" : "") + formatKz(m.amount)}</Text>
                  </Flex>
                ))}
              </Part>
            )}
            {closed && (
              <Table.Root size="sm" mb="4">
                <Table.Header>
                  <Table.Row>
                    <Table.ColumnHeader>Método</Table.ColumnHeader>
                    <Table.ColumnHeader textAlign="end">Contado</Table.ColumnHeader>
                    <Table.ColumnHeader textAlign="end">Esperado</Table.ColumnHeader>
                    <Table.ColumnHeader textAlign="end">Diferença</Table.ColumnHeader>
                  </Table.Row>
                </Table.Header>
                <Table.Body>
                  {tillMethodRows(session).map((r) => (
                    <Table.Row key={r.method}>
                      <Table.Cell>{r.method}</Table.Cell>
                      <Table.Cell textAlign="end" className="num">
                        {formatKz(r.declared)}
                      </Table.Cell>
                      <Table.Cell textAlign="end" className="num">
                        {formatKz(r.expected)}
                      </Table.Cell>
                      <Table.Cell textAlign="end" className="num" color={diffColour(r.difference)}>
                        {formatKz(r.difference)}
                      </Table.Cell>
                    </Table.Row>
                  ))}
                </Table.Body>
              </Table.Root>
            )}
            {session.sales && (
              <Text fontSize="sm">
                {session.sales.count + " venda(s) · " + formatKz(session.sales.total) + (session.sales.refunds ? " · " + session.sales.refunds + " devolução(ões)" : "")}
              </Text>
            )}
          </Dialog.Body>
          <Dialog.Footer>
            {canRecount && session.autoClosed && closed && (
              <Button variant="outline" onClick={() => setRecounting(true)}>
                Corrigir contagem
              </Button>
            )}
            <Button colorPalette="brand" onClick={onClose}>
              Fechar
            </Button>
          </Dialog.Footer>
        </DialogContent>
      </Dialog.Root>
      {recounting && (
        <CashRecountDialog
          session={session}
          onClose={() => setRecounting(false)}
          onDone={(s) => {
            setRecounting(false);
            onRecounted(s);
          }}
        />
      )}
    </>
  );
}

export function CashTills({ meta }: { meta: ActivityMeta | null }) {
  const access = useAccess();
  const canRecount = access.owner !== false || access.can("reports");
  const tills = useTills("activity:tills");
  const [shown, setShown] = useState<CashSession | null>(null);
  return (
    <>
      <TillsFrame tills={tills}>
        <Table.Root size="sm" interactive>
          <Table.Header>
            <Table.Row>
              <Table.ColumnHeader>Aberta</Table.ColumnHeader>
              <Table.ColumnHeader>Por</Table.ColumnHeader>
              <Table.ColumnHeader>Loja / posto</Table.ColumnHeader>
              <Table.ColumnHeader textAlign="end">Fundo</Table.ColumnHeader>
              <Table.ColumnHeader>Fecho</Table.ColumnHeader>
              <Table.ColumnHeader textAlign="end">Vendas</Table.ColumnHeader>
              <Table.ColumnHeader textAlign="end">Contado</Table.ColumnHeader>
              <Table.ColumnHeader textAlign="end">Esperado</Table.ColumnHeader>
              <Table.ColumnHeader textAlign="end">Diferença</Table.ColumnHeader>
            </Table.Row>
          </Table.Header>
          <Table.Body>
            {tills.items.map((s) => {
              const open = s.status === "OPEN";
              const sums = tillSums(s);
              const badge = closeBadge(s);
              return (
                <Table.Row key={s.id} cursor="pointer" onClick={() => setShown(s)}>
                  <Table.Cell className="num">{formatDate(s.openedAt, true)}</Table.Cell>
                  <Table.Cell>{s.name || "—"}</Table.Cell>
                  <Table.Cell>{whereText(s.storeId, s.postoId, meta)}</Table.Cell>
                  <Table.Cell textAlign="end" className="num">
                    {formatKz(s.openingFloat)}
                  </Table.Cell>
                  <Table.Cell>
                    {open ? (
                      <OpenBadge />
                    ) : (
                      <Flex gap="2" align="center" wrap="wrap">
                        <Text className="num">{formatDate(s.closedAt, true)}</Text>
                        {badge && <Badge colorPalette={badge.colour}>{badge.text}</Badge>}
                      </Flex>
                    )}
                  </Table.Cell>
                  <Table.Cell textAlign="end" className="num">
                    {salesText(s)}
                  </Table.Cell>
                  <Table.Cell textAlign="end" className="num">
                    {open ? "—" : formatKz(sums.declared)}
                  </Table.Cell>
                  <Table.Cell textAlign="end" className="num">
                    {open ? "—" : formatKz(sums.expected)}
                  </Table.Cell>
                  <Table.Cell textAlign="end" className="num" color={open ? undefined : diffColour(sums.difference)}>
                    {open ? "—" : formatKz(sums.difference)}
                  </Table.Cell>
                </Table.Row>
              );
            })}
          </Table.Body>
        </Table.Root>
      </TillsFrame>
      {shown && (
        <CashSessionDialog
          session={shown}
          meta={meta}
          canRecount={canRecount}
          onClose={() => setShown(null)}
          onRecounted={(s) => {
            setShown(s);
            tills.reload();
          }}
        />
      )}
    </>
  );
}
