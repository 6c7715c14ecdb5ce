import { useEffect } from "react";

/** Ctrl+P / Cmd+P never open the web view's own print dialog: printing goes through the print service. */
export function isPrintShortcut(event: KeyboardEvent): boolean {
  return (event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "p";
}

export function PrintShortcutBlocker(): null {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (isPrintShortcut(event)) event.preventDefault();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);
  return null;
}
