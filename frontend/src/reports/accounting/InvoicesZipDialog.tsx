// "Descarregar facturas": the PDFs of a month, quarter or year in one ZIP, a folder per document
// type. The file is chosen first; each PDF then goes into it as it arrives (four fetches at a
// time), so neither the page nor the host holds the archive. The host puts the file in place only
// when it is complete: stopping, closing, a failure or no PDF at all leave no file.
import { Box, Button, Checkbox, Dialog, Flex, Progress, Skeleton, Stack, Text } from "@chakra-ui/react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { invoicesApi } from "../../core/api/endpoints";
import { openSaveStream, type SaveStream } from "../../shell/bridge";
import { OptionCards } from "../../shell/widgets/OptionCards";
import { DialogContent } from "../../shell/widgets/overlays";
import { toaster } from "../../shell/widgets/toaster";
import { gatherPdfs, invoicesZipName, missingListEntry, zipCandidates, zipFolder, type ExportDocument, type PdfProgress } from "../accountantExports";
import { ZipStream } from "../zip";
import { periodMonths, periodTitle, type PeriodType } from "./accounting";

const READ_FAILED = "Não foi possível ler os documentos.";
const KINDS: readonly { value: PeriodType; label: string }[] = [
  { value: "month", label: "Mês" },
  { value: "quarter", label: "Trimestre" },
  { value: "year", label: "Ano" },
];

type Read = { loading: true } | { loading: false; error: string } | { loading: false; docs: ExportDocument[] };
type Run = PdfProgress & { phase: "running" | "saving" | "done" };

// The progress line at most this often: a repaint per PDF costs the page and the host more than
// the PDF itself.
const PROGRESS_EVERY_MS = 250;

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

function progressText(run: Run): string {
  if (run.phase === "running") return `A descarregar ${run.done} de ${run.total}…`;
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
  const file = useRef<SaveStream | null>(null);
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

  // The endless animations behind the dialog hold still while it runs (shell/theme/page.css), from
  // the commit that shows it running, before it is painted.
  useLayoutEffect(() => {
    if (!running) return;
    document.documentElement.setAttribute("data-long-work", "");
    return () => document.documentElement.removeAttribute("data-long-work");
  }, [running]);

  // Leaving the page stops every fetch and drops the file.
  useEffect(
    () => () => {
      abort.current?.abort();
      void file.current?.abort();
    },
    [],
  );

  const docs = "docs" in read ? read.docs : null;
  const { pdfs, withoutPdf } = useMemo(() => zipCandidates(docs ?? [], withProformas), [docs, withProformas]);

  const stop = () => {
    abort.current?.abort();
    void file.current?.abort();
    onClose();
  };

  const saveFailed = (e: unknown) =>
    toaster.create({ type: "error", title: "Não foi possível guardar o ficheiro.", description: e instanceof Error ? e.message : String(e) });

  const start = async () => {
    const controller = new AbortController();
    abort.current = controller;
    const total = pdfs.length;
    let out: SaveStream | null;
    try {
      out = await openSaveStream(invoicesZipName(title));
    } catch (e) {
      saveFailed(e);
      return;
    }
    if (!out) return;
    if (controller.signal.aborted) {
      void out.abort();
      return;
    }
    file.current = out;
    setRun({ done: 0, failed: 0, total, phase: "running" });
    let shown = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let latest: PdfProgress | null = null;
    const show = (p: PdfProgress) => {
      latest = p;
      if (timer !== undefined) return;
      const wait = Math.max(0, shown + PROGRESS_EVERY_MS - Date.now());
      timer = setTimeout(() => {
        timer = undefined;
        shown = Date.now();
        if (latest && !controller.signal.aborted) setRun({ ...latest, phase: "running" });
      }, wait);
    };
    const zip = new ZipStream();
    let gathered: Awaited<ReturnType<typeof gatherPdfs>> = null;
    let writeError: unknown = null;
    try {
      gathered = await gatherPdfs(pdfs, async (number, signal) => new Uint8Array(await invoicesApi.pdfFile(number, signal)), controller.signal, show, async (entry) => {
        for (const part of zip.entry(entry.path, entry.data)) await out.write(part);
      });
    } catch (e) {
      // A write cut short by "Parar" is no failure to tell.
      if (!controller.signal.aborted) writeError = e;
      controller.abort();
    } finally {
      clearTimeout(timer);
    }
    if (writeError !== null) {
      await out.abort();
      setRun((r) => r && { ...r, phase: "done" });
      saveFailed(writeError);
      return;
    }
    if (!gathered || controller.signal.aborted) {
      await out.abort();
      setRun(null);
      return;
    }
    const failed = gathered.failed.length;
    if (gathered.got === 0) {
      await out.abort();
      setRun({ done: total, failed, total, phase: "done" });
      toaster.create({ type: "error", title: "Nenhum PDF descarregado", description: "Tente de novo daqui a pouco." });
      return;
    }
    setRun({ done: total, failed, total, phase: "saving" });
    try {
      if (failed > 0) {
        const missing = missingListEntry(gathered.failed);
        for (const part of zip.entry(missing.path, missing.data)) await out.write(part);
      }
      await out.write(zip.end());
      await out.finish();
    } catch (e) {
      await out.abort();
      setRun({ done: total, failed, total, phase: "done" });
      saveFailed(e);
      return;
    }
    setRun({ done: total, failed, total, phase: "done" });
    const got = gathered.got;
    if (failed > 0) {
      toaster.create({ type: "warning", title: "ZIP descarregado", description: `${got} PDF. ${failed} não responderam: a lista vai dentro do ZIP.` });
    } else {
      toaster.create({ type: "success", title: "ZIP descarregado", description: `${got} PDF.` });
      onClose();
    }
  };

  const percent = run && run.total > 0 ? Math.round((run.done / run.total) * 100) : 0;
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
                        {/* No easing: a new width every quarter second would keep it moving the whole time. */}
                        <Progress.Range transition="none" />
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
          {/* No spinner while it runs: an endless animation repaints the window the whole time. */}
          <Button colorPalette="brand" disabled={!canStart} onClick={() => void start()}>
            Descarregar ZIP
          </Button>
        </Dialog.Footer>
      </DialogContent>
    </Dialog.Root>
  );
}
