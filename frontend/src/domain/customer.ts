// The customer record and its statement; the fields a supplier shares with it.
import type { CatalogRecord } from "./record";

/** Who a customer or a supplier is and how to reach them: the fields both records share. */
export interface Party {
  name: string;
  nif?: string;
  phone?: string;
  email?: string;
  address?: string;
}

/** The party's fields in form order, the NIF required or not, then the record's own `extra`. */

export interface Customer extends CatalogRecord, Party {
  nif: string;
  creditLimit?: number | null;
  mock?: boolean;
}

export interface StatementOpenDocument {
  invoiceNumber: string;
  agtDocumentNo?: string | null;
  issuedAt: string;
  days: number;
  total: number;
  credited: number;
  due: number;
}

export interface CustomerStatement {
  customer: { name: string; nif: string; address?: string; phone?: string; email?: string };
  owed: number;
  creditLimit: number | null;
  available: number | null;
  ageing: { upTo30: number; upTo60: number; upTo90: number; over90: number };
  open: StatementOpenDocument[];
  documents: { invoiceNumber: string; invoiceType: string; issuedAt: string; total: number; status?: string }[];
}
