// The call of every endpoint method. The request gateway with its offline answers sits here once it
// exists; until then every call goes to the service.

import { apiFetchJson } from "./fetch";

export function apiCall<T = unknown>(path: string, init?: RequestInit): Promise<T> {
  return apiFetchJson<T>(path, init);
}
