// "Descarregar facturas": the PDFs of a month, quarter or year in one ZIP, a folder per document
// type. Four PDFs at a time; stopping or closing aborts every fetch and writes no file.
import { Box, Button, Checkbox, Dialog, Flex, Progress, Skeleton, Stack, Text } from "@chakra-ui/react";
import { useEffect, useMemo, useRef, useState } from "react";
import { invoicesApi } from "../../core/api/endpoints";
import { saveFile } from "../../shell/bridge";
import { OptionCards } from "../../shell/widgets/OptionCards";
import { DialogContent } from "../../shell/widgets/overlays";
import { toaster } from "../../shell/widgets/toaster";
import { gatherPdfs, invoicesZipName, missingListEntry, zipCandidates, zipFolder, type ExportDocument, type PdfProgress } from "../accountantExports";
import { ZipBuilder } from "../zip";
import { periodMonths, periodTitle, type PeriodType } from "./accounting";

const READ_FAILED = "Não foi possível ler os documentos.";
const KINDS: readonly { value: PeriodType; label: string }[] = [
  { value: "month", label: "Mês" },
  { value: "quarter", label: "Trimestre" },
  { value: "year", label: "Ano" },
];

type Read = { loading: true } | { loading: false; error: string } | { loading: false; docs: ExportDocument[] };
// While saving: the bytes of the archive written so far, of its size.
type Run = PdfProgress & { phase: "running" | "saving" | "done"; written?: number; size?: number };

async function readDocuments(ref: string, type: PeriodType): Promise<ExportDocument[]> {
  const months = await Promise.all(periodMonths(ref, type).map((month) => invoicesApi.exportAll({ month })));
  return months.flatMap((m) => (m.documents ?? []) as unknown as ExportDocument[]);
}

/** The folders with their counts, in the order they first appear. */
function folderCounts(docs: readonly ExportDocument[]): string {
  const counts = new Map<string, number>();
  for (const d of docs) counts.set(zipFolder(d), (counts.get(zipFolder(d)) ?? 0) + 1);
  return [...counts].map(([folder, count]) => `${folder}: ${count}`).join(" · ") || "—";
}

const megabytes = (bytes: number) => (bytes / (1024 * 1024)).toFixed(1).replace(".", ",");

function progressText(run: Run): string {
  if (run.phase === "running") return `A descarregar ${run.done} de ${run.total}…`;
  if (run.phase === "saving" && run.size !== undefined) return `A gravar o ZIP: ${megabytes(run.written ?? 0)} de ${megabytes(run.size)} MB…`;
  const text = `${run.done - run.failed} de ${run.total} descarregados`;
  return run.failed > 0 ? `${text} · ${run.failed} sem resposta` : text;
}

export interface InvoicesZipDialogProps {
  refMonth: string;
  kind: PeriodType;
  onClose: () => void;
}

