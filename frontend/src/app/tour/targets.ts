// Finding a tour step's element on the page and scrolling it into sight.

/** The first element with this `data-tour` value that is laid out with a size; null when none. */
export function findTourTarget(target: string | undefined): HTMLElement | null {
  if (!target) return null;
  for (const el of document.querySelectorAll<HTMLElement>("[data-tour]")) {
    if (el.getAttribute("data-tour") !== target) continue;
    const r = el.getBoundingClientRect();
    if (r.width > 0 && r.height > 0 && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== "hidden") return el;
  }
  return null;
}

const EDGE = 8;

function scrollable(el: HTMLElement): boolean {
  const overflow = getComputedStyle(el).overflowY;
  return (overflow === "auto" || overflow === "scroll" || overflow === "overlay") && el.scrollHeight > el.clientHeight;
}

/** Whether [top, bottom] comes within EDGE of the band [bandTop, bandBottom] or leaves it. */
function nearOrOutside(top: number, bottom: number, bandTop: number, bandBottom: number): boolean {
  return top < bandTop + EDGE || bottom > bandBottom - EDGE;
}

/**
 * Each scrollable ancestor up to the body, then the window, that shows the target near or past its
 * edge is scrolled to bring the target's centre to the centre of its visible band.
 */
export function scrollTargetIntoView(target: HTMLElement): void {
  for (let el = target.parentElement; el && el !== document.body && el !== document.documentElement; el = el.parentElement) {
    if (!scrollable(el)) continue;
    const band = el.getBoundingClientRect();
    const bandTop = band.top + el.clientTop;
    const bandBottom = bandTop + el.clientHeight;
    const r = target.getBoundingClientRect();
    if (nearOrOutside(r.top, r.bottom, bandTop, bandBottom)) {
      el.scrollTop += (r.top + r.bottom) / 2 - (bandTop + bandBottom) / 2;
    }
  }
  const r = target.getBoundingClientRect();
  if (nearOrOutside(r.top, r.bottom, 0, window.innerHeight)) {
    window.scrollBy(0, (r.top + r.bottom) / 2 - window.innerHeight / 2);
  }
}
