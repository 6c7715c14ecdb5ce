import { apiCall } from "../call";
import type { AnswerOf, RequestOf } from "../contract";
import { jsonInit, keyHeader } from "../helpers";

export type CreateTenantBody = RequestOf<"/tenant", "post">;

export const tenantApi = {
  get: () => apiCall<AnswerOf<"/tenant", "get">>("/tenant"),
  create: (body: CreateTenantBody) => apiCall<AnswerOf<"/tenant", "post", 201>>("/tenant", jsonInit("POST", body)),
  update: (company: RequestOf<"/tenant", "patch">["company"]) =>
    apiCall<AnswerOf<"/tenant", "patch">>("/tenant", jsonInit("PATCH", { company })),
  uploadLogo: (file: Blob) => {
    const form = new FormData();
    form.append("file", file);
    return apiCall<AnswerOf<"/tenant/logo", "post">>("/tenant/logo", { method: "POST", body: form });
  },
  removeLogo: () => apiCall<AnswerOf<"/tenant/logo", "delete">>("/tenant/logo", { method: "DELETE" }),
  setFeKey: (privateKey: string) =>
    apiCall<AnswerOf<"/tenant/fe-key", "post">>("/tenant/fe-key", jsonInit("POST", { privateKey })),
  removeFeKey: () => apiCall<AnswerOf<"/tenant/fe-key", "delete">>("/tenant/fe-key", { method: "DELETE" }),
  feStatus: () => apiCall<AnswerOf<"/tenant/fe-status", "get">>("/tenant/fe-status"),
  setFeMode: (mode: RequestOf<"/tenant/fe-mode", "patch">["mode"]) =>
    apiCall<AnswerOf<"/tenant/fe-mode", "patch">>("/tenant/fe-mode", jsonInit("PATCH", { mode })),
  backups: () => apiCall<AnswerOf<"/tenant/backups", "get">>("/tenant/backups"),
  createBackup: (key?: string) =>
    apiCall<AnswerOf<"/tenant/backups", "post", 201>>("/tenant/backups", jsonInit("POST", undefined, keyHeader(key))),
};
