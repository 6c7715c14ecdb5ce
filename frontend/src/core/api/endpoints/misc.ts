import type { UserProfile } from "../../session";
import { apiCall } from "../call";
import { jsonInit, toQuery } from "../helpers";
import type { Body, Params } from "./crud";

export const publicApi = {
  contact: (body: Body) => apiCall("/public/contact", jsonInit("POST", body)),
  site: () => apiCall<{ maintenance: boolean; message?: string }>("/public/site"),
  resetPassword: (email: string) => apiCall("/auth/proxy/reset", jsonInit("POST", { email })),
  authAction: (body: { mode: string; oobCode: string; newPassword?: string }) =>
    apiCall<{ email: string; done: boolean }>("/auth/proxy/action", jsonInit("POST", body)),
  updateMe: (name: string) => apiCall<UserProfile>("/auth/me", jsonInit("PATCH", { name })),
};

export const activityApi = {
  list: (params?: Params) => apiCall<{ items: Body[]; next: string | null }>("/activity" + toQuery(params)),
  meta: () => apiCall<{ people: Body[]; stores: Body[] }>("/activity/meta"),
};

export const notificationsApi = {
  list: () => apiCall<{ items: Body[] }>("/notifications"),
  seen: (ids: string[]) => apiCall("/notifications/seen", jsonInit("POST", { ids })),
};

export const devMocksApi = {
  seed: () => apiCall<Record<string, number>>("/dev/mocks", { method: "POST" }),
  clear: () => apiCall<{ removed: number }>("/dev/mocks", { method: "DELETE" }),
};
