// A tab's list asked again each time the tab comes back into view: the other tabs of the page (a
// count, a transfer) change the stock while the list, kept mounted, still holds the old answer.
import { useEffect, useRef } from "react";

export function useReloadWhenShown(shown: boolean, reload: () => void): void {
  const wasShown = useRef(shown);
  const latest = useRef(reload);
  latest.current = reload;
  useEffect(() => {
    if (shown && !wasShown.current) latest.current();
    wasShown.current = shown;
  }, [shown]);
}
