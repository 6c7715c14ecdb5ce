// The stock settings: selling without stock, selling without internet, and the warehouses.
import { Badge, Button, Dialog, Flex, Input, Portal, Stack, Text } from "@chakra-ui/react";
import { Check, Plus, X } from "lucide-react";
import { useState } from "react";
import { stockApi } from "../../core/api";
import { Card, PendingBadge } from "../../shell/widgets/display";
import { toaster } from "../../shell/widgets/toaster";
import { errorMessage } from "../framework/catalogTexts";
import { SETTINGS_OWNER_NOTE, type StockSettings, type Warehouse } from "./stock";

interface Change {
  title: string;
  consequence: string;
}

export interface ConfirmSwitchProps {
  on: boolean;
  owner: boolean;
  label: string;
  turnOn: Change;
  turnOff: Change;
  onSave: (value: boolean) => Promise<unknown>;
}

export function ConfirmSwitch({ on, owner, label, turnOn, turnOff, onSave }: ConfirmSwitchProps) {
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);
  const change = on ? turnOff : turnOn;
  const confirm = async () => {
    setBusy(true);
    try {
      await onSave(!on);
      setAsking(false);
    } catch (e) {
      toaster.create({ type: "error", title: errorMessage(e) || "Não foi possível guardar." });
    } finally {
      setBusy(false);
    }
  };
  return (
    <Flex gap="3" align="center">
      <Button
        size="sm"
        variant={on ? "solid" : "outline"}
        colorPalette={on ? "brand" : "gray"}
        disabled={!owner}
        aria-label={label + ": " + (on ? "activado" : "desactivado")}
        onClick={() => setAsking(true)}
      >
        {on ? <Check /> : <X />} {on ? "Activado" : "Desactivado"}
      </Button>
      <Text fontSize="sm">{label}</Text>
      <Dialog.Root role="alertdialog" open={asking} placement="center" size="sm" onOpenChange={(e) => !e.open && !busy && setAsking(false)}>
        <Portal>
          <Dialog.Backdrop />
          <Dialog.Positioner>
            <Dialog.Content>
              <Dialog.Header>
                <Dialog.Title>{change.title}</Dialog.Title>
              </Dialog.Header>
              <Dialog.Body>
                <Text color="fg.muted">{change.consequence}</Text>
              </Dialog.Body>
              <Dialog.Footer>
                <Button variant="outline" disabled={busy} onClick={() => setAsking(false)}>
                  Não
                </Button>
                <Button colorPalette="brand" loading={busy} onClick={() => void confirm()}>
                  Sim
                </Button>
              </Dialog.Footer>
            </Dialog.Content>
          </Dialog.Positioner>
        </Portal>
      </Dialog.Root>
    </Flex>
  );
}

export interface StockSettingsTabProps {
  settings: StockSettings;
  warehouses: readonly Warehouse[];
  owner: boolean;
  reload: () => void;
}

export function StockSettingsTab({ settings, warehouses, owner, reload }: StockSettingsTabProps) {
  const [name, setName] = useState("");
  const [creating, setCreating] = useState(false);
  const ownerNote = owner ? "" : SETTINGS_OWNER_NOTE;

  const save = async (body: { allowNegative?: boolean; offlineQueue?: boolean }) => {
    const answer = (await stockApi.settings(body)) as { settings?: StockSettings };
    if (body.offlineQueue !== undefined && answer?.settings?._pending)
      toaster.create({ type: "info", title: "Guardado neste aparelho", description: "Já vale neste aparelho e é enviado quando a internet voltar." });
    reload();
  };

  const create = async () => {
    const trimmed = name.trim();
    if (trimmed.length < 2) return;
    setCreating(true);
    try {
      await stockApi.createWarehouse(trimmed);
      setName("");
      reload();
    } catch (e) {
      toaster.create({ type: "error", title: errorMessage(e) || "Não foi possível criar." });
    } finally {
      setCreating(false);
    }
  };

  return (
    <Stack gap="4">
      <Card p="4">
        <Text fontWeight="semibold" mb="3">
          Vender sem stock
        </Text>
        <ConfirmSwitch
          on={!!settings.allowNegative}
          owner={owner}
          label="Deixar vender quando o stock não chega (fica negativo e em alerta)"
          turnOn={{ title: "Activar vender sem stock?", consequence: "As facturas saem mesmo quando falta stock no armazém da loja; o stock fica negativo e em alerta." }}
          turnOff={{ title: "Desactivar vender sem stock?", consequence: "A factura deixa de sair quando falta stock no armazém da loja." }}
          onSave={(allowNegative) => save({ allowNegative })}
        />
        <Text fontSize="xs" color="fg.muted" mt="2">
          {"Desligado, a factura não sai quando falta stock no armazém da loja. " + ownerNote}
        </Text>
      </Card>
      <Card p="4">
        <Flex gap="2" align="center" mb="3">
          <Text fontWeight="semibold">Vender sem internet (balcão)</Text>
          {settings._pending && <PendingBadge />}
        </Flex>
        <ConfirmSwitch
          on={!!settings.offlineQueue}
          owner={owner}
          label="Guardar as vendas no aparelho quando a internet cai e emiti-las quando voltar"
          turnOn={{
            title: "Activar vender sem internet?",
            consequence: "Sem rede, o Balcão guarda as vendas no aparelho e as facturas só saem quando a internet voltar, com essa data e hora.",
          }}
          turnOff={{
            title: "Desactivar vender sem internet?",
            consequence: "Sem rede, o Balcão deixa de vender; as vendas já guardadas continuam a ser emitidas quando a internet voltar.",
          }}
          onSave={(offlineQueue) => save({ offlineQueue })}
        />
        {settings._pending && (
          <Text fontSize="xs" color="orange.fg" mt="2">
            Mudado neste aparelho sem internet; é enviado quando a internet voltar.
          </Text>
        )}
        <Text fontSize="xs" color="fg.muted" mt="2">
          {"Atenção: a factura só é emitida quando a rede volta e sai com essa data e hora (a Lirapont Factura não aceita outra). O Zuvarento guarda a hora real da venda no documento e no talão. Confirme com o seu contabilista se esta prática serve para a sua empresa. " +
            ownerNote}
        </Text>
      </Card>
      <Card p="4">
        <Text fontWeight="semibold" mb="1">
          Armazéns
        </Text>
        <Text fontSize="sm" color="fg.muted" mb="3">
          Cada loja tem o seu armazém. Pode juntar armazéns centrais (por exemplo, um depósito) para receber compras e transferir para as lojas.
        </Text>
        <Stack gap="2" mb="3">
          {warehouses.map((w) => (
            <Flex key={w.id} gap="2" align="center">
              <Text>{w.name}</Text>
              {w.main && <Badge colorPalette="brand">Principal</Badge>}
              <Badge variant="outline">{w.storeId ? "Loja" : "Central"}</Badge>
            </Flex>
          ))}
        </Stack>
        <Flex gap="2">
          <Input aria-label="Nome do armazém central" placeholder="Nome do armazém central" maxLength={80} value={name} onChange={(e) => setName(e.target.value)} />
          <Button variant="outline" loading={creating} onClick={() => void create()}>
            <Plus /> Criar armazém
          </Button>
        </Flex>
      </Card>
    </Stack>
  );
}
