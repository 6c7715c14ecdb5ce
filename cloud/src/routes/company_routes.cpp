// The caller's company and its stores: reading it, changing its data (with the checks of the
// company form), the e-invoicing state, which tells whether a key is stored, never the key, and
// the backups, whose download address is handed to the owner alone and expires soon.
#include "core/fields.h"
#include "domain/backups.h"
#include "domain/company_details.h"
#include "routes/routes.h"
#include "routes/modules.h"

namespace zcloud {

using nlohmann::json;

static bool mayDownloadBackups(Ctx& ctx) { return !ctx.me().member && ctx.me().access.owner; }

// The backup with its download address when the caller is the owner; nobody else gets one.
static json withLink(Ctx& ctx, json backup) {
  if (!mayDownloadBackups(ctx)) {
    backup["url"] = "";
    return backup;
  }
  const std::string id = backup["id"];
  backup["url"] = ctx.mods.siteOrigin() + "/api/public/backups/" + id + "?" +
                  backupLinkQuery(ctx.tenantId(), id, ctx.mods.clock.nowMs() + kBackupLinkSeconds * 1000);
  return backup;
}

static void addBackupRoutes(Router& r) {
  r.add({.method = "GET",
         .pattern = "/api/tenant/backups",
         .auth = AuthMode::Tenant,
         .perms = {"company"},
         .handler = [](Ctx& ctx) -> Result<Reply> {
           json out = json::array();
           for (auto& b : ctx.mods.backups.list(ctx.reach())) out.push_back(withLink(ctx, std::move(b)));
           return Reply{200, {{"backups", out}, {"failure", ctx.mods.backups.failure(ctx.reach())}}};
         }});

  // The ZIP is written from a read snapshot before the request's transaction, which only lists it
  // (and binds the key), so nobody waits for the copy.
  r.add({.method = "POST",
         .pattern = "/api/tenant/backups",
         .auth = AuthMode::Tenant,
         .perms = {"company"},
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           const auto* built = std::any_cast<BuiltBackup>(&ctx.prepared);
           if (!built) return ApiError();
           return Reply{201, {{"backup", withLink(ctx, ctx.mods.backups.record(*built))}}};
         },
         .prepare = [](Ctx& ctx) -> std::optional<ApiError> {
           // A copy is made for whoever can download it: the owner alone.
           if (!mayDownloadBackups(ctx))
             return ApiError::forbidden("Só o dono da empresa faz e descarrega as cópias de segurança.", "OWNER_ONLY");
           auto built = ZUV_TRY(ctx.mods.backups.build(ctx.reach(), "manual", personName(ctx.me())));
           ctx.prepared = std::move(built);
           return std::nullopt;
         },
         // The signed address is a short-lived credential: a replay signs a new one.
         .keep =
             [](const json& body) {
               json kept = body;
               if (kept.contains("backup")) kept["backup"].erase("url");
               return kept;
             },
         .replay = [](Ctx& ctx, Reply stored) -> Result<Reply> {
           stored.body["backup"] = withLink(ctx, stored.body.value("backup", json::object()));
           return stored;
         },
         .activity = logs("settings", "company.backup", "Fez uma cópia de segurança", nullptr)});

  r.add({.method = "GET",
         .pattern = "/api/public/backups/:id",
         .auth = AuthMode::Public,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           const std::string tenantId = ctx.query("t");
           const std::string id = ctx.params["id"];
           const ApiError refused = ApiError::forbidden(
               "Este endereço da cópia expirou. Abra de novo a lista de cópias.");
           if (!backupLinkValid(tenantId, id, ctx.query("e"), ctx.query("s"), ctx.mods.clock.nowMs())) return refused;
           auto file = ctx.mods.backups.file(tenantId, id);
           if (!file) return ApiError::notFound("Cópia não encontrada.");
           Reply out;
           out.rawType = "application/zip";
           out.rawFile = file->path;
           out.disposition = attachmentDisposition(file->fileName);
           return out;
         }});
}

void addCompanyRoutes(Router& r) {
  addBackupRoutes(r);
  r.add(
      {.method = "GET", .pattern = "/api/tenant", .auth = AuthMode::Session, .handler = [](Ctx& ctx) -> Result<Reply> {
         std::optional<json> t = ctx.mods.tenants.tenantJson(ctx.reach());
         return Reply{200, {{"tenant", t ? *t : json(nullptr)}}};
       }});

  r.add({.method = "PATCH",
         .pattern = "/api/tenant",
         .auth = AuthMode::Tenant,
         .perms = {"company"},
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto company = ZUV_TRY(Fields(ctx.body).object("company"));
           if (!ctx.body.contains("company"))
             return ApiError::badRequest("Indique os dados da empresa.", "MISSING_FIELDS");
           auto info = ZUV_TRY(checkedCompany(company));
           auto t = ZUV_TRY(ctx.mods.tenants.setCompany(ctx.reach(), info));
           return Reply{200, {{"tenant", t}}};
         },
         .activity = logs("settings", "company.update", "Alterou os dados da empresa", nullptr)});

  r.add({.method = "GET",
         .pattern = "/api/tenant/fe-status",
         .auth = AuthMode::Tenant,
         .perms = {"company"},
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto t = ctx.mods.tenants.tenantJson(ctx.reach());
           if (!t) return ApiError::notFound("Empresa não encontrada.");
           const bool configured = (*t)["fe"]["configured"].get<bool>();
           const std::string mode = (*t)["feMode"].get<std::string>() == "interno" ? "interno" : "agt";
           return Reply{200,
                        {{"status",
                          {{"chaveConfigurada", configured},
                           {"modo", mode},
                           {"envioAgt", configured && mode == "agt"},
                           {"chaveActualizadaA", (*t)["fe"]["updatedAt"]}}}}};
         }});

  r.add({.method = "GET",
         .pattern = "/api/team/stores",
         .auth = AuthMode::Tenant,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           return Reply{200, {{"stores", ctx.mods.tenants.stores(ctx.reach())}}};
         }});
}

}  // namespace zcloud
