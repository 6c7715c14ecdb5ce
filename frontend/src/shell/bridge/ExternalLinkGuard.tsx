import { useEffect } from "react";
import { openExternal } from "./files";
import { externalLinkTarget } from "./linkGuard";

/** Page-wide: links that leave the application open in the system browser (or mail, telephone). */
export function ExternalLinkGuard(): null {
  useEffect(() => {
    const onClick = (event: MouseEvent) => {
      const url = externalLinkTarget(event, window.location.href);
      if (url === null) return;
      event.preventDefault();
      void openExternal(url).catch(() => {
        // the host could not open it; the click is still kept inside the application
      });
    };
    document.addEventListener("click", onClick, true);
    return () => document.removeEventListener("click", onClick, true);
  }, []);
  return null;
}
