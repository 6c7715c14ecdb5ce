// The number of queued sale emissions on this computer, of any user and state, read by the update
// rules before each decision. Counted by the offline store after every change of its queue.
export { getPendingSaleCount, refreshPendingSaleCount } from "./db";
