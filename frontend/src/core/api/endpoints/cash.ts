import { apiCall } from "../call";
import { jsonInit, toQuery, withClientId, type PagedList } from "../helpers";
import type { Body, Params } from "./crud";

export const cashApi = {
  current: (postoId?: string | null) =>
    apiCall<{ session: Body | null; offlineQueue: boolean; allowNegative: boolean }>(
      "/cash/current" + (postoId ? "?postoId=" + encodeURIComponent(postoId) : ""),
    ),
  open: (body: Body) =>
    apiCall<{ session: Body }>(
      "/cash/open",
      jsonInit("POST", withClientId("cs", { openedAtClient: new Date().toISOString(), ...body })),
    ),
  movement: (sessionId: string, body: Body) =>
    apiCall<{ session: Body }>(`/cash/${sessionId}/movements`, jsonInit("POST", withClientId("mv", body))),
  close: (sessionId: string, body: Body) =>
    apiCall<{ session: Body }>(`/cash/${sessionId}/close`, jsonInit("POST", { closedAtClient: new Date().toISOString(), ...body })),
  list: (params?: Params) => apiCall<PagedList<Body>>("/cash" + toQuery(params)),
  recount: (sessionId: string, body: { declared: Record<string, number> }) =>
    apiCall<{ session: Body }>(`/cash/${sessionId}/recount`, jsonInit("POST", body)),
};
