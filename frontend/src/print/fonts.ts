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
        if (/plex/i.test(rule.cssText)) rules.push(rule.cssText);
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

async function inlined(rule: string): Promise<string | null> {
  const found = WOFF2_URL.exec(rule);
  if (!found) return null;
  try {
    const answer = await fetch(new URL(found[2], document.baseURI).href);
    if (!answer.ok) return null;
    const data = (await asDataUrl(await answer.blob())).replace("application/octet-stream", "font/woff2");
    return rule.replace(/src:[^;]*;/, `src: url("${data}") format("woff2");`);
  } catch {
    return null;
  }
}

let fontText: Promise<string> | null = null;

/** Fetched and encoded once per page life; never rejects (a face that fails is left out). */
export function inlinePlexFonts(): Promise<string> {
  fontText ??= (async () => {
    const faces = await Promise.all(plexRules().filter((r) => LATIN_RANGE.test(r)).map(inlined));
    return faces.filter((f): f is string => f !== null).join(" ");
  })().catch(() => "");
  return fontText;
}

/** For tests: forget the cached font text. */
export function resetInlinedFonts(): void {
  fontText = null;
}
