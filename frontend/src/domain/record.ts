// A record as the service lists it: its id, the stamp a change is checked against, and a mark while
// a change of it waits in the outbox.
export interface CatalogRecord {
  id: string;
  updatedAt?: string | null;
  _pending?: boolean;
  [field: string]: unknown;
}
