// "Facturação electrónica": whether documents go to the tax authority, the state of the key, and
// sending, replacing or removing it. The key is only ever in the key form until it is sent.
import { Alert, Box, Button, Flex, Heading, Stack, Text } from "@chakra-ui/react";
import { RefreshCw, ShieldCheck, ShieldOff, Trash2 } from "lucide-react";
import { useState } from "react";
import { tenantApi } from "../../core/api/endpoints";
import type { Tenant } from "../../core/session";
import { formatDate } from "../../domain/format";
import { useTenant } from "../../shell/stores";
import { Card, ConfirmDialog, OptionCards, toaster } from "../../shell/widgets";
import { FeKeyForm } from "../FeKeyForm";
import { feStatusRows } from "./backupText";
import { messageOf } from "./messages";

type FeMode = "agt" | "interno";

export const FE_MODE_OPTIONS: readonly { value: FeMode; label: string; hint: string }[] = [
  { value: "agt", label: "Com AGT (facturação electrónica)", hint: "Cada factura vai à AGT e leva o número e o QR da AGT. Precisa da chave privada da AGT." },
  { value: "interno", label: "Só emitir facturas (sem AGT)", hint: "O Zuvarento numera e guarda as facturas (FR-INT…), com talão e A4 próprios. Não vão à AGT." },
];

const modeOf = (tenant: Tenant): FeMode => (tenant.feMode === "interno" ? "interno" : "agt");
const latest = (fallback: Tenant) => useTenant.getState().tenant ?? fallback;

export function FeModeChooser({ tenant, set }: { tenant: Tenant; set: (t: Tenant) => void }) {
  const [sending, setSending] = useState<FeMode | null>(null);
  const mode = modeOf(tenant);

  const choose = async (next: FeMode) => {
    if (next === mode) return;
    if (next === "agt" && !tenant.fe?.configured) {
      toaster.create({ type: "warning", title: "Adicione primeiro a chave privada da AGT", description: "Sem a chave, as facturas não podem ir à AGT." });
      return;
    }
    setSending(next);
    try {
      await tenantApi.setFeMode(next);
      set({ ...latest(tenant), feMode: next });
      toaster.create({
        type: "success",
        title: next === "interno" ? "As facturas deixam de ir à AGT" : "As facturas voltam a ir à AGT",
        description: "Vale para os próximos documentos. Os já emitidos ficam como estão.",
      });
    } catch (error) {
      toaster.create({ type: "error", title: "Não foi possível mudar", description: messageOf(error, "") });
    } finally {
      setSending(null);
    }
  };

  return (
    <Stack gap="4">
      <Box>
        <Heading size="md">Enviar as facturas à AGT</Heading>
        <Text color="fg.muted" fontSize="sm">
          Escolha se as Facturas-Recibo e Facturas são comunicadas à AGT ou só emitidas no Zuvarento.
        </Text>
      </Box>
      <OptionCards legend="Como emitir as facturas" hideLegend name="fe-mode" value={mode} onChange={(v) => void choose(v)} options={FE_MODE_OPTIONS} columns={2} wideFrom="sm" busy={sending} wrapLabels />
      {mode === "interno" && (
        <Alert.Root status="warning">
          <Alert.Indicator />
          <Alert.Content>
            <Alert.Title>Documentos sem validade fiscal</Alert.Title>
            <Alert.Description>
              As facturas emitidas assim não são comunicadas à AGT: o número é do Zuvarento (FR-INT…), sem número AGT, QR nem a linha do programa certificado. A empresa é responsável por cumprir as obrigações de facturação da AGT.
            </Alert.Description>
          </Alert.Content>
        </Alert.Root>
      )}
    </Stack>
  );
}

