// " PDF" of the suppliers page: every supplier with what was received from each.
import { Button } from "@chakra-ui/react";
import { FileText } from "lucide-react";
import { useState } from "react";
import { purchasesApi, suppliersApi, type PagedList } from "../../core/api";
import { useOnline } from "../../core/useOnline";
import { printSuppliersReport, supplierPurchaseTotals, type ReportSupplier } from "../purchases/purchaseReports";
import { useAuthStore } from "../../shell/stores/auth";
import { useTenant } from "../../shell/stores/tenant";
import { NEEDS_INTERNET } from "../../shell/widgets/hooks";
import { toaster } from "../../shell/widgets/toaster";
import { errorMessage } from "../framework/catalogTexts";
import { collectPages } from "../framework/collectPages";
import type { Purchase } from "../purchases/purchases";

export const PDF_FAILED = "Não foi possível preparar o PDF.";

export function SuppliersPdfButton() {
  const online = useOnline();
  const tenant = useTenant((t) => t.tenant);
  const user = useAuthStore((a) => a.user);
  const [busy, setBusy] = useState(false);

  const print = async () => {
    if (!tenant) return;
    setBusy(true);
    try {
      const purchases = collectPages((page, pageSize) => purchasesApi.list({ status: "RECEIVED", page, pageSize }) as unknown as Promise<PagedList<Purchase>>).catch(() => ({ items: [] as Purchase[] }));
      const suppliers = await collectPages((page, pageSize) => suppliersApi.list({ page, pageSize }) as unknown as Promise<PagedList<ReportSupplier>>);
      const received = await purchases;
      printSuppliersReport(suppliers.items, supplierPurchaseTotals(received.items), tenant, { issuedBy: (user && (user.name || user.email)) || undefined });
    } catch (e) {
      toaster.create({ type: "error", title: errorMessage(e) || PDF_FAILED });
    } finally {
      setBusy(false);
    }
  };

  return (
    <Button variant="outline" disabled={!tenant || !online} title={online ? undefined : NEEDS_INTERNET} loading={busy} onClick={() => void print()}>
      <FileText /> PDF
    </Button>
  );
}
