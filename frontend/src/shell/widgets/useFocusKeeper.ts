// When the focused element is taken out of the page (a page replaced by the next, a form by its
// result), the browser leaves the focus on the body and the next Tab starts from the top. This
// puts it on the new content's heading instead (or on the content itself), once the change settles.
import { useEffect } from "react";

const SETTLE_MS = 100;

export function focusContent(content: HTMLElement) {
  const heading = content.querySelector<HTMLElement>("h1, h2");
  const target = heading ?? content;
  if (!target.hasAttribute("tabindex")) target.setAttribute("tabindex", "-1");
  target.focus({ preventScroll: true });
}

export function useFocusKeeper(contentId: string) {
  useEffect(() => {
    let last: Element | null = null;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const lost = () => (document.activeElement === null || document.activeElement === document.body) && last !== null && !last.isConnected;
    const settle = () => {
      timer = null;
      // A dialog that closed gives the focus back to its opener by itself; a page that took the
      // focus somewhere keeps it.
      if (!lost() || document.querySelector("[role=dialog]")) return;
      const content = document.getElementById(contentId);
      if (content) focusContent(content);
    };
    const onFocusIn = (e: FocusEvent) => {
      last = e.target instanceof Element ? e.target : null;
    };
    const observer = new MutationObserver(() => {
      if (timer === null && lost()) timer = setTimeout(settle, SETTLE_MS);
    });
    document.addEventListener("focusin", onFocusIn);
    observer.observe(document.body, { childList: true, subtree: true });
    return () => {
      document.removeEventListener("focusin", onFocusIn);
      observer.disconnect();
      if (timer !== null) clearTimeout(timer);
    };
  }, [contentId]);
}
