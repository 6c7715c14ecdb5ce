// The station's own sign-in calls: straight to the service with App Check, no session or store headers.
import { NETWORK_ERROR_TEXT } from "../../core/api/errors";
import { appCheckFetch, isRecordedFetchFailure } from "../../core/api/fetch";
import type { SessionTokens, StationDevice, StationRoster } from "../../core/session";

export class StationAuthError extends Error {
  readonly code: string;
  constructor(message: string, code: string) {
    super(message);
    this.name = "StationAuthError";
    this.code = code;
  }
}

export async function stationAuthCall<T>(path: string, body: object): Promise<T> {
  let answer: Response;
  try {
    answer = await appCheckFetch("/api/auth/" + path, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
  } catch (error) {
    if (isRecordedFetchFailure(error)) throw new StationAuthError(NETWORK_ERROR_TEXT, "NETWORK");
    throw error;
  }
  let parsed: unknown;
  try {
    parsed = await answer.json();
  } catch {
    parsed = null;
  }
  const data = typeof parsed === "object" && parsed !== null ? (parsed as Record<string, unknown>) : {};
  if (!answer.ok) {
    const message = typeof data.error === "string" && data.error ? data.error : "Não foi possível concluir o pedido.";
    throw new StationAuthError(message, typeof data.code === "string" ? data.code : "");
  }
  return data as T;
}

const credentials = (d: StationDevice) => ({ tenantId: d.tenantId, postoId: d.postoId, secret: d.secret });

export const stationAuth = {
  roster: (d: StationDevice) => stationAuthCall<StationRoster>("posto/staff", credentials(d)),
  pin: (d: StationDevice, memberId: string, pin: string) => stationAuthCall<SessionTokens>("posto/pin", { ...credentials(d), memberId, pin }),
  password: (nif: string, username: string, password: string) => stationAuthCall<SessionTokens>("staff/signin", { nif, username, password }),
};
