// This computer's registration as a point-of-sale station. The record lives in local storage
// without its secret; the secret lives in the protected store and never leaves it except for the
// two station sign-in calls.

import { readLocalJson, removeLocal, writeLocalJson } from "./local";
import { deleteSecret, getSecret, setSecret, STATION_SECRET_KEY } from "./secrets";
import { isValidStoreId } from "./session";
import type { StationDevice } from "./types";

export const STATION_KEY = "zuvarento.posto";
export const POSTO_IDLE_KEY = "zuvarento.posto.idleMinutes";

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function readRecord(): Record<string, unknown> | null {
  const value = readLocalJson(STATION_KEY);
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

export function readStationDevice(): StationDevice | null {
  const record = readRecord();
  if (!record) return null;
  const device: StationDevice = {
    tenantId: text(record.tenantId),
    postoId: text(record.postoId),
    storeId: text(record.storeId),
    storeName: text(record.storeName),
    postoName: text(record.postoName),
    secret: getSecret(STATION_SECRET_KEY) ?? "",
  };
  return device.tenantId && device.postoId && device.secret ? device : null;
}

/** The store a station works in; null when this computer is no station. */
export function readStationStoreId(): string | null {
  const device = readStationDevice();
  return device && isValidStoreId(device.storeId) ? device.storeId : null;
}

export function saveStationDevice(device: StationDevice): void {
  const { secret, ...record } = device;
  writeLocalJson(STATION_KEY, record);
  setSecret(STATION_SECRET_KEY, secret);
}

export function clearStationDevice(): void {
  removeLocal(STATION_KEY);
  deleteSecret(STATION_SECRET_KEY);
}
