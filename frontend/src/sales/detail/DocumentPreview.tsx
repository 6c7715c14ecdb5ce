// The left column of the document page: the issued document drawn as a sheet.
import type { Tenant } from "../../core/session/types";
import { InvoicePaper } from "../previews/InvoicePaper";
import type { DetailView } from "./detailRules";

export interface DocumentPreviewProps {
  tenant: Tenant | null;
  view: DetailView;
  number: string;
}

export function DocumentPreview({ tenant, view, number }: DocumentPreviewProps) {
  return (
    <InvoicePaper
      tenant={tenant}
      type={view.type}
      number={number}
      customer={{ name: view.customerName, nif: view.customerNif }}
      items={view.lines}
      paymentMethod={view.paymentMethod}
      discount={view.doc?.discount ?? 0}
      issuedAt={view.issuedAt}
    />
  );
}
