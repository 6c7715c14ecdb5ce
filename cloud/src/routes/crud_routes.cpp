#include "routes/crud_routes.h"

#include "routes/routes.h"

#include "service.h"

namespace zcloud {

using nlohmann::json;

enum class Found { Absent, Hidden, Ok };

// A record of a store the caller may not use is answered as absent (404), not as forbidden, so
// ids of other stores cannot be probed.
static Found found(const CrudSpec& spec, Ctx& ctx) {
  auto record = ctx.svc.records().get(spec.kind, ctx.tenantId(), ctx.params["id"]);
  if (!record) return Found::Absent;
  if (!spec.storeScoped) return Found::Ok;
  auto it = record->find("storeId");
  if (it != record->end() && it->is_string() && !ctx.reach().reachesStore(it->get<std::string>())) return Found::Hidden;
  return Found::Ok;
}

// A record answered again (a replayed create) is held to the store check of a read.
static bool mayRead(const CrudSpec& spec, const Ctx& ctx, const json& item) {
  if (!spec.storeScoped || !item.is_object()) return true;
  auto it = item.find("storeId");
  return it == item.end() || !it->is_string() || ctx.reach().reachesStore(it->get<std::string>());
}

void addCrudRoutes(Router& r, const CrudSpec& spec) {
  const std::string item = spec.basePath + "/:id";
  const auto scopeOf = [scoped = spec.storeScoped](const Ctx& ctx) { return scoped ? ctx.storeId : std::string(); };
  const auto replayItem = [spec](Ctx& ctx, Reply stored) -> Result<Reply> {
    if (!mayRead(spec, ctx, stored.body.value("item", json::object()))) return ApiError::notFound();
    return stored;
  };

  r.add({.method = "GET",
         .pattern = spec.basePath,
         .auth = AuthMode::Tenant,
         .perms = spec.perms,
         .storeScoped = spec.storeScoped,
         .handler = [spec, scopeOf](Ctx& ctx) -> Result<Reply> {
           auto page = parsePage(ctx.query("page"), ctx.query("pageSize"));
           return Reply{200, ctx.svc.records().list(spec.kind, ctx.tenantId(), scopeOf(ctx), page)};
         }});
  r.add({.method = "POST",
         .pattern = spec.basePath,
         .auth = AuthMode::Tenant,
         .perms = spec.perms,
         .storeScoped = spec.storeScoped,
         .idempotent = true,
         .handler = [spec, scopeOf](Ctx& ctx) -> Result<Reply> {
           if (spec.validate)
             if (auto refusal = spec.validate(ctx.body)) return *refusal;
           auto c = ctx.svc.records().create(spec.kind, ctx.tenantId(), scopeOf(ctx), ctx.body);
           if (!c) return c.error();
           if (c->replayed && !mayRead(spec, ctx, c->item)) return ApiError::notFound();
           return Reply{c->replayed ? 200 : 201, {{"item", c->item}}};
         },
         .replay = replayItem});
  r.add({.method = "GET",
         .pattern = item,
         .auth = AuthMode::Tenant,
         .perms = spec.perms,
         .storeScoped = spec.storeScoped,
         .handler = [spec](Ctx& ctx) -> Result<Reply> {
           if (found(spec, ctx) == Found::Hidden) return ApiError::notFound();
           auto found = ctx.svc.records().get(spec.kind, ctx.tenantId(), ctx.params["id"]);
           if (!found) return found.error();
           return Reply{200, {{"item", *found}}};
         }});
  r.add({.method = "PUT",
         .pattern = item,
         .auth = AuthMode::Tenant,
         .perms = spec.perms,
         .storeScoped = spec.storeScoped,
         .idempotent = true,
         .handler = [spec](Ctx& ctx) -> Result<Reply> {
           if (found(spec, ctx) == Found::Hidden) return ApiError::notFound();
           if (spec.validate)
             if (auto refusal = spec.validate(ctx.body)) return *refusal;
           auto updated = ctx.svc.records().update(spec.kind, ctx.tenantId(), ctx.params["id"], ctx.body,
                                                   baseUpdatedAt(ctx));
           if (!updated) return updated.error();
           return Reply{200, {{"item", *updated}}};
         },
         .replay = replayItem});
  r.add({.method = "DELETE",
         .pattern = item,
         .auth = AuthMode::Tenant,
         .perms = spec.perms,
         .storeScoped = spec.storeScoped,
         .idempotent = true,
         .handler = [spec](Ctx& ctx) -> Result<Reply> {
           // A repeated delete (lost answer) finds nothing and still succeeds.
           const Found where = found(spec, ctx);
           if (where == Found::Hidden) return ApiError::notFound();
           if (where == Found::Absent) return Reply{200, {{"success", true}}};
           ctx.svc.records().remove(spec.kind, ctx.tenantId(), ctx.params["id"]);
           return Reply{200, {{"success", true}}};
         }});
}

}  // namespace zcloud
