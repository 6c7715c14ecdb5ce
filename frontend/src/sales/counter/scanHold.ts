// A scanner's keys that come while the payment dialog issues the sale (its focus held in the
// dialog) or after it went but before the search box has the focus again: held, then given to the
// search box in the order typed, so the next sale's first scan is never lost.

export interface ScanHold {
  /** The sale is being issued: keys are held from now on. */
  start(): void;
  /** The sale ended and the dialog goes: keys stay held until the search box has the focus. */
  ended(): void;
  /** The issue settled. With the dialog still open (it failed) keys reach the dialog again; what
   * was held waits for the dialog to go. */
  settled(): void;
  /** The keydown listener, on the window in the capture phase. */
  onKey(e: KeyboardEvent): void;
  /** Gives what was held to the search box, once it has the focus (or at once, `now`). */
  release(now?: boolean): void;
}

type Mode = "off" | "issuing" | "ending" | "waiting";

/** `submit` takes each held entry (the keys up to an Enter), in order. */
export function createScanHold(box: () => HTMLInputElement | null, submit: (text: string) => void): ScanHold {
  let mode: Mode = "off";
  let typed = "";
  let entries: string[] = [];
  const focused = () => {
    const b = box();
    return b !== null && document.activeElement === b;
  };
  const typingElsewhere = () => {
    const at = document.activeElement;
    return at instanceof HTMLElement && (at instanceof HTMLInputElement || at instanceof HTMLTextAreaElement || at.isContentEditable);
  };
  const hold: ScanHold = {
    start() {
      mode = "issuing";
    },
    ended() {
      mode = "ending";
    },
    settled() {
      if (mode === "issuing") mode = "waiting";
    },
    onKey(e) {
      if (mode === "off" || mode === "waiting") return;
      if (mode === "ending" && (focused() || typingElsewhere())) {
        // The box has the focus again (what was held goes first, this key after it), or the
        // cashier went on in another field, which keeps its keys.
        give();
        return;
      }
      if (e.ctrlKey || e.metaKey || e.altKey || e.isComposing) return;
      if (e.key === "Enter") {
        if (typed !== "") entries.push(typed);
        typed = "";
      } else if (e.key.length === 1) {
        typed += e.key;
      } else {
        return;
      }
      e.preventDefault();
      e.stopPropagation();
    },
    release(now = false) {
      if (mode === "issuing") return;
      if (!now && box() !== null && !focused()) {
        // A dialog that failed and was then closed: its keys are held until the box has the focus.
        if (mode === "waiting") mode = "ending";
        return;
      }
      give();
    },
  };
  // What was held goes to the box (none left: it is dropped) and the hold ends.
  function give() {
    const b = box();
    const [done, rest] = [entries, typed];
    mode = "off";
    entries = [];
    typed = "";
    if (!b) return;
    if (rest !== "") b.value = rest + b.value;
    for (const text of done) submit(text);
  }
  return hold;
}
