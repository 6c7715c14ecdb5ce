// The side navigation's remembered state. Unreadable values read as the defaults (expanded, nothing
// folded) and failed writes are ignored: the navigation must draw whatever the storage holds.

export const SIDEBAR_COLLAPSED_KEY = "zuvarento.sidebarCollapsed";
export const SIDEBAR_CLOSED_KEY = "zuvarento.sidebarClosed";

function read(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function write(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    /* ignored */
  }
}

export function readSidebarCollapsed(): boolean {
  return read(SIDEBAR_COLLAPSED_KEY) === "1";
}

export function writeSidebarCollapsed(collapsed: boolean): void {
  write(SIDEBAR_COLLAPSED_KEY, collapsed ? "1" : "0");
}

export function readClosedSections(): string[] {
  const raw = read(SIDEBAR_CLOSED_KEY);
  if (raw === null) return [];
  try {
    const value: unknown = JSON.parse(raw);
    return Array.isArray(value) ? value.filter((title): title is string => typeof title === "string") : [];
  } catch {
    return [];
  }
}

export function writeClosedSections(titles: readonly string[]): void {
  write(SIDEBAR_CLOSED_KEY, JSON.stringify(titles));
}

/** The stored list with the title added when absent or removed when present. */
export function toggleClosedSection(titles: readonly string[], title: string): string[] {
  return titles.includes(title) ? titles.filter((t) => t !== title) : [...titles, title];
}
