// The number of queued sale emissions on this device, read by the update rules before each decision.
// Until the offline store exists there is no queue, so the count is always 0; the offline store's
// module takes over these two functions with the real count of `invoice.emit` rows.

const pendingSaleCount = 0;

export function getPendingSaleCount(): number {
  return pendingSaleCount;
}

export async function refreshPendingSaleCount(): Promise<number> {
  return pendingSaleCount;
}
