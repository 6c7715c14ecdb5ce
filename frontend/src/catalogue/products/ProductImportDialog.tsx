// "Importar produtos": the template, a chosen CSV read and tried by the service (a dry run), the
// report per line, then the same text imported.
import { Alert, Badge, Box, Button, Code, Dialog, Flex, List, Table, Text } from "@chakra-ui/react";
import { CircleCheck, Download, Upload } from "lucide-react";
import { useRef, useState } from "react";
import { productsApi } from "../../core/api";
import { writeKey } from "../../core/api/writeKey";
import { saveFile } from "../../shell/bridge";
import { formatKz } from "../../domain/format";
import { DialogContent } from "../../shell/widgets/overlays";
import { toaster } from "../../shell/widgets/toaster";
import { errorMessage } from "../framework/catalogTexts";
import {
  decodeCsvText,
  importTexts,
  MAX_IMPORT_FILE_BYTES,
  reportErrors,
  TEMPLATE_NAME,
  templateBlob,
  TOO_LARGE_TEXT,
  type ProductImportReport,
  priceAsWritten,
} from "./productImport";
import { productTypeLabel } from "../../domain/product";

async function fileBytes(file: Blob): Promise<Uint8Array> {
  if (typeof file.arrayBuffer === "function") return new Uint8Array(await file.arrayBuffer());
  return new Uint8Array(await new Response(file).arrayBuffer());
}

