import type { Backup, BackupList, CompanyInfo, Tenant } from "../../session";
import { apiCall } from "../call";
import { jsonInit, keyHeader } from "../helpers";

export interface CreateTenantBody {
  nif: string;
  taxpayerType: string;
  company: CompanyInfo;
}

export const tenantApi = {
  get: () => apiCall<{ tenant: Tenant | null }>("/tenant"),
  create: (body: CreateTenantBody) => apiCall<{ tenant: Tenant }>("/tenant", jsonInit("POST", body)),
  update: (company: CompanyInfo) => apiCall<{ tenant: Tenant }>("/tenant", jsonInit("PATCH", { company })),
  uploadLogo: (file: Blob) => {
    const form = new FormData();
    form.append("file", file);
    return apiCall<{ logoUrl: string }>("/tenant/logo", { method: "POST", body: form });
  },
  removeLogo: () => apiCall("/tenant/logo", { method: "DELETE" }),
  setFeKey: (privateKey: string) => apiCall("/tenant/fe-key", jsonInit("POST", { privateKey })),
  removeFeKey: () => apiCall("/tenant/fe-key", { method: "DELETE" }),
  feStatus: () => apiCall<{ status: unknown }>("/tenant/fe-status"),
  setFeMode: (mode: "agt" | "interno") => apiCall("/tenant/fe-mode", jsonInit("PATCH", { mode })),
  backups: () => apiCall<BackupList>("/tenant/backups"),
  createBackup: (key?: string) => apiCall<{ backup: Backup }>("/tenant/backups", jsonInit("POST", undefined, keyHeader(key))),
};