export function InvoicesZipDialog({ refMonth, kind: pageKind, onClose }: InvoicesZipDialogProps) {
  const [kind, setKind] = useState<PeriodType>(pageKind);
  const [withProformas, setWithProformas] = useState(false);
  const [read, setRead] = useState<Read>({ loading: true });
  const [run, setRun] = useState<Run | null>(null);
  const abort = useRef<AbortController | null>(null);
  const running = run !== null && run.phase !== "done";
  const title = periodTitle(refMonth, kind);

  useEffect(() => {
    let live = true;
    setRead({ loading: true });
    setRun(null);
    readDocuments(refMonth, kind).then(
      (docs) => live && setRead({ loading: false, docs }),
      (e) => live && setRead({ loading: false, error: (e instanceof Error && e.message) || READ_FAILED }),
    );
    return () => {
      live = false;
    };
  }, [refMonth, kind]);

  // Leaving the page stops every fetch.
  useEffect(() => () => abort.current?.abort(), []);

  const docs = "docs" in read ? read.docs : null;
  const { pdfs, withoutPdf } = useMemo(() => zipCandidates(docs ?? [], withProformas), [docs, withProformas]);

  const stop = () => {
    abort.current?.abort();
    onClose();
  };

  const start = async () => {
    const controller = new AbortController();
    abort.current = controller;
    const total = pdfs.length;
    setRun({ done: 0, failed: 0, total, phase: "running" });
    // Each PDF goes into the archive as it arrives; only the ones in flight are held here.
    const zip = new ZipBuilder();
    const out = await gatherPdfs(
      pdfs,
      async (number, signal) => new Uint8Array(await invoicesApi.pdfFile(number, signal)),
      controller.signal,
      (p) => setRun({ ...p, phase: "running" }),
      (entry) => zip.add(entry.path, entry.data),
    );
    if (!out || controller.signal.aborted) return;
    const failed = out.failed.length;
    if (out.got === 0) {
      setRun({ done: total, failed, total, phase: "done" });
      toaster.create({ type: "error", title: "Nenhum PDF descarregado", description: "Tente de novo daqui a pouco." });
      return;
    }
    setRun({ done: total, failed, total, phase: "saving" });
    if (failed > 0) {
      const missing = missingListEntry(out.failed);
      zip.add(missing.path, missing.data);
    }
    let saved = false;
    try {
      saved = await saveFile(zip.finish(), invoicesZipName(title), (written, size) => setRun({ done: total, failed, total, phase: "saving", written, size }));
    } catch (e) {
      toaster.create({ type: "error", title: "Não foi possível guardar o ficheiro.", description: e instanceof Error ? e.message : String(e) });
    }
    setRun({ done: total, failed, total, phase: "done" });
    if (!saved) return;
    const got = out.got;
    if (failed > 0) {
      toaster.create({ type: "warning", title: "ZIP descarregado", description: `${got} PDF. ${failed} não responderam: a lista vai dentro do ZIP.` });
    } else {
      toaster.create({ type: "success", title: "ZIP descarregado", description: `${got} PDF.` });
      onClose();
    }
  };

  const percent =
    run?.phase === "saving" && run.size ? Math.round(((run.written ?? 0) / run.size) * 100) : run && run.total > 0 ? Math.round((run.done / run.total) * 100) : 0;
  const canStart = docs !== null && pdfs.length > 0 && !running;

  return (
    <Dialog.Root
      open
      size="lg"
      placement="center"
      scrollBehavior="inside"
      closeOnEscape={run?.phase !== "saving"}
      closeOnInteractOutside={run?.phase !== "saving"}
      onOpenChange={(e) => !e.open && run?.phase !== "saving" && stop()}
    >
      <DialogContent>
        <Dialog.Header>
          <Dialog.Title>Descarregar facturas</Dialog.Title>
        </Dialog.Header>
        <Dialog.Body>
          <Stack gap="4">
            <OptionCards<PeriodType>
              legend="Período"
              name="zip-period"
              value={kind}
              onChange={setKind}
              disabled={running}
              options={KINDS.map((k) => ({ ...k, hint: periodTitle(refMonth, k.value) }))}
            />
            <Checkbox.Root checked={withProformas} disabled={running} onCheckedChange={(e) => setWithProformas(e.checked === true)}>
              <Checkbox.HiddenInput />
              <Checkbox.Control />
              <Checkbox.Label>Incluir as pró-formas</Checkbox.Label>
            </Checkbox.Root>
            {read.loading ? (
              <Skeleton h="5rem" />
            ) : "error" in read ? (
              <Text role="alert" color="fg.error" bg="red.subtle" borderRadius="l2" p="3">
                {read.error}
              </Text>
            ) : (
              <Stack gap="3">
                <Flex gap="6" wrap="wrap">
                  <Box>
                    <Text fontSize="2xl" fontWeight="bold" className="num">
                      {pdfs.length}
                    </Text>
                    <Text fontSize="sm" color="fg.muted">
                      PDF a descarregar
                    </Text>
                  </Box>
                  <Box>
                    <Text fontWeight="semibold" mt="2">
                      {folderCounts(pdfs)}
                    </Text>
                    <Text fontSize="sm" color="fg.muted">
                      pastas dentro do ZIP
                    </Text>
                  </Box>
                </Flex>
                {withoutPdf > 0 && (
                  <Text fontSize="sm" color="fg.muted">
                    {withoutPdf} {withoutPdf === 1 ? "documento fica de fora" : "documentos ficam de fora"}: são dados de teste ou foram emitidos no emulador, por isso não têm PDF.
                  </Text>
                )}
                {pdfs.length === 0 && (
                  <Text fontSize="sm">
                    Não há PDF para descarregar neste período. Escolha outro período{withProformas ? "" : " ou inclua as pró-formas"}.
                  </Text>
                )}
                {pdfs.length > 300 && !run && <Text fontSize="sm">São muitos documentos: pode demorar alguns minutos. Mantenha esta janela aberta até acabar.</Text>}
                {run && (
                  <Stack gap="1">
                    <Text fontSize="sm" aria-live="polite">
                      {progressText(run)}
                    </Text>
                    <Progress.Root value={percent} max={100} size="sm" colorPalette="brand" aria-label="Progresso">
                      <Progress.Track>
                        <Progress.Range />
                      </Progress.Track>
                    </Progress.Root>
                  </Stack>
                )}
              </Stack>
            )}
          </Stack>
        </Dialog.Body>
        <Dialog.Footer>
          <Button variant="outline" disabled={run?.phase === "saving"} onClick={stop}>
            {running ? "Parar" : "Fechar"}
          </Button>
          <Button colorPalette="brand" disabled={!canStart} loading={running} onClick={() => void start()}>
            Descarregar ZIP
          </Button>
        </Dialog.Footer>
      </DialogContent>
    </Dialog.Root>
  );
}
