// The IBM Plex faces of the page's own style sheet, as the print frame uses them (their addresses
// relative to the page) and as they travel to the host (the Latin subsets, inlined as data).

const LATIN_RANGE = /U\+0+-0*FF\b/i;
const WOFF2_URL = /url\(\s*(["']?)([^"')]*?\.woff2)\1\s*\)/;

function plexRules(): string[] {
  const rules: string[] = [];
  for (const sheet of Array.from(document.styleSheets ?? [])) {
    let list: CSSRuleList;
    try {
      list = sheet.cssRules;
    } catch {
      continue;
    }
    for (const rule of Array.from(list)) {
      if (rule.constructor.name === "CSSFontFaceRule" || rule.type === 5) {
        // Paper takes the static faces: a variable one becomes unnamed Type 3 glyphs in a PDF.
        if (/plex/i.test(rule.cssText) && !/plex sans variable/i.test(rule.cssText)) rules.push(rule.cssText);
      }
    }
  }
  return rules;
}

export function pageFontFaces(): string {
  return plexRules().join(" ");
}

export function asDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error("leitura falhou"));
    reader.readAsDataURL(blob);
  });
}

/** The data of a face's file among those the build carries: its name, with or without the build's hash. */
export function builtFaceData(url: string, faces: Readonly<Record<string, string>>): string | null {
  const file = url.split(/[?#]/)[0].split("/").pop() ?? "";
  for (const [name, data] of Object.entries(faces)) if (file === name + ".woff2" || (file.startsWith(name + "-") && file.endsWith(".woff2"))) return data;
  return null;
}

async function fetchedFace(url: string): Promise<string | null> {
  const answer = await fetch(new URL(url, document.baseURI).href);
  if (!answer.ok) return null;
  return (await asDataUrl(await answer.blob())).replace("application/octet-stream", "font/woff2");
}

async function inlined(rule: string, faces: Readonly<Record<string, string>>): Promise<string | null> {
  const found = WOFF2_URL.exec(rule);
  if (!found) return null;
  try {
    // The page's own files come from the build's data: its scheme is not one the page may fetch.
    const data = builtFaceData(found[2], faces) ?? (await fetchedFace(found[2]));
    if (!data) return null;
    return rule.replace(/src:[^;]*;/, `src: url("${data.replace("application/octet-stream", "font/woff2")}") format("woff2");`);
  } catch {
    return null;
  }
}

let fontRules: Promise<string[]> | null = null;

function inlinedRules(): Promise<string[]> {
  fontRules ??= (async () => {
    const built = await import("./fontData").then(
      (m) => m.LATIN_FACE_DATA,
      () => ({}),
    );
    const faces = await Promise.all(plexRules().filter((r) => LATIN_RANGE.test(r)).map((r) => inlined(r, built)));
    return faces.filter((f): f is string => f !== null);
  })().catch(() => []);
  return fontRules;
}

/** The inlined faces, of one family when `family` is given. Fetched and encoded once per page
 * life; never rejects (a face that fails is left out). */
export async function inlinePlexFonts(family?: string): Promise<string> {
  const rules = await inlinedRules();
  return (family === undefined ? rules : rules.filter((rule) => familyOf(rule) === family)).join(" ");
}

function familyOf(rule: string): string {
  return /font-family:\s*(["']?)([^;"']*)\1\s*;/.exec(rule)?.[2].trim() ?? "";
}

/** For tests: forget the cached font text. */
export function resetInlinedFonts(): void {
  fontRules = null;
}