function StatusCard({ tenant }: { tenant: Tenant }) {
  const [querying, setQuerying] = useState(false);
  const [status, setStatus] = useState<unknown>(null);
  const configured = !!tenant.fe?.configured;
  const text = configured
    ? `Pode emitir FR e FT. Chave actualizada a ${tenant.fe?.updatedAt ? formatDate(tenant.fe.updatedAt, true) : "—"}.`
    : modeOf(tenant) === "interno"
      ? "Está a emitir sem AGT. A chave só é precisa para voltar a enviar as facturas à AGT."
      : "Sem a chave privada da AGT só pode emitir pró-formas, ou escolher acima «Só emitir facturas (sem AGT)».";

  const query = async () => {
    setQuerying(true);
    try {
      setStatus((await tenantApi.feStatus()).status);
    } catch (error) {
      toaster.create({ type: "error", title: "Não foi possível consultar", description: messageOf(error, "") });
    } finally {
      setQuerying(false);
    }
  };

  return (
    <Card p="5">
      <Flex gap="4" align="flex-start">
        <Flex w="10" h="10" flexShrink={0} align="center" justify="center" borderRadius="l2" bg={configured ? "brand.subtle" : "orange.subtle"} color={configured ? "brand.fg" : "orange.fg"}>
          {configured ? <ShieldCheck /> : <ShieldOff />}
        </Flex>
        <Box flex="1">
          <Heading size="sm">{configured ? "Facturação electrónica activa" : "Facturação electrónica inactiva"}</Heading>
          <Text fontSize="sm" color="fg.muted">
            {text}
          </Text>
        </Box>
        <Button size="sm" variant="outline" loading={querying} disabled={querying} onClick={() => void query()}>
          <RefreshCw /> Consultar estado
        </Button>
      </Flex>
      {!!status && (
        <Stack gap="1" mt="4" fontSize="sm" data-testid="fe-status-rows">
          {feStatusRows(status).map(([label, value], i) => (
            <Flex key={i} justify="space-between" gap="4">
              <Text color="fg.muted">{label}</Text>
              <Text>{value}</Text>
            </Flex>
          ))}
        </Stack>
      )}
    </Card>
  );
}

export function FeSettings({ tenant }: { tenant: Tenant }) {
  const set = useTenant((s) => s.set);
  const [removing, setRemoving] = useState(false);
  const configured = !!tenant.fe?.configured;

  return (
    <Stack gap="4" maxW="3xl">
      <Card p="5">
        <FeModeChooser tenant={tenant} set={set} />
      </Card>
      <StatusCard tenant={tenant} />
      <Card p="5">
        <Heading size="sm" mb="1">
          {configured ? "Substituir a chave AGT" : "Adicionar a chave AGT"}
        </Heading>
        <Text fontSize="sm" color="fg.muted" mb="4">
          Cole a chave privada (PEM ou base64) associada ao NIF {tenant.nif}.
        </Text>
        <FeKeyForm
          submitLabel={configured ? "Substituir chave" : "Activar facturação electrónica"}
          onSubmit={async (key) => {
            await tenantApi.setFeKey(key);
            set({ ...latest(tenant), fe: { configured: true, updatedAt: new Date().toISOString() } });
            toaster.create({ type: "success", title: "Chave AGT guardada", description: "Já pode emitir FR e FT." });
          }}
        />
      </Card>
      {configured && (
        <Box borderWidth="1px" borderColor="border.error" borderRadius="l3" p="5">
          <Flex gap="4" align="center" justify="space-between" wrap="wrap">
            <Box>
              <Heading size="sm" color="fg.error">
                Remover a chave AGT
              </Heading>
              <Text fontSize="sm" color="fg.muted">
                Deixa de poder emitir FR e FT até adicionar uma nova chave.
              </Text>
            </Box>
            <Button size="sm" variant="outline" colorPalette="red" onClick={() => setRemoving(true)}>
              <Trash2 /> Remover
            </Button>
          </Flex>
        </Box>
      )}
      <ConfirmDialog
        open={removing}
        danger
        title="Remover a chave da AGT?"
        description="A emissão de Facturas-Recibo e Facturas fica bloqueada até configurar uma nova chave. Os documentos já emitidos não são afectados."
        confirmLabel="Remover chave"
        onClose={() => setRemoving(false)}
        onConfirm={async () => {
          try {
            await tenantApi.removeFeKey();
            set({ ...latest(tenant), fe: { configured: false, updatedAt: new Date().toISOString() } });
            toaster.create({ type: "success", title: "Chave removida" });
          } catch (error) {
            toaster.create({ type: "error", title: "Não foi possível remover", description: messageOf(error, "") });
          }
        }}
      />
    </Stack>
  );
}
