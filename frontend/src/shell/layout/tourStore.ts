// Whether the guided tour is open and at which step. The side navigation unfolds every section while
// it is open so that the tour's anchors can be found.
import { create } from "zustand";

interface TourState {
  open: boolean;
  index: number;
  start: () => void;
  go: (index: number) => void;
  close: () => void;
}

export const useTourStore = create<TourState>()((set) => ({
  open: false,
  index: 0,
  start: () => set({ open: true, index: 0 }),
  go: (index) => set({ index }),
  close: () => set({ open: false, index: 0 }),
}));
