import { apiCall } from "../call";
import type { AnswerOf, RequestOf } from "../contract";
import { jsonInit, toQuery, withClientId } from "../helpers";
import type { Params } from "./crud";

export const cashApi = {
  current: (postoId?: string | null) =>
    apiCall<AnswerOf<"/cash/current", "get">>("/cash/current" + (postoId ? "?postoId=" + encodeURIComponent(postoId) : "")),
  open: (body: RequestOf<"/cash/open", "post">) =>
    apiCall<AnswerOf<"/cash/open", "post", 201>>(
      "/cash/open",
      jsonInit("POST", withClientId("cs", { openedAtClient: new Date().toISOString(), ...body })),
    ),
  movement: (sessionId: string, body: RequestOf<"/cash/{id}/movements", "post">) =>
    apiCall<AnswerOf<"/cash/{id}/movements", "post">>(`/cash/${sessionId}/movements`, jsonInit("POST", withClientId("mv", body))),
  close: (sessionId: string, body: RequestOf<"/cash/{id}/close", "post">) =>
    apiCall<AnswerOf<"/cash/{id}/close", "post">>(
      `/cash/${sessionId}/close`,
      jsonInit("POST", { closedAtClient: new Date().toISOString(), ...body }),
    ),
  list: (params?: Params) => apiCall<AnswerOf<"/cash", "get">>("/cash" + toQuery(params)),
  recount: (sessionId: string, body: RequestOf<"/cash/{id}/recount", "post">) =>
    apiCall<AnswerOf<"/cash/{id}/recount", "post">>(`/cash/${sessionId}/recount`, jsonInit("POST", body)),
};
