// The company of the signed-in user, loaded once per user, with a copy kept for offline starts.

import { create } from "zustand";
import { isNetworkError } from "../../core/api/errors";
import { tenantApi } from "../../core/api/endpoints/tenant";
import { readCachedTenant, writeCachedTenant, type Tenant } from "../../core/session";
import { resetOnUserChange, useAuthStore } from "./auth";

export const TENANT_LOAD_ERROR_TEXT = "Não foi possível carregar a empresa.";

interface TenantState {
  tenant: Tenant | null;
  loaded: boolean;
  error: string | null;
  load: () => Promise<Tenant | null>;
  set: (tenant: Tenant | null) => void;
  reset: () => void;
}

const currentUid = () => useAuthStore.getState().user?.uid ?? null;

export const useTenant = create<TenantState>()((setState, getState) => ({
  tenant: null,
  loaded: false,
  error: null,

  async load() {
    setState({ error: null });
    const uid = currentUid();
    try {
      const answer = await tenantApi.get();
      const tenant = answer?.tenant ?? null;
      // The user changed while the company was on its way: it is not theirs.
      if (currentUid() !== uid) return getState().tenant;
      if (tenant && uid) writeCachedTenant(uid, tenant);
      setState({ tenant, loaded: true, error: null });
      return tenant;
    } catch (error) {
      if (currentUid() !== uid) return getState().tenant;
      if (isNetworkError(error) && uid) {
        const cached = readCachedTenant(uid);
        if (cached) {
          setState({ tenant: cached, loaded: true, error: null });
          return cached;
        }
      }
      const message = error instanceof Error && error.message ? error.message : TENANT_LOAD_ERROR_TEXT;
      setState({ error: message });
      throw error;
    }
  },

  set(tenant) {
    const uid = currentUid();
    if (tenant && uid) writeCachedTenant(uid, tenant);
    setState({ tenant, loaded: true, error: null });
  },

  reset() {
    setState({ tenant: null, loaded: false, error: null });
  },
}));

// Another user's company is never shown: it goes with the user who loaded it.
resetOnUserChange(() => useTenant.getState().reset());
