// Stock counts and transfers: read by whoever reads the stock, saved, applied and transferred
// with the permission stock, both within the warehouses the caller reaches.
#include "domain/stock_batches.h"
#include "routes/routes.h"
#include "routes/modules.h"

namespace zcloud {

using nlohmann::json;

// Binds the HTTP routes for stock counts and stock transfers to two modules, stockCounts and
// stockTransfers, which get the caller's reach on each call. Handlers pass the path id, the page
// and the body on unexamined, so a refusal comes from the module and ZUV_TRY returns it as the
// answer. Writes wrap their record under "count" or "transfer", and the replay functions later
// find the record's id in the stored answer through that same key. A count is created, altered by
// PUT and then applied by a call of its own, while a transfer has no later step here.
static const std::vector<std::string> kBatchReaders{"stock", "reports"};

// Create and apply record this name; update of a count passes no actor.
static BatchActor actorOf(Ctx& ctx) { return {personName(ctx.me())}; }

// A replay answers the stored count or transfer only while the caller still reaches each of its
// warehouses, as a write of it would ask.
static Result<Reply> replayCount(Ctx& ctx, Reply stored) {
  // Only the failure of forWrite matters here, its value is dropped. An answer without /count/id
  // gives an empty id to the lookup.
  ZUV_TRY(
      ctx.mods.stockCounts.forWrite(ctx.reach(), stored.body.value(json::json_pointer("/count/id"), std::string())));
  return stored;
}
// The pointer must match the key that the transfer's create handler writes, "/transfer/id";
// renaming one without the other breaks the check.
static Result<Reply> replayTransfer(Ctx& ctx, Reply stored) {
  ZUV_TRY(ctx.mods.stockTransfers.forWrite(ctx.reach(),
                                           stored.body.value(json::json_pointer("/transfer/id"), std::string())));
  return stored;
}

void addStockBatchRoutes(Router& r) {
  r.add(
      {.method = "GET",
       .pattern = "/api/stock/counts",
       .auth = AuthMode::Tenant,
       .perms = kBatchReaders,
       .handler = [](Ctx& ctx) -> Result<Reply> {
         return Reply{200, ctx.mods.stockCounts.list(ctx.reach(), parsePage(ctx.query("page"), ctx.query("pageSize")))};
       }});
  r.add({.method = "POST",
         .pattern = "/api/stock/counts",
         .auth = AuthMode::Tenant,
         .perms = {"stock"},
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto c = ZUV_TRY(ctx.mods.stockCounts.create(ctx.reach(), ctx.body, actorOf(ctx)));
           // The module can itself report that this count was already there: `replayed` then gives
           // 200 instead of 201, with the stored item in the same shape.
           return Reply{c.replayed ? 200 : 201, {{"count", c.item}}};
         },
         .replay = replayCount,
         .activity = logs("stock", "count.create", "Começou uma contagem de stock", nullptr)});
  r.add({.method = "GET",
         .pattern = "/api/stock/counts/:id",
         .auth = AuthMode::Tenant,
         .perms = kBatchReaders,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto c = ZUV_TRY(ctx.mods.stockCounts.get(ctx.reach(), ctx.params["id"]));
           // Unlike the writes, a read answers the module's JSON as it is, with no "count" key
           // added here.
           return Reply{200, c};
         }});
  r.add({.method = "PUT",
         .pattern = "/api/stock/counts/:id",
         .auth = AuthMode::Tenant,
         .perms = {"stock"},
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto c = ZUV_TRY(ctx.mods.stockCounts.update(ctx.reach(), ctx.params["id"], ctx.body));
           return Reply{200, {{"count", c}}};
         },
         .replay = replayCount,
         .activity = logs("stock", "count.update", "Alterou uma contagem de stock", nullptr)});
  r.add({.method = "POST",
         .pattern = "/api/stock/counts/:id/apply",
         .auth = AuthMode::Tenant,
         .perms = {"stock"},
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // Takes no body: what is applied is the count as saved, so changes must go through PUT
           // first.
           auto c = ZUV_TRY(ctx.mods.stockCounts.apply(ctx.reach(), ctx.params["id"], actorOf(ctx)));
           return Reply{200, {{"count", c}}};
         },
         .replay = replayCount,
         .activity = logs("stock", "count.apply", "Aplicou uma contagem de stock", nullptr)});
  r.add({.method = "GET",
         .pattern = "/api/stock/transfers",
         .auth = AuthMode::Tenant,
         .perms = kBatchReaders,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           return Reply{200,
                        ctx.mods.stockTransfers.list(ctx.reach(), parsePage(ctx.query("page"), ctx.query("pageSize")))};
         }});
  r.add({.method = "POST",
         .pattern = "/api/stock/transfers",
         .auth = AuthMode::Tenant,
         .perms = {"stock"},
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto t = ZUV_TRY(ctx.mods.stockTransfers.create(ctx.reach(), ctx.body, actorOf(ctx)));
           // As for counts: 201 for a new transfer, 200 for one the module already had.
           return Reply{t.replayed ? 200 : 201, {{"transfer", t.item}}};
         },
         .replay = replayTransfer,
         .activity = logs("stock", "transfer.create", "Transferiu stock para", "toName")});
  r.add({.method = "GET",
         .pattern = "/api/stock/transfers/:id",
         .auth = AuthMode::Tenant,
         .perms = kBatchReaders,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto t = ZUV_TRY(ctx.mods.stockTransfers.get(ctx.reach(), ctx.params["id"]));
           return Reply{200, t};
         }});
}

}  // namespace zcloud
