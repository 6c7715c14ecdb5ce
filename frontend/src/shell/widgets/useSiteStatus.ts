import { useEffect, useState } from "react";
import { publicApi } from "../../core/api/endpoints/misc";

export interface SiteStatus {
  maintenance: boolean;
  message: string;
}

const NO_MAINTENANCE: SiteStatus = { maintenance: false, message: "" };

/** Only an answer that says `maintenance: true` counts; a failed or odd answer means none. */
export function siteStatusOf(answer: unknown): SiteStatus {
  if (typeof answer !== "object" || answer === null) return NO_MAINTENANCE;
  const { maintenance, message } = answer as { maintenance?: unknown; message?: unknown };
  return { maintenance: maintenance === true, message: typeof message === "string" ? message : "" };
}

/** The cloud service's announcement, asked once per mount. */
export function useSiteStatus(enabled = true): SiteStatus {
  const [status, setStatus] = useState<SiteStatus>(NO_MAINTENANCE);
  useEffect(() => {
    if (!enabled) return;
    let live = true;
    publicApi.site().then(
      (answer) => live && setStatus(siteStatusOf(answer)),
      () => live && setStatus(NO_MAINTENANCE),
    );
    return () => {
      live = false;
    };
  }, [enabled]);
  return status;
}
