import { apiCall } from "../call";
import type { AnswerOf, RequestOf } from "../contract";
import { jsonInit, keyHeader } from "../helpers";

export const teamApi = {
  get: () => apiCall<AnswerOf<"/team", "get">>("/team"),
  stores: () => apiCall<AnswerOf<"/team/stores", "get">>("/team/stores"),
  createStore: (body: RequestOf<"/team/stores", "post">) =>
    apiCall<AnswerOf<"/team/stores", "post", 201>>("/team/stores", jsonInit("POST", body)),
  updateStore: (id: string, body: RequestOf<"/team/stores/{id}", "put">) =>
    apiCall<AnswerOf<"/team/stores/{id}", "put">>(`/team/stores/${id}`, jsonInit("PUT", body)),
  createPosto: (body: RequestOf<"/team/postos", "post">, key?: string) =>
    apiCall<AnswerOf<"/team/postos", "post", 201>>("/team/postos", jsonInit("POST", body, keyHeader(key))),
  registerPosto: (id: string) =>
    apiCall<AnswerOf<"/team/postos/{id}/register", "post">>(`/team/postos/${id}/register`, { method: "POST" }),
  updatePosto: (id: string, body: RequestOf<"/team/postos/{id}", "patch">) =>
    apiCall<AnswerOf<"/team/postos/{id}", "patch">>(`/team/postos/${id}`, jsonInit("PATCH", body)),
  createMember: (body: RequestOf<"/team/members", "post">, key?: string) =>
    apiCall<AnswerOf<"/team/members", "post", 201>>("/team/members", jsonInit("POST", body, keyHeader(key))),
  updateMember: (id: string, body: RequestOf<"/team/members/{id}", "put">) =>
    apiCall<AnswerOf<"/team/members/{id}", "put">>(`/team/members/${id}`, jsonInit("PUT", body)),
  setPin: (id: string, pin: string) =>
    apiCall<AnswerOf<"/team/members/{id}/pin", "post">>(`/team/members/${id}/pin`, jsonInit("POST", { pin })),
  setPassword: (id: string, password: string | null) =>
    apiCall<AnswerOf<"/team/members/{id}/password", "post">>(`/team/members/${id}/password`, jsonInit("POST", { password })),
  removeMember: (id: string) => apiCall<AnswerOf<"/team/members/{id}", "delete">>(`/team/members/${id}`, { method: "DELETE" }),
};
