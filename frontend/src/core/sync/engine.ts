// Start of the offline engine (purges, online listener, periodic synchronisation and prefetch).
// The synchronisation engine is not built yet: boot loads this module and calls `startOffline`, which
// for now starts nothing. The engine's module replaces this one.

export function startOffline(): void {
  // no offline engine yet
}
