// Health probe and public site status.
#include "domain/site.h"
#include "routes/routes.h"
#include "routes/modules.h"

namespace zcloud {

using nlohmann::json;

void addSiteRoutes(Router& r) {
  r.add({.method = "GET",
         .pattern = "/api/health",
         .auth = AuthMode::Public,
         .serialised = false,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // Answers without the database lock and without a connection of the pool, except for
           // the write probe (at most every two seconds).
           const auto h = ctx.mods.storageHealth();
           json body{{"ok", h.writable},
                     {"service", "zuvarento-cloud"},
                     {"time", ctx.mods.clock.nowIso()},
                     {"database",
                      {{"writable", h.writable},
                       {"log", {{"bytes", h.logBytes}, {"written", h.logWritten}, {"growing", h.logGrowing}}}}}};
           // The service still answers, but its disk fills: the operator is told here.
           if (h.logGrowing)
             body["warning"] =
                 "O registo de escrita da base de dados não pára de crescer: uma leitura longa ou um checkpoint que "
                 "falha impede que volte à base.";
           if (h.writable) return Reply{200, body};
           // Not writable: the error body of that refusal, with the same fields as a healthy answer.
           const ErrorSpec* spec = ErrorCode::find(h.code);
           body["success"] = false;
           body["code"] = h.code;
           body["error"] = spec ? std::string(spec->text) : "Serviço indisponível.";
           return Reply{spec ? spec->status : 503, body};
         }});
  r.add({.method = "GET",
         .pattern = "/api/public/site",
         .auth = AuthMode::Public,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           const SiteStatus s = ctx.mods.site.read();
           return Reply{200, {{"maintenance", s.maintenance}, {"message", s.message}}};
         }});
}

}  // namespace zcloud
