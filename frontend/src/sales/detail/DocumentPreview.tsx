// The left column of the document page: the document drawn as a sheet.
import type { Tenant } from "../../core/session/types";
import type { DetailView } from "./detailRules";

export interface DocumentPreviewProps {
  tenant: Tenant | null;
  view: DetailView;
  number: string;
}

export function DocumentPreview(_props: DocumentPreviewProps) {
  return null;
}
