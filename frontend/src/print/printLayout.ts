// The page's single road to paper: the document is laid out in a hidden frame, measured, and then
// printed silently on this computer's receipt printer (`print_html`) or written as a PDF and shown
// in the host's viewer window (`pdf_html`, `open_pdf_window`). Failures end as toasts; a caller
// that must know whether the paper got out awaits `printJob` for how the job ended, and one that
// must not lay the page out again before the document has gone awaits `startPrintJob`'s `sent`.
import { invokeHost } from "../core/host";
import { toaster } from "../shell/widgets/toaster";
import { asDataUrl, inlinePlexFonts, pageFontFaces } from "./fonts";

export type PrintFormat = "a4" | "80mm";

/** How a job ended: the host's spooler took it (`print_html`), its PDF window opened, or neither. */
export type PrintOutcome = "printed" | "pdf" | "failed";

/** "print": on paper when this computer prints without asking, else as a PDF; "pdf": a file
 * the user downloads, always in the PDF window, whatever the print setting. */
export type PrintRoad = "print" | "pdf";

export const PRINT_FORMAT_CSS: Record<PrintFormat, string> = {
  a4: "@page { size: A4; margin: 14mm } body { font: 12px/1.45 'IBM Plex Sans', system-ui, sans-serif; color: #111 }",
  "80mm":
    "@page { size: 80mm 200mm; margin: 0 } html, body { background: #fff } body { width: 72mm; margin: 0 auto; padding: 3mm 0; font: 11px/1.35 'IBM Plex Mono', ui-monospace, monospace; color: #000 }",
};

const COMMON_CSS = "*{box-sizing:border-box} table{width:100%} img{max-width:100%}";

export const PRINT_FONT_FACES = [
  "400 12px 'IBM Plex Sans'",
  "700 12px 'IBM Plex Sans'",
  "400 12px 'IBM Plex Mono'",
  "600 12px 'IBM Plex Mono'",
] as const;

/** The one family a format's style sheet sets, where it sets one: only its faces are laid out
 * with and travel to the host (a receipt has no use for the 45 kB of the sans face). */
const FORMAT_FONT_FAMILY: Record<PrintFormat, string | undefined> = { a4: undefined, "80mm": "IBM Plex Mono" };

export const PRINT_FONT_WAIT_MS = 1500;

export const PRINTER_KEY = "zuvarento.print.printer";
export const SILENT_KEY = "zuvarento.print.silent";

const SILENT_FAILED_TEXT = "Não foi possível imprimir sem perguntar. A abrir o PDF.";
const PDF_FAILED_TEXT = "Não foi possível abrir o PDF para imprimir.";

/**
 * The host prints the page exactly as long as asked, and the engine may draw content up to
 * 0.4 % + 0.5 mm taller than its laid-out height: the roll leaves that room, so that a receipt
 * never spills onto a second page.
 */
export const ENGINE_GROWTH = { ratio: 0.004, mm: 0.5 } as const;

/** A receipt's roll length: its laid-out height in millimetres, rounded up, plus 4 mm, and never
 * less than the engine's room for that height. */
export function receiptHeightMm(heightPx: number): number {
  const mm = (heightPx * 25.4) / 96;
  return Math.max(Math.ceil(mm) + 4, Math.ceil(mm * (1 + ENGINE_GROWTH.ratio) + ENGINE_GROWTH.mm));
}

function failureText(failure: unknown): string | undefined {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  return undefined;
}

