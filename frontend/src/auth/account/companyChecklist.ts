// What the company still lacks to issue invoices with the tax authority.
import type { Tenant } from "../../core/session";
import { useTenant } from "../../shell/stores/tenant";

export interface ChecklistEntry {
  label: string;
  done: boolean;
}

export interface CompanyChecklist {
  items: ChecklistEntry[];
  done: number;
}

export function companyChecklist(tenant: Tenant): CompanyChecklist {
  const items: ChecklistEntry[] = [
    { label: "NIF registado", done: !!tenant.nif },
    { label: "Logótipo", done: tenant.hasLogo === true },
    tenant.feMode === "interno"
      ? { label: "Facturas sem AGT (escolha sua)", done: true }
      : { label: "Chave AGT activa", done: tenant.fe?.configured === true },
  ];
  return { items, done: items.filter((i) => i.done).length };
}

/** The checklist of the loaded company; null while there is none. */
export function useCompanyChecklist(): CompanyChecklist | null {
  const tenant = useTenant((s) => s.tenant);
  return tenant ? companyChecklist(tenant) : null;
}
