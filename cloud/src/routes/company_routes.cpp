// The caller's company and its stores.
#include "routes/routes.h"
#include "service.h"

namespace zcloud {

using nlohmann::json;

void addCompanyRoutes(Router& r) {
  r.add(
      {.method = "GET", .pattern = "/api/tenant", .auth = AuthMode::Session, .handler = [](Ctx& ctx) -> Result<Reply> {
         const std::string& id = ctx.tenantId();
         std::optional<json> t = id.empty() ? std::nullopt : ctx.svc.tenants().tenantJson(id);
         return Reply{200, {{"tenant", t ? *t : json(nullptr)}}};
       }});

  r.add({.method = "GET",
         .pattern = "/api/team/stores",
         .auth = AuthMode::Tenant,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           json all = ctx.svc.tenants().stores(ctx.tenantId());
           json mine = json::array();
           for (auto& s : all)
             if (ctx.me().access.mayUseStore(s["id"].get<std::string>())) mine.push_back(std::move(s));
           return Reply{200, {{"stores", mine}}};
         }});
}

}  // namespace zcloud
