// The offline engine's view of the page: the company and the user from the stores, notices as
// toasts, receipts through the print road (loaded when the first one prints).
import type { SyncPorts } from "../../core/sync/ports";
import { useAuthStore } from "../../shell/stores/auth";
import { useTenant } from "../../shell/stores/tenant";
import { toaster } from "../../shell/widgets/toaster";

export const shellSyncPorts: SyncPorts = {
  company: () => useTenant.getState().tenant,
  followSession: ({ userChanged, companyArrived }) => {
    useTenant.subscribe((state, previous) => {
      if (state.tenant?.company && !previous.tenant?.company) companyArrived();
    });
    useAuthStore.subscribe((state, previous) => {
      const uid = state.user?.uid;
      if (uid && uid !== previous.user?.uid) userChanged(uid);
    });
  },
  notify: (notice) => toaster.create(notice),
  printReceipt: async (invoiceNumber, company, place) => {
    const { printReceipt } = await import("../../print/receipt");
    return (await printReceipt(invoiceNumber, company, place)) !== "failed";
  },
};
