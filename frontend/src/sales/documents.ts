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

/** What the money and tax-authority rules read of a document. */
export interface Invoice {
  invoiceNumber: string;
  invoiceType: DocumentType | string;
  items: InvoiceLine[];
  discount?: number;
  status?: string;
  agtStatus?: string | null;
  agtDocumentNo?: string | null;
  qrData?: string | null;
  local?: boolean;
  mock?: boolean;
  internal?: boolean;
  [field: string]: unknown;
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
