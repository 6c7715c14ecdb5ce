/*
 * Turns one spec into five routes: list and create on the base path, then read, update and delete
 * on the same path with an id. Handlers take the kind from the spec and the caller's reach from
 * the request, and leave storage to the shared records module. Create and update run the spec's
 * own check before writing, and their stored answers pass through one common replay check.
 */
#include "routes/crud_routes.h"

#include "routes/routes.h"

#include "routes/modules.h"

namespace zcloud {

using nlohmann::json;

void addCrudRoutes(Router& r, const CrudSpec& spec) {
  const std::string item = spec.basePath + "/:id";
  // Gives the request's store for a scoped kind and an empty string otherwise. Only list and
  // create use it; the routes with an id rely on the reach.
  const auto scopeOf = [scoped = spec.storeScoped](const Ctx& ctx) { return scoped ? ctx.storeId : std::string(); };
  // A stored answer is held to the reach of a read: the store it names must still be reached.
  const auto replayItem = [](Ctx& ctx, Reply stored) -> Result<Reply> {
    // An answer without a store id yields an empty string and is returned as stored.
    const std::string store = stored.body.value(json::json_pointer("/item/storeId"), std::string());
    if (!store.empty() && !ctx.reach().reachesStore(store)) return ApiError::notFound();
    return stored;
  };

  r.add({.method = "GET",
         .pattern = spec.basePath,
         .auth = AuthMode::Tenant,
         .perms = spec.perms,
         .storeScoped = spec.storeScoped,
         .handler = [spec, scopeOf](Ctx& ctx) -> Result<Reply> {
           auto page = parsePage(ctx.query("page"), ctx.query("pageSize"));
           return Reply{200, ctx.mods.records.list(spec.kind, ctx.reach(), scopeOf(ctx), page)};
         }});
  r.add({.method = "POST",
         .pattern = spec.basePath,
         .auth = AuthMode::Tenant,
         .perms = spec.perms,
         .storeScoped = spec.storeScoped,
         .idempotent = true,
         .handler = [spec, scopeOf](Ctx& ctx) -> Result<Reply> {
           // The check is optional, and calling an empty std::function would throw.
           if (spec.validate)
             if (auto refusal = spec.validate(ctx.body)) return *refusal;
           auto c = ZUV_TRY(ctx.mods.records.create(spec.kind, ctx.reach(), scopeOf(ctx), ctx.body));
           return Reply{c.replayed ? 200 : 201, {{"item", c.item}}};
         },
         .replay = replayItem});
  r.add({.method = "GET",
         .pattern = item,
         .auth = AuthMode::Tenant,
         .perms = spec.perms,
         .storeScoped = spec.storeScoped,
         .handler = [spec](Ctx& ctx) -> Result<Reply> {
           auto found = ZUV_TRY(ctx.mods.records.get(spec.kind, ctx.reach(), ctx.params["id"]));
           return Reply{200, {{"item", found}}};
         }});
  r.add({.method = "PUT",
         .pattern = item,
         .auth = AuthMode::Tenant,
         .perms = spec.perms,
         .storeScoped = spec.storeScoped,
         .idempotent = true,
         .handler = [spec](Ctx& ctx) -> Result<Reply> {
           // Looked up before the body is checked, so a bad body sent for an absent record answers
           // not found, not a field refusal.
           if (!ctx.mods.records.get(spec.kind, ctx.reach(), ctx.params["id"])) return ApiError::notFound();
           if (spec.validate)
             if (auto refusal = spec.validate(ctx.body)) return *refusal;
           auto updated = ZUV_TRY(
               ctx.mods.records.update(spec.kind, ctx.reach(), ctx.params["id"], ctx.body, baseUpdatedAt(ctx)));
           return Reply{200, {{"item", updated}}};
         },
         .replay = replayItem});
  // No replay check here: the answer names no store.
  r.add({.method = "DELETE",
         .pattern = item,
         .auth = AuthMode::Tenant,
         .perms = spec.perms,
         .storeScoped = spec.storeScoped,
         .idempotent = true,
         .handler = [spec](Ctx& ctx) -> Result<Reply> {
           // A repeated delete (lost answer) finds nothing and still succeeds.
           ZUV_TRY(ctx.mods.records.remove(spec.kind, ctx.reach(), ctx.params["id"]));
           return Reply{200, {{"success", true}}};
         }});
}

}  // namespace zcloud
