// Whether the guided tour is open and at which step. The side navigation unfolds every section while
// it is open so that the tour's anchors can be found. Closing marks the tour done for the user on
// this computer and at the service; neither write holds the closing up.
import { create } from "zustand";
import { authFetch } from "../../core/api/fetch";
import { useAuthStore } from "../../shell/stores/auth";
import { tourDoneKey } from "./tourSteps";

interface TourState {
  open: boolean;
  index: number;
  start: () => void;
  go: (index: number) => void;
  close: () => void;
}

export function isTourDoneOnDevice(uid: string): boolean {
  try {
    return localStorage.getItem(tourDoneKey(uid)) === "1";
  } catch {
    return false;
  }
}

function markTourDone(): void {
  const auth = useAuthStore.getState();
  const user = auth.user;
  if (user) {
    try {
      localStorage.setItem(tourDoneKey(user.uid), "1");
    } catch {
      /* the service's mark still holds */
    }
    if (!user.tourDoneAt) auth.setUser({ ...user, tourDoneAt: new Date().toISOString() });
  }
  void authFetch("/api/auth/tour", { method: "POST", body: JSON.stringify({ done: true }) }).catch(() => undefined);
}

export const useTourStore = create<TourState>()((set) => ({
  open: false,
  index: 0,
  start: () => set({ open: true, index: 0 }),
  go: (index) => set({ index }),
  close: () => {
    set({ open: false, index: 0 });
    markTourDone();
  },
}));
