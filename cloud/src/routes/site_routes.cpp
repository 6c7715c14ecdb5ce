// Health probe and public site status.
#include "domain/site.h"
#include "routes/routes.h"
#include "service.h"

namespace zcloud {

void addSiteRoutes(Router& r) {
  r.add({.method = "GET",
         .pattern = "/api/health",
         .auth = AuthMode::Public,
         .serialised = false,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           return Reply{200, {{"ok", true}, {"service", "zuvarento-cloud"}, {"time", ctx.svc.clock().nowIso()}}};
         }});
  r.add({.method = "GET",
         .pattern = "/api/public/site",
         .auth = AuthMode::Public,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           const SiteStatus s = readSite(ctx.svc.db());
           return Reply{200, {{"maintenance", s.maintenance}, {"message", s.message}}};
         }});
}

}  // namespace zcloud
