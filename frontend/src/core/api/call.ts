// The call of every endpoint method: through the request gateway, which answers offline from this
// computer's copies and queues the writes that may wait.
import { desktopRequest } from "../offline/gateway";
import { apiFetchJson } from "./fetch";

export function apiCall<T = unknown>(path: string, init?: RequestInit): Promise<T> {
  return desktopRequest<T>(path, init, apiFetchJson);
}
