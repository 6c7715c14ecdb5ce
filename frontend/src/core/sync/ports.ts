// What the offline engine needs from the page around it, handed over at boot (`startOffline`): the
// company the page holds, the sign-ins it follows, the notices it shows and the printer of a receipt.
// Until then the engine has none of them: no company but the cached one, no notice, no receipt printed
// (an owed receipt stays owed).
import type { Tenant } from "../session/types";

export interface SyncNotice {
  type: "error" | "warning";
  title: string;
  description?: string;
  duration?: number;
  closable?: boolean;
}

export interface ReceiptPlace {
  storeName?: string;
  postoName?: string;
}

export interface SessionEvents {
  /** Another user signed in. */
  userChanged(uid: string): void;
  /** The page got the company of the signed-in user, having had none. */
  companyArrived(): void;
}

export interface SyncPorts {
  /** The company the page holds now, or null while it has none. */
  company(): Tenant | null;
  followSession(events: SessionEvents): void;
  notify(notice: SyncNotice): void;
  /** Prints an issued sale's receipt; true once its job got out (the spooler took it, or its PDF
   * window opened), false when it failed. */
  printReceipt(invoiceNumber: string, company: Tenant, place: ReceiptPlace): Promise<boolean>;
}

const NONE: SyncPorts = {
  company: () => null,
  followSession: () => undefined,
  notify: () => undefined,
  printReceipt: async () => false,
};

let ports: SyncPorts = NONE;

export function setSyncPorts(next: SyncPorts): void {
  ports = next;
}

export function syncPorts(): SyncPorts {
  return ports;
}
