// The store editor's values and checks, and the registration of this computer. Pure.
import type { ScaleSettings, StationDevice, StationRegistration, Store } from "../../core/session";
import { isOptionalPhone, normalizePhone } from "../../domain/phone";

export const IDLE_MINUTES_DEFAULT = 15;
export const IDLE_MINUTES_MAX = 480;

export interface StoreForm {
  name: string;
  address: string;
  phone: string;
  idleMinutes: number;
  scale: ScaleSettings;
}

export function storeForm(store: Store | null): StoreForm {
  return {
    name: store?.name ?? "",
    address: store?.address ?? "",
    phone: normalizePhone(store?.phone ?? ""),
    idleMinutes: store?.idleMinutes ?? IDLE_MINUTES_DEFAULT,
    scale: store?.scale ?? { mode: "off", prefixes: "2" },
  };
}

/** Only digits, commas and spaces. */
export function cleanPrefixes(text: string): string {
  return text.replace(/[^0-9, ]/g, "").slice(0, 40);
}

export function storeFormError(form: StoreForm): string | null {
  if (form.name.trim().length < 2) return "Indique o nome da loja.";
  if (!isOptionalPhone(form.phone)) return "Telefone inválido (9XX XXX XXX).";
  return null;
}

/** The body of a create or update; `active` only when closing or reopening. */
export function storeBody(form: StoreForm | Store, active?: boolean): Record<string, unknown> {
  const body: Record<string, unknown> = {
    name: form.name,
    address: form.address ?? "",
    idleMinutes: form.idleMinutes ?? IDLE_MINUTES_DEFAULT,
    scale: form.scale ?? { mode: "off", prefixes: "2" },
  };
  if (form.phone) body.phone = form.phone;
  if (active !== undefined) body.active = active;
  return body;
}

export function stationDeviceOf(reg: StationRegistration, storeName: string): StationDevice {
  return { tenantId: reg.tenantId, postoId: reg.posto.id, secret: reg.secret, storeId: reg.posto.storeId, postoName: reg.posto.name, storeName };
}
