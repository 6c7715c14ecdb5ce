// Decides which link clicks leave the application: those go to the operating system's handler, so
// the web view never navigates away and never opens a window of its own.

const EXTERNAL_SCHEMES = new Set(["http:", "https:", "mailto:", "tel:"]);

/** The address to hand to `openExternal` for this click, or null to let the page handle it. */
export function externalLinkTarget(event: MouseEvent, pageUrl: string): string | null {
  if (event.defaultPrevented || event.button !== 0) return null;
  if (event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return null;
  const start = event.target instanceof Element ? event.target : (event.target as Node | null)?.parentElement;
  const link = start?.closest("a, area");
  if (!link) return null;
  const href = link.getAttribute("href");
  if (!href || href.startsWith("#")) return null;
  let url: URL;
  let page: URL;
  try {
    page = new URL(pageUrl);
    url = new URL(href, pageUrl);
  } catch {
    return null;
  }
  if (!EXTERNAL_SCHEMES.has(url.protocol)) return null;
  const newWindow = link.getAttribute("target") === "_blank";
  if (!newWindow && url.origin === page.origin) return null;
  return url.href;
}
