// The sales document records as the page reads and writes them.

export type DocumentType = "FR" | "FT" | "PROFORMA" | "NC";

/** The five fields of a line that are ever sent. */
export interface InvoiceLine {
  description: string;
  quantity: number;
  unitPrice: number;
  iva: number;
  productId?: string;
}

/** A complaint of the tax authority: a text, or a record with a message and a code. */
export type AgtError =
  | string
  | { message?: unknown; description?: unknown; descricao?: unknown; error?: unknown; code?: unknown; codigo?: unknown };

/** A sales document as the service answers it; the money and tax-authority rules read only a few fields. */
export interface Invoice {
  invoiceNumber: string;
  invoiceType: DocumentType | string;
  items: InvoiceLine[];
  invoiceId?: string | null;
  discount?: number;
  status?: string;
  issuedAt?: string;
  createdAt?: string;
  validUntil?: string | null;
  customerName?: string;
  customerNif?: string;
  customerAddress?: string | null;
  subtotal?: number;
  taxes?: number;
  total?: number;
  scheme?: string | null;
  notes?: string | null;
  paymentMethod?: string | null;
  cashSessionId?: string | null;
  /** A credit note of an invoice-receipt: the part of its refund in cash. */
  cashRefund?: number;
  issuedByName?: string | null;
  printCount?: number;
  agtStatus?: string | null;
  agtDocumentNo?: string | null;
  agtErrors?: AgtError[] | null;
  agtCheckedAt?: string | null;
  qrData?: string | null;
  invoiceUrl?: string | null;
  convertedTo?: string | null;
  convertedFrom?: string | null;
  creditStatus?: string | null;
  creditedTotal?: number | null;
  creditedQty?: number[] | null;
  credits?: string[] | null;
  creditedFrom?: string | null;
  reason?: string | null;
  local?: boolean;
  mock?: boolean;
  internal?: boolean;
  _pending?: boolean;
  _offlineId?: string;
  [field: string]: unknown;
}

/** The issuing platform's view of a document in a lookup; any field may be absent. */
export interface PlatformView {
  invoiceType?: string;
  items?: Partial<InvoiceLine>[];
  invoiceUrl?: string | null;
  customer?: { name?: string; nif?: string } | null;
  paymentMethod?: string | null;
  total?: number;
  createdAt?: string | null;
  agtStatus?: string | null;
  agtDocumentNo?: string | null;
}

/** The answer of a lookup by number: the platform's view and the application's own record. */
export interface InvoiceLookup {
  invoice?: PlatformView | null;
  local?: Invoice | null;
}

/** What the editor is opened with to reuse a document's customer and lines. */
export interface ReuseDraft {
  from: string;
  customer: { name: string; nif: string; address: string };
  items: InvoiceLine[];
  scheme: string | null;
}

export interface InvoiceTotals {
  subtotal: number;
  byRate: { rate: number; iva: number }[];
  taxes: number;
  total: number;
}

export interface VatRateLine {
  rate: number;
  base: number;
  iva: number;
}
