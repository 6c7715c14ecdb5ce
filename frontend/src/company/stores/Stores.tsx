// "Lojas e postos": the company's stores with their stations, this computer's registration as a
// station (its secret kept in protected storage by the station helpers) and its receipt printer.
import { Badge, Box, Button, Field, Flex, Input, Stack, Table, Text } from "@chakra-ui/react";
import { MonitorSmartphone, Plus, Store as StoreIcon } from "lucide-react";
import { useState } from "react";
import { Link as RouterLink } from "react-router";
import { teamApi } from "../../core/api/endpoints";
import { writeKey } from "../../core/api/writeKey";
import { isNoOfflineCopy, NoOfflineCopy } from "../../shell/widgets/notices";
import { clearStationDevice, readStationDevice, saveStationDevice, type Station, type StationDevice, type StationRegistration, type Store, type TeamOverview } from "../../core/session";
import { formatDate } from "../../domain/format";
import { formatPhone } from "../../domain/phone";
import { Card, ConfirmDialog, EmptyState, NEEDS_INTERNET, PageHeader, PageSkeleton, SelectField, toaster, useCachedQuery, useOffline } from "../../shell/widgets";
import { FormDialog } from "../FormDialog";
import { messageOf } from "../settings/messages";
import { ReceiptPrinterSettings } from "./ReceiptPrinterSettings";
import { StoreEditor } from "./StoreEditor";
import { stationDeviceOf, storeBody } from "./storeForm";
import { formRequest } from "../../core/api/contract";

export const readTeam = () => teamApi.get();

function RegisterStationDialog({ stores, onClose, onRegistered }: { stores: Store[]; onClose: () => void; onRegistered: (reg: StationRegistration) => void }) {
  const active = stores.filter((s) => s.active);
  const [storeId, setStoreId] = useState(active[0]?.id ?? "");
  const [name, setName] = useState("Caixa 1");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // Pressed again after a lost answer, the same station, not a second one.
  const [keys] = useState(writeKey);

  const register = async () => {
    if (!storeId) return setError("Escolha a loja.");
    if (!name.trim()) return setError("Indique o nome do posto.");
    setError(null);
    setBusy(true);
    const body = { storeId, name: name.trim() };
    try {
      const registration = await teamApi.createPosto(body, keys.keyFor(body));
      keys.settle();
      onRegistered(registration);
      onClose();
    } catch (failure) {
      keys.settle(failure);
      setError(messageOf(failure, "Não foi possível registar o posto."));
      setBusy(false);
    }
  };

  return (
    <FormDialog title="Registar este aparelho como posto" busy={busy} error={error} saveLabel="Registar este aparelho" onSave={() => void register()} onClose={onClose}>
          <Stack gap="4">
            <Text>Este computador ou tablet passa a ser um posto da loja: os funcionários entram aqui com o utilizador e o PIN. O PIN só funciona em postos registados.</Text>
            <Field.Root required>
              <Field.Label>
                Loja <Field.RequiredIndicator />
              </Field.Label>
              <SelectField aria-label="Loja" value={storeId} onChange={setStoreId} options={active.map((s) => ({ value: s.id, label: s.name }))} />
            </Field.Root>
            <Field.Root required>
              <Field.Label>
                Nome do posto <Field.RequiredIndicator />
              </Field.Label>
              <Input value={name} maxLength={60} placeholder="Ex.: Caixa 1" onChange={(e) => setName(e.target.value)} />
            </Field.Root>
          </Stack>
    </FormDialog>
  );
}

function StationBanner({ device, stores, onForget }: { device: StationDevice; stores: Store[]; onForget: () => void }) {
  const storeName = stores.find((s) => s.id === device.storeId)?.name ?? device.storeName;
  return (
    <Card p="5" mb="4" bg="brand.subtle" borderColor="brand.muted">
      <Text>
        Este aparelho é o posto <b>{device.postoName}</b> da loja <b>{storeName}</b>.
      </Text>
      <Flex gap="2" mt="3" wrap="wrap">
        <Button asChild size="sm" colorPalette="brand">
          <RouterLink to="/posto">Abrir o ecrã do posto</RouterLink>
        </Button>
        <Button size="sm" variant="outline" onClick={onForget}>
          Esquecer neste aparelho
        </Button>
      </Flex>
      <ReceiptPrinterSettings />
    </Card>
  );
}

