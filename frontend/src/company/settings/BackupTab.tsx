// "Cópia de segurança": the copies the service made, a new one on request, and each one saved
// through the save dialog (the host opens no download window, so a copy is saved only there).
import { Alert, Badge, Box, Button, Flex, Heading, Stack, Table, Text } from "@chakra-ui/react";
import { DatabaseBackup, Download } from "lucide-react";
import { useState } from "react";
import { NETWORK_ERROR_TEXT } from "../../core/api";
import { tenantApi } from "../../core/api/endpoints";
import { writeKey } from "../../core/api/writeKey";
import { isNoOfflineCopy, OFFLINE_NO_DATA_TEXT } from "../../shell/widgets/notices";
import type { Backup } from "../../core/session";
import { saveFile } from "../../shell/bridge";
import { formatDate } from "../../domain/format";
import { Card, NEEDS_INTERNET, toaster, useCachedQuery, useOffline } from "../../shell/widgets";
import { backupContentsText, backupFailureText, backupSizeText } from "./backupText";
import { messageOf } from "./messages";

const readBackups = () => tenantApi.backups();

/** Fetches the copy from the address the service handed out and saves it where the user chooses. */
export async function saveBackup(backup: Pick<Backup, "url" | "fileName">): Promise<boolean> {
  let answer: Response;
  try {
    answer = await fetch(backup.url);
  } catch {
    throw new Error(NETWORK_ERROR_TEXT);
  }
  if (!answer.ok) {
    const body = (await answer.json().catch(() => null)) as { error?: string } | null;
    throw new Error(body?.error || `Erro ${answer.status}. Tente novamente.`);
  }
  return saveFile(await answer.blob(), backup.fileName || "zuvarento-copia.zip");
}

async function download(backup: Backup): Promise<void> {
  try {
    await saveBackup(backup);
  } catch (error) {
    toaster.create({ type: "error", title: "Não foi possível guardar a cópia", description: messageOf(error, "") });
  }
}

export function BackupTab() {
  const list = useCachedQuery(readBackups, "tenant:backups");
  const offline = useOffline();
  const [busy, setBusy] = useState(false);
  // Pressed again after a lost answer, the copy made the first time; pressed after an answer, a new one.
  const [keys] = useState(writeKey);
  const backups = list.data?.backups ?? [];
  const latestAuto = backups.find((b) => b.kind === "auto" && b.createdAt);
  const failure = list.data?.failure ?? null;

  const makeNow = async () => {
    setBusy(true);
    try {
      const { backup } = await tenantApi.createBackup(keys.keyFor(null));
      keys.settle();
      toaster.create({ type: "success", title: "Cópia pronta", description: `${backupContentsText(backup.counts)} · ${backupSizeText(backup.size)}` });
      list.reload();
      if (backup.url) await download(backup);
    } catch (error) {
      keys.settle(error);
      toaster.create({ type: "error", title: messageOf(error, "Não foi possível fazer a cópia.") });
    } finally {
      setBusy(false);
    }
  };

  const listError = list.error && !list.data ? (isNoOfflineCopy(list.error) ? OFFLINE_NO_DATA_TEXT : list.error) : null;

  return (
    <Stack gap="4" maxW="5xl">
      <Card p="6">
        <Flex gap="3" align="center" mb="2">
          <DatabaseBackup />
          <Heading size="md">Cópia de segurança da empresa</Heading>
        </Flex>
        <Text color="fg.muted" mb="4">
          Um ficheiro ZIP com tudo o que a empresa tem no Zuvarento: clientes, produtos, categorias, documentos, despesas, fornecedores, compras, stock, caixas, lojas e o registo de actividade. Leva as listas em CSV, para abrir no Excel, e os dados completos em JSON, para repor. Não leva a chave da AGT nem os PIN dos funcionários.
        </Text>
        <Alert.Root status="info" mb="4">
          <Alert.Indicator />
          <Alert.Description>
            {"O Zuvarento faz uma cópia sozinho uma vez por semana, de madrugada, e guarda as 8 mais recentes."}
            {latestAuto ? ` A última foi a ${formatDate(latestAuto.createdAt, true)}.` : " A primeira sai na próxima noite."}
          </Alert.Description>
        </Alert.Root>
        {failure && (
          <Alert.Root status="error" mb="4">
            <Alert.Indicator />
            <Alert.Description>{backupFailureText(failure)}</Alert.Description>
          </Alert.Root>
        )}
        <Flex gap="3" align="center" wrap="wrap">
          <Button colorPalette="brand" disabled={offline || busy} loading={busy} title={offline ? NEEDS_INTERNET : undefined} onClick={() => void makeNow()}>
            Fazer uma cópia agora
          </Button>
          <Text fontSize="sm" color="fg.muted">
            Uma empresa grande pode demorar até um minuto.
          </Text>
        </Flex>
      </Card>
      <Card p="6">
        {listError ? (
          <Text color="fg.error">{listError}</Text>
        ) : (
          <>
            <Table.Root size="sm">
              <Table.Header>
                <Table.Row>
                  <Table.ColumnHeader>Feita a</Table.ColumnHeader>
                  <Table.ColumnHeader>Tipo</Table.ColumnHeader>
                  <Table.ColumnHeader>O que leva</Table.ColumnHeader>
                  <Table.ColumnHeader textAlign="end">Tamanho</Table.ColumnHeader>
                  <Table.ColumnHeader />
                </Table.Row>
              </Table.Header>
              <Table.Body>
                {backups.map((b) => (
                  <Table.Row key={b.id}>
                    <Table.Cell whiteSpace="nowrap">{b.createdAt ? formatDate(b.createdAt, true) : "—"}</Table.Cell>
                    <Table.Cell>
                      {b.kind === "auto" ? (
                        <Badge colorPalette="brand">Automática</Badge>
                      ) : (
                        <Text as="span">
                          <Badge>Manual</Badge>
                          {b.by ? ` · ${b.by}` : ""}
                        </Text>
                      )}
                    </Table.Cell>
                    <Table.Cell fontSize="sm" color="fg.muted" minW="48">
                      {backupContentsText(b.counts)}
                    </Table.Cell>
                    <Table.Cell textAlign="end" whiteSpace="nowrap" fontVariantNumeric="tabular-nums">
                      {backupSizeText(b.size)}
                    </Table.Cell>
                    <Table.Cell textAlign="end">
                      <Button size="xs" variant="outline" disabled={!b.url} title={b.url ? undefined : "Só o dono da empresa descarrega as cópias."} onClick={() => void download(b)}>
                        <Download /> Descarregar
                      </Button>
                    </Table.Cell>
                  </Table.Row>
                ))}
              </Table.Body>
            </Table.Root>
            {!list.loading && !list.error && backups.length === 0 && (
              <Box mt="4" color="fg.muted" fontSize="sm">
                Ainda sem cópias. Faça a primeira agora, ou espere pela cópia automática desta noite.
              </Box>
            )}
          </>
        )}
      </Card>
    </Stack>
  );
}
