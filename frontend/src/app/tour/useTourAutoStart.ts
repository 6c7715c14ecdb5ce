// Starts the tour once for a new user, 800 ms after they arrive; any change of the conditions in
// the meantime cancels the pending start.
import { useEffect } from "react";
import { useLocation } from "react-router";
import { readStationDevice } from "../../core/session";
import { useOnline } from "../../core/useOnline";
import { useAuthStore } from "../../shell/stores/auth";
import { isTourDoneOnDevice, useTourStore } from "./tourStore";

export const TOUR_START_DELAY_MS = 800;

export function useTourAutoStart(enabled: boolean): void {
  const user = useAuthStore((s) => s.user);
  const online = useOnline();
  const path = useLocation().pathname;
  const uid = user?.uid ?? null;
  const due =
    enabled &&
    uid !== null &&
    !user?.tourDoneAt &&
    !isTourDoneOnDevice(uid) &&
    online &&
    readStationDevice() === null &&
    !path.startsWith("/app/comecar");
  useEffect(() => {
    if (!due) return;
    const timer = setTimeout(() => {
      if (!useTourStore.getState().open) useTourStore.getState().start();
    }, TOUR_START_DELAY_MS);
    return () => clearTimeout(timer);
  }, [due, uid, path]);
}
