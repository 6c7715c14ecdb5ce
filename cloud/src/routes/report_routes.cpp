// What the owner and the accountant read: the accounting summary and its VAT regime, the
// dashboard's month, the sales and article reports, the activity log and the notices.
#include "core/fields.h"
#include "routes/routes.h"
#include "routes/modules.h"

namespace zcloud {

using nlohmann::json;

// A store filter names one of the caller's stores.
static std::optional<ApiError> storeRefused(const Ctx& ctx, const std::string& storeId) {
  // An empty id means no store filter and passes; what the caller sees is then limited by the
  // reach given to the module. The result holds the refusal, so nullopt means go on.
  if (storeId.empty() || ctx.reach().reachesStore(storeId)) return std::nullopt;
  return ApiError::forbidden("Não tem acesso a esta loja.", "STORE_FORBIDDEN");
}

void addReportRoutes(Router& r) {
  r.add({.method = "GET",
         .pattern = "/api/accounting/summary",
         .auth = AuthMode::Tenant,
         .perms = {"accounting"},
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // The period and its reference are judged by summary, whose error becomes the answer.
           auto s = ZUV_TRY(ctx.mods.accounting.summary(ctx.reach(), ctx.query("period"), ctx.query("ref")));
           return Reply{200, s};
         }});
  r.add({.method = "PATCH",
         .pattern = "/api/accounting/settings",
         .auth = AuthMode::Tenant,
         .perms = {"accounting"},
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto s = ZUV_TRY(ctx.mods.accounting.setRegime(ctx.reach(), ctx.body));
           return Reply{200, s};
         },
         .activity = logs("settings", "accounting.settings", "Mudou o regime de IVA", nullptr)});
  r.add({.method = "GET",
         .pattern = "/api/documents/summary",
         .auth = AuthMode::Tenant,
         .perms = {"reports"},
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // Starts as an array so that a company without documents answers [] and not null. Up to
           // eight recent documents are moved in, and dashboard takes the finished list because
           // Accounting is not the module that reads them here.
           json latest = json::array();
           for (auto& d : ctx.mods.documents.recent(ctx.reach(), 8)) latest.push_back(std::move(d));
           return Reply{200, ctx.mods.accounting.dashboard(ctx.reach(), std::move(latest))};
         }});
  r.add({.method = "GET",
         .pattern = "/api/reports/sales",
         .auth = AuthMode::Tenant,
         .perms = {"reports"},
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // The query's parameters become one JSON object, which readReportFilters checks as a
           // whole. Its error comes before the store check, because the store's id is only known
           // once the filters are read.
           auto f = ZUV_TRY(readReportFilters(queryObject(ctx.req.params)));
           if (auto refused = storeRefused(ctx, f.storeId)) return *refused;
           return Reply{200, ctx.mods.reports.sales(ctx.reach(), f)};
         }});
  r.add({.method = "GET",
         .pattern = "/api/reports/product/:id",
         .auth = AuthMode::Tenant,
         .perms = {"reports"},
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto f = ZUV_TRY(readReportFilters(queryObject(ctx.req.params)));
           if (auto refused = storeRefused(ctx, f.storeId)) return *refused;
           // Unlike the sales report, this one names a single article and can fail, so its result
           // is unwrapped before the answer is built.
           auto p = ZUV_TRY(ctx.mods.reports.product(ctx.reach(), ctx.params["id"], f));
           return Reply{200, p};
         }});
  r.add({.method = "GET",
         .pattern = "/api/activity",
         .auth = AuthMode::Tenant,
         .perms = {"activity"},
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // The store is taken straight from the query, since list reads the remaining filters
           // itself. The refusal must come first, or the log would be searched for a store the
           // caller may not use.
           if (auto refused = storeRefused(ctx, ctx.query("storeId"))) return *refused;
           auto a = ZUV_TRY(ctx.mods.activity.list(ctx.reach(), queryObject(ctx.req.params)));
           return Reply{200, a};
         }});
  r.add({.method = "GET",
         .pattern = "/api/activity/meta",
         .auth = AuthMode::Tenant,
         .perms = {"activity"},
         .handler = [](Ctx& ctx) -> Result<Reply> {
           return Reply{200, ctx.mods.activity.meta(ctx.reach())};
         }});
  // No permission is listed: the notices are picked by the caller's own uid together with the
  // reach.
  r.add({.method = "GET",
         .pattern = "/api/notifications",
         .auth = AuthMode::Tenant,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           return Reply{200, ctx.mods.notifications.list(ctx.reach(), ctx.me().user.uid)};
         }});
  r.add({.method = "POST",
         .pattern = "/api/notifications/seen",
         .auth = AuthMode::Tenant,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // The uid is the session's, never the body's, so a request cannot mark notices as seen
           // for another user.
           auto s = ZUV_TRY(ctx.mods.notifications.seen(ctx.reach(), ctx.me().user.uid, ctx.body));
           return Reply{200, s};
         }});
}

}  // namespace zcloud