function storage(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function frameDocument(frame: HTMLIFrameElement, html: string, title: string, format: PrintFormat, faces: string): Document {
  const doc = frame.contentDocument!;
  doc.open();
  doc.write(
    "<!doctype html><html lang=\"pt\"><head><meta charset=\"utf-8\"><title>" +
      title.replace(/</g, "&lt;") +
      // The faces that lay the frame out; they are taken out again before the document goes to
      // the host, which gets the inlined ones after its head.
      "</title><style data-page-fonts>" +
      faces +
      "</style><style>" +
      PRINT_FORMAT_CSS[format] +
      " " +
      COMMON_CSS +
      "</style></head><body>" +
      html +
      "</body></html>",
  );
  doc.close();
  return doc;
}

async function fontsLoaded(doc: Document, format: PrintFormat): Promise<void> {
  const fonts = (doc as Document & { fonts?: FontFaceSet }).fonts;
  if (!fonts?.load) return;
  const family = FORMAT_FONT_FAMILY[format];
  const faces = PRINT_FONT_FACES.filter((face) => family === undefined || face.endsWith(`'${family}'`));
  const loads = faces.map((face) => fonts.load(face).then(
    () => undefined,
    () => undefined,
  ));
  await Promise.race([Promise.all(loads), new Promise<void>((resolve) => setTimeout(resolve, PRINT_FONT_WAIT_MS))]);
}

function imageSettled(image: HTMLImageElement): Promise<void> {
  if (image.complete) return Promise.resolve();
  return new Promise((resolve) => {
    image.addEventListener("load", () => resolve(), { once: true });
    image.addEventListener("error", () => resolve(), { once: true });
  });
}

/**
 * The host's print window loads nothing but its own document: every picture that is not already
 * a data address (the company's logo) travels inside it, or is left out when it cannot be read.
 */
export async function inlineImages(doc: Document): Promise<void> {
  await Promise.all(
    Array.from(doc.querySelectorAll("img")).map(async (image) => {
      const src = image.getAttribute("src") ?? "";
      if (src === "" || src.startsWith("data:")) return;
      try {
        const answer = await fetch(new URL(src, doc.baseURI).href);
        if (!answer.ok) throw new Error(String(answer.status));
        image.setAttribute("src", await asDataUrl(await answer.blob()));
      } catch {
        image.removeAttribute("src");
      }
    }),
  );
}

async function pdfRoad(document: string, title: string, format: PrintFormat, widthMm: number, heightMm: number, sent: () => void): Promise<void> {
  const fonts = await inlinePlexFonts(FORMAT_FONT_FAMILY[format]);
  const rendered = invokeHost<string>("pdf_html", { html: withFonts(document, fonts), widthMm, heightMm, name: title });
  sent();
  const path = await rendered;
  await invokeHost("open_pdf_window", { path, title });
}

function withFonts(document: string, fonts: string): string {
  return document.replace("</head>", "<style>" + fonts + "</style></head>");
}

/** The faces the frame lays the document out with: the inlined ones the host will print with, so
 * that the measured height is the printed one and the wait for them ends as soon as they are
 * decoded (no file to fetch); the page's own faces when none could be inlined. */
async function frameFaces(format: PrintFormat): Promise<string> {
  return (await inlinePlexFonts(FORMAT_FONT_FAMILY[format])) || pageFontFaces();
}

async function runJob(
  frame: HTMLIFrameElement,
  html: string,
  title: string,
  format: PrintFormat,
  road: PrintRoad,
  sent: () => void,
): Promise<PrintOutcome> {
  const pageTitle = document.title;
  document.title = title;
  let finished = false;
  const finish = () => {
    if (finished) return;
    finished = true;
    if (document.title === title) document.title = pageTitle;
    setTimeout(() => frame.remove(), 1000);
  };

  try {
    const doc = frameDocument(frame, html, title, format, await frameFaces(format));
    frame.contentWindow?.addEventListener("afterprint", finish, { once: true });
    const images = Array.from(doc.querySelectorAll("img"));
    await Promise.all([fontsLoaded(doc, format), ...images.map(imageSettled)]);

    let widthMm = 210;
    let heightMm = 297;
    if (format === "80mm") {
      const px = Math.max(doc.body?.scrollHeight ?? 0, doc.documentElement.scrollHeight);
      widthMm = 80;
      heightMm = receiptHeightMm(px);
      const page = doc.createElement("style");
      page.textContent = `@page { size: 80mm ${heightMm}mm; margin: 0 }`;
      doc.head.appendChild(page);
    }
    await inlineImages(doc);
    // The host's window may load no file of the page: the faces travel inlined (withFonts).
    doc.querySelector("style[data-page-fonts]")?.remove();
    const serialised = "<!doctype html>" + doc.documentElement.outerHTML;

    if (road === "print" && storage(SILENT_KEY) === "1") {
      try {
        const fonts = await inlinePlexFonts(FORMAT_FONT_FAMILY[format]);
        const printer = storage(PRINTER_KEY);
        // The host answers once the job has printed, or with why it did not.
        const answer = invokeHost("print_html", {
          html: withFonts(serialised, fonts),
          printer: printer ? printer : null,
          widthMm,
          heightMm,
        });
        sent();
        await answer;
        return "printed";
      } catch (failure) {
        toaster.create({ type: "error", title: SILENT_FAILED_TEXT, description: failureText(failure) });
      }
    }
    try {
      await pdfRoad(serialised, title, format, widthMm, heightMm, sent);
      return "pdf";
    } catch (failure) {
      toaster.create({ type: "error", title: PDF_FAILED_TEXT, description: failureText(failure) });
      console.error("[print] pdf_html", failure);
      return "failed";
    }
  } finally {
    finish();
  }
}

/** A job under way: `sent` resolves once its document has gone to the host (or once the job has
 * ended without getting that far), `ended` with how the job ended. Neither rejects. */
export interface PrintJobRun {
  sent: Promise<void>;
  ended: Promise<PrintOutcome>;
}

/** Starts a print job; what went wrong is shown to the user as a toast. */
export function startPrintJob(html: string, title: string, format: PrintFormat = "a4", road: PrintRoad = "print"): PrintJobRun {
  let markSent = () => {};
  const sent = new Promise<void>((resolve) => (markSent = resolve));
  const ended = (async (): Promise<PrintOutcome> => {
    let frame: HTMLIFrameElement | null = null;
    try {
      frame = document.createElement("iframe");
      frame.setAttribute("aria-hidden", "true");
      Object.assign(frame.style, {
        position: "fixed",
        left: "-10000px",
        top: "0",
        width: format === "80mm" ? "80mm" : "210mm",
        height: "10px",
        border: "0",
        visibility: "hidden",
      });
      document.body.appendChild(frame);
      return await runJob(frame, html, title, format, road, markSent);
    } catch (failure) {
      console.error("[print]", failure);
      frame?.remove();
      return "failed";
    } finally {
      markSent();
    }
  })();
  return { sent, ended };
}

/** Runs a print job to its end and resolves with how it ended; it never rejects. What went wrong
 * is shown to the user as a toast. */
export function printJob(html: string, title: string, format: PrintFormat = "a4", road: PrintRoad = "print"): Promise<PrintOutcome> {
  return startPrintJob(html, title, format, road).ended;
}

/** Starts a print job and returns at once; how the job ends is shown to the user, not to the caller. */
export function printLayout(html: string, title: string, format: PrintFormat = "a4", road: PrintRoad = "print"): void {
  void printJob(html, title, format, road);
}
