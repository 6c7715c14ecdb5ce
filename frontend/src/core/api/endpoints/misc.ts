import { apiCall } from "../call";
import type { AnswerOf, RequestOf } from "../contract";
import { jsonInit, toQuery } from "../helpers";
import type { Params } from "./crud";

export const publicApi = {
  /** The service serves no contact route: this build calls it from no screen. */
  contact: (body: Record<string, unknown>) => apiCall("/public/contact", jsonInit("POST", body)),
  site: () => apiCall<AnswerOf<"/public/site", "get">>("/public/site"),
  resetPassword: (email: string) => apiCall<AnswerOf<"/auth/proxy/reset", "post">>("/auth/proxy/reset", jsonInit("POST", { email })),
  authAction: (body: RequestOf<"/auth/proxy/action", "post">) =>
    apiCall<AnswerOf<"/auth/proxy/action", "post">>("/auth/proxy/action", jsonInit("POST", body)),
  updateMe: (name: string) => apiCall<AnswerOf<"/auth/me", "patch">>("/auth/me", jsonInit("PATCH", { name })),
};

export const activityApi = {
  list: (params?: Params) => apiCall<AnswerOf<"/activity", "get">>("/activity" + toQuery(params)),
  meta: () => apiCall<AnswerOf<"/activity/meta", "get">>("/activity/meta"),
};

export const notificationsApi = {
  list: () => apiCall<AnswerOf<"/notifications", "get">>("/notifications"),
  seen: (ids: string[]) => apiCall<AnswerOf<"/notifications/seen", "post">>("/notifications/seen", jsonInit("POST", { ids })),
};

// The service has no such route: the dashboard offers these only on a development origin.
export const devMocksApi = {
  seed: () => apiCall<Record<string, number>>("/dev/mocks", { method: "POST" }),
  clear: () => apiCall<{ removed: number }>("/dev/mocks", { method: "DELETE" }),
};
