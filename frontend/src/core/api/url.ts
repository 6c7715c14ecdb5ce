// Service addresses. The endpoint setting is an absolute address that itself ends in `/api`.

import { FUNCTIONS_ENDPOINT } from "../config";

let endpointOverride: string | null = null;

export function apiEndpoint(): string {
  return endpointOverride ?? FUNCTIONS_ENDPOINT;
}

/** Points the client at another service address (tests against a service on a free port). */
export function setApiEndpoint(endpoint: string | null): void {
  endpointOverride = endpoint ? endpoint.replace(/\/+$/, "") : null;
}

/** A path beginning with `/api` goes after the endpoint unchanged; anything else is used as given. */
export function apiUrl(path: string): string {
  return path.startsWith("/api") ? apiEndpoint() + path : path;
}