export default function Stores() {
  const team = useCachedQuery<TeamOverview>(readTeam, "team");
  const offline = useOffline();
  const [thisDevice, setThisDevice] = useState<StationDevice | null>(() => readStationDevice());
  const [editing, setEditing] = useState<Store | "new" | null>(null);
  const [registering, setRegistering] = useState(false);
  const [closing, setClosing] = useState<Store | null>(null);
  const [disconnecting, setDisconnecting] = useState<Station | null>(null);
  const needNet = { disabled: offline, title: offline ? NEEDS_INTERNET : undefined };

  if (!team.data) {
    if (team.error) {
      return isNoOfflineCopy(team.error) ? <NoOfflineCopy /> : <EmptyState title="Não foi possível carregar as lojas" description={team.error} />;
    }
    return <PageSkeleton />;
  }
  const stores = team.data.stores ?? [];
  const postos = team.data.postos ?? [];

  const adoptRegistration = (reg: StationRegistration, storeName: string) => {
    const device = stationDeviceOf(reg, storeName);
    saveStationDevice(device);
    setThisDevice(device);
    toaster.create({ type: "success", title: `Este aparelho é agora o posto "${reg.posto.name}"`, description: "Os funcionários entram em /posto com o utilizador e o PIN." });
    team.reload();
  };

  const registerHere = async (station: Station, store: Store) => {
    try {
      adoptRegistration(await teamApi.registerPosto(station.id), store.name);
    } catch (failure) {
      toaster.create({ type: "error", title: messageOf(failure, "Não foi possível registar.") });
    }
  };

  const setActive = async (store: Store, active: boolean) => {
    await teamApi.updateStore(store.id, formRequest<"/team/stores/{id}", "put">(storeBody(store, active)));
    team.reload();
  };

  return (
    <Box>
      <PageHeader
        icon={<StoreIcon />}
        title="Lojas e postos"
        description="Cada loja tem os seus postos (os computadores ou tablets onde se vende). Os funcionários entram num posto com o utilizador e o PIN."
        actions={
          <>
            <Button variant="outline" {...needNet} onClick={() => setRegistering(true)}>
              <MonitorSmartphone /> Registar este aparelho
            </Button>
            <Button colorPalette="brand" {...needNet} onClick={() => setEditing("new")}>
              <Plus /> Nova loja
            </Button>
          </>
        }
      />
      {thisDevice && (
        <StationBanner
          device={thisDevice}
          stores={stores}
          onForget={() => {
            clearStationDevice();
            setThisDevice(null);
          }}
        />
      )}
      <Stack gap="4">
        {stores.map((store) => {
          const mine = postos.filter((p) => p.storeId === store.id);
          const line = [store.address, store.phone ? formatPhone(store.phone) : ""].filter(Boolean).join(" · ") || "Sem morada";
          return (
            <Card key={store.id} p="5" opacity={store.active ? 1 : 0.6} data-testid="store-card">
              <Flex gap="3" align="flex-start" wrap="wrap">
                <Box flex="1" minW="0">
                  <Flex gap="2" align="center">
                    <Text fontWeight="bold">{store.name}</Text>
                    {store.main && <Badge>Principal</Badge>}
                    {!store.active && <Badge colorPalette="red">Fechada</Badge>}
                  </Flex>
                  <Text fontSize="sm" color="fg.muted">
                    {line} · sessão do posto fecha ao fim de {store.idleMinutes ?? 15} min
                  </Text>
                </Box>
                <Flex gap="2">
                  <Button size="sm" variant="outline" {...needNet} onClick={() => setEditing(store)}>
                    {" Editar"}
                  </Button>
                  {store.active ? (
                    <Button size="sm" variant="ghost" colorPalette="red" {...needNet} onClick={() => setClosing(store)}>
                      Fechar loja
                    </Button>
                  ) : (
                    <Button size="sm" variant="ghost" {...needNet} onClick={() => void setActive(store, true).catch(() => undefined)}>
                      Reabrir
                    </Button>
                  )}
                </Flex>
              </Flex>
              {mine.length === 0 ? (
                <Text mt="3" fontSize="sm" color="fg.muted">
                  {'Ainda sem postos. Abra esta página no aparelho da loja e use "Registar este aparelho".'}
                </Text>
              ) : (
                <Table.Root size="sm" mt="3">
                  <Table.Header>
                    <Table.Row>
                      <Table.ColumnHeader>Posto</Table.ColumnHeader>
                      <Table.ColumnHeader>Estado</Table.ColumnHeader>
                      <Table.ColumnHeader>Último uso</Table.ColumnHeader>
                      <Table.ColumnHeader textAlign="end">Acções</Table.ColumnHeader>
                    </Table.Row>
                  </Table.Header>
                  <Table.Body>
                    {mine.map((p) => (
                      <Table.Row key={p.id}>
                        <Table.Cell>
                          {p.name} {thisDevice?.postoId === p.id && <Badge colorPalette="brand">Este aparelho</Badge>}
                        </Table.Cell>
                        <Table.Cell>{p.active && p.registered ? <Badge colorPalette="green">Activo</Badge> : <Badge colorPalette="gray">Desligado</Badge>}</Table.Cell>
                        <Table.Cell>{p.lastSeenAt ? formatDate(p.lastSeenAt, true) : "—"}</Table.Cell>
                        <Table.Cell textAlign="end">
                          <Flex gap="2" justify="flex-end">
                            <Button size="xs" variant="outline" {...needNet} onClick={() => void registerHere(p, store)}>
                              Usar neste aparelho
                            </Button>
                            {p.active && (
                              <Button size="xs" variant="ghost" colorPalette="red" {...needNet} onClick={() => setDisconnecting(p)}>
                                Desligar
                              </Button>
                            )}
                          </Flex>
                        </Table.Cell>
                      </Table.Row>
                    ))}
                  </Table.Body>
                </Table.Root>
              )}
            </Card>
          );
        })}
      </Stack>
      {editing && (
        <StoreEditor
          store={editing === "new" ? null : editing}
          onClose={() => setEditing(null)}
          onSaved={() => team.reload()}
        />
      )}
      {registering && <RegisterStationDialog stores={stores} onClose={() => setRegistering(false)} onRegistered={(reg) => adoptRegistration(reg, stores.find((s) => s.id === reg.posto.storeId)?.name ?? "—")} />}
      <ConfirmDialog
        open={!!closing}
        danger
        title={`Fechar ${closing?.name ?? ""}?`}
        description="Os postos desta loja deixam de funcionar. Os documentos emitidos ficam como estão. Pode reabrir a loja depois."
        confirmLabel="Fechar loja"
        onClose={() => setClosing(null)}
        onConfirm={() => (closing ? setActive(closing, false) : undefined)}
      />
      <ConfirmDialog
        open={!!disconnecting}
        danger
        title={`Desligar o posto ${disconnecting?.name ?? ""}?`}
        description="O aparelho deixa de abrir sessões. Para o voltar a usar, registe-o de novo nesse aparelho."
        confirmLabel="Desligar"
        onClose={() => setDisconnecting(null)}
        onConfirm={async () => {
          if (!disconnecting) return;
          await teamApi.updatePosto(disconnecting.id, { active: false });
          if (thisDevice?.postoId === disconnecting.id) {
            clearStationDevice();
            setThisDevice(null);
          }
          team.reload();
        }}
      />
    </Box>
  );
}