export function ProductImportDialog({ open, onClose, onImported }: { open: boolean; onClose: () => void; onImported: () => void }) {
  const [fileName, setFileName] = useState("");
  const [text, setText] = useState<string | null>(null);
  const [dry, setDry] = useState<ProductImportReport | null>(null);
  const [done, setDone] = useState<ProductImportReport | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const chooser = useRef<HTMLInputElement>(null);
  // Pressed again after a lost answer, the same text answers the import made the first time.
  const [keys] = useState(writeKey);

  const reset = () => {
    setFileName("");
    setText(null);
    setDry(null);
    setDone(null);
    setError(null);
  };
  const close = () => {
    if (busy) return;
    reset();
    onClose();
  };

  const downloadTemplate = async () => {
    try {
      await saveFile(templateBlob(), TEMPLATE_NAME);
    } catch {
      toaster.create({ type: "error", title: "Não foi possível guardar o modelo." });
    }
  };

  const read = async (file: File) => {
    reset();
    setFileName(file.name);
    if (file.size > MAX_IMPORT_FILE_BYTES) {
      setError(TOO_LARGE_TEXT);
      return;
    }
    setBusy(true);
    try {
      const decoded = decodeCsvText(await fileBytes(file));
      setText(decoded);
      setDry((await productsApi.importCsv(decoded, true)) as unknown as ProductImportReport);
    } catch (e) {
      setError(errorMessage(e) || "Não foi possível ler o ficheiro.");
    } finally {
      setBusy(false);
    }
  };

  const runImport = async () => {
    if (text === null) return;
    setBusy(true);
    setError(null);
    try {
      const report = (await productsApi.importCsv(text, false, keys.keyFor(text))) as unknown as ProductImportReport;
      keys.settle();
      setDone(report);
      toaster.create({ type: "success", title: importTexts.imported(report.created ?? 0) });
      onImported();
    } catch (e) {
      keys.settle(e);
      setError(errorMessage(e) || "Não foi possível importar.");
    } finally {
      setBusy(false);
    }
  };

  const current = done ?? dry;
  const errors = reportErrors(current);
  const valid = dry?.valid ?? 0;

  return (
    <Dialog.Root open={open} size="xl" placement="center" scrollBehavior="inside" onOpenChange={(e) => !e.open && close()}>
      <DialogContent>
        <Dialog.Header>
          <Dialog.Title>Importar produtos</Dialog.Title>
        </Dialog.Header>
        <Dialog.Body>
          {!done && (
            <Box>
              <Text fontSize="sm" mb="3">
                Use o modelo: uma linha por produto, com as colunas <Code size="sm">nome</Code>, <Code size="sm">preço</Code> e <Code size="sm">iva</Code> obrigatórias. O tipo é Físico, Digital ou
                Serviço (vazio = Físico); com IVA 0% indique o motivo de isenção (ex.: M00). Aceita separador <Code size="sm">;</Code> ou <Code size="sm">,</Code> e preços como 1500,50 ou 1500.50.
                A coluna <Code size="sm">categoria</Code> é opcional e leva o nome de uma categoria que já existe em Categorias. Imagens e arquivos digitais carregam-se depois, na edição de cada
                produto. Máximo de 1000 produtos por ficheiro.
              </Text>
              <Flex gap="2" wrap="wrap" align="center" mb="3">
                <Button variant="outline" onClick={() => void downloadTemplate()}>
                  <Download /> Descarregar modelo
                </Button>
                <Button variant={dry ? "outline" : "solid"} colorPalette="brand" loading={busy && !dry} loadingText="A ler…" disabled={busy} onClick={() => chooser.current?.click()}>
                  <Upload /> {fileName ? "Escolher outro ficheiro" : "Escolher ficheiro CSV"}
                </Button>
                <input
                  ref={chooser}
                  type="file"
                  hidden
                  accept=".csv,text/csv"
                  aria-label="Ficheiro CSV"
                  onChange={(e) => {
                    const file = e.target.files?.[0];
                    e.target.value = "";
                    if (file) void read(file);
                  }}
                />
                {fileName && <Text fontSize="sm">Ficheiro: {fileName}</Text>}
              </Flex>
              {dry && (
                <Flex gap="2" align="center" mb="3">
                  <Badge colorPalette="green">{importTexts.valid(valid)}</Badge>
                  {dry.invalid > 0 && <Badge colorPalette="red">{dry.invalid} com erros</Badge>}
                  <Text fontSize="sm">{importTexts.lines(dry.total ?? 0)}</Text>
                </Flex>
              )}
            </Box>
          )}
          {done && (
            <Flex direction="column" align="center" gap="2" py="4">
              <CircleCheck size={48} />
              <Text fontWeight="bold" fontSize="lg">
                {importTexts.created(done.created ?? 0)}
              </Text>
              <Text fontSize="sm">{done.invalid > 0 ? importTexts.failed(done.invalid) : "Todas as linhas foram importadas."}</Text>
            </Flex>
          )}
          {errors.length > 0 && (
            <Alert.Root status={done ? "warning" : "error"} mb="3">
              <Alert.Indicator />
              <Alert.Content>
                <Alert.Title>{done ? "Linhas que não foram importadas" : "Estas linhas não serão importadas"}</Alert.Title>
                <Alert.Description>
                  <List.Root maxH="10rem" overflowY="auto" fontSize="sm">
                    {errors.map((m, i) => (
                      <List.Item key={i}>{m}</List.Item>
                    ))}
                  </List.Root>
                </Alert.Description>
              </Alert.Content>
            </Alert.Root>
          )}
          {dry && !done && (
            <Box maxH="22rem" overflowY="auto">
              <Table.Root size="sm" stickyHeader>
                <Table.Header>
                  <Table.Row>
                    <Table.ColumnHeader>Linha</Table.ColumnHeader>
                    <Table.ColumnHeader>Produto</Table.ColumnHeader>
                    <Table.ColumnHeader>Tipo</Table.ColumnHeader>
                    <Table.ColumnHeader textAlign="end">Preço</Table.ColumnHeader>
                    <Table.ColumnHeader textAlign="end">IVA</Table.ColumnHeader>
                    <Table.ColumnHeader />
                  </Table.Row>
                </Table.Header>
                <Table.Body>
                  {dry.rows.map((r) => (
                    <Table.Row key={r.line}>
                      <Table.Cell color="fg.muted">{r.line}</Table.Cell>
                      <Table.Cell>
                        <Text>{r.name || "—"}</Text>
                        {r.code && (
                          <Text fontSize="xs" fontFamily="mono" color="fg.muted">
                            {r.code}
                          </Text>
                        )}
                      </Table.Cell>
                      <Table.Cell>{productTypeLabel(r.type)}</Table.Cell>
                      <Table.Cell textAlign="end" className="num">
                        {r.price === null ? "—" : formatKz(r.price)}
                        {priceAsWritten(r) && (
                          <Text fontSize="xs" color="fg.muted">
                            {priceAsWritten(r)}
                          </Text>
                        )}
                      </Table.Cell>
                      <Table.Cell textAlign="end">{r.iva === null ? "—" : r.iva + "%"}</Table.Cell>
                      <Table.Cell>{r.errors.length > 0 ? <Badge colorPalette="red">Erro</Badge> : <Badge colorPalette="green">OK</Badge>}</Table.Cell>
                    </Table.Row>
                  ))}
                </Table.Body>
              </Table.Root>
            </Box>
          )}
          {error && (
            <Alert.Root status="error" mt="3">
              <Alert.Indicator />
              <Alert.Title>{error}</Alert.Title>
            </Alert.Root>
          )}
        </Dialog.Body>
        <Dialog.Footer>
          {done ? (
            <>
              <Button variant="outline" onClick={reset}>
                Importar outro ficheiro
              </Button>
              <Button colorPalette="brand" onClick={close}>
                Concluir
              </Button>
            </>
          ) : (
            <>
              <Button variant="ghost" disabled={busy} onClick={close}>
                Cancelar
              </Button>
              <Button colorPalette="brand" disabled={valid === 0 || busy} loading={busy && !!dry} onClick={() => void runImport()}>
                {importTexts.confirm(valid)}
              </Button>
            </>
          )}
        </Dialog.Footer>
      </DialogContent>
    </Dialog.Root>
  );
}
