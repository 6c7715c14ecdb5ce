import type { StationRegistration, Store, TeamOverview } from "../../session";
import { apiCall } from "../call";
import { jsonInit, keyHeader } from "../helpers";
import type { Body } from "./crud";

export const teamApi = {
  get: () => apiCall<TeamOverview>("/team"),
  stores: () => apiCall<{ stores: Store[] }>("/team/stores"),
  createStore: (body: Body) => apiCall("/team/stores", jsonInit("POST", body)),
  updateStore: (id: string, body: Body) => apiCall(`/team/stores/${id}`, jsonInit("PUT", body)),
  createPosto: (body: { storeId: string; name: string }, key?: string) =>
    apiCall<StationRegistration>("/team/postos", jsonInit("POST", body, keyHeader(key))),
  registerPosto: (id: string) => apiCall<StationRegistration>(`/team/postos/${id}/register`, { method: "POST" }),
  updatePosto: (id: string, body: Body) => apiCall(`/team/postos/${id}`, jsonInit("PATCH", body)),
  createMember: (body: Body, key?: string) => apiCall("/team/members", jsonInit("POST", body, keyHeader(key))),
  updateMember: (id: string, body: Body) => apiCall(`/team/members/${id}`, jsonInit("PUT", body)),
  setPin: (id: string, pin: string) => apiCall(`/team/members/${id}/pin`, jsonInit("POST", { pin })),
  setPassword: (id: string, password: string | null) =>
    apiCall(`/team/members/${id}/password`, jsonInit("POST", { password })),
  removeMember: (id: string) => apiCall(`/team/members/${id}`, { method: "DELETE" }),
};
