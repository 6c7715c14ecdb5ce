// Test controls (registered only with --test-mode) and a small store-scoped resource, "things",
// that exercises the shared record machinery the business endpoints use.
#include "domain/site.h"
#include "routes/crud_routes.h"
#include "routes/routes.h"
#include "service.h"

namespace zcloud {

using nlohmann::json;

static const RecordKind kThing{"test-thing", "th"};

static Result<Reply> createTestUser(Ctx& ctx) {
  const json& b = ctx.body;
  auto email = textMember(b, "email");
  auto password = textMember(b, "password");
  if (!email || !password || password->size() < 8)
    return ApiError::badRequest("email e password (8 caracteres ou mais) são obrigatórios.");
  Service& svc = ctx.svc;
  auto user = svc.accounts().createUser(*email, *password, textMember(b, "name").value_or(""),
                                        b.value("verified", true) == true);
  if (!user) return user.error();
  const std::string uid = user->uid;
  const bool owner = b.value("owner", true) == true;

  std::string tenantId = textMember(b, "tenantId").value_or("");
  if (!tenantId.empty() && !svc.tenants().tenantJson(tenantId)) return ApiError::notFound("Empresa desconhecida.");
  if (tenantId.empty() && b.contains("tenant") && b["tenant"].is_object()) {
    const json& t = b["tenant"];
    CompanyInfo info = CompanyInfo::fromJson(t.value("company", json::object()));
    if (info.name.empty()) info.name = t.value("name", "Empresa de teste");
    tenantId = svc.tenants().createTenant(owner ? uid : "", t.value("nif", "5000000000"),
                                          t.value("taxpayerType", "colectiva"), info);
    if (t.contains("stores") && t["stores"].is_array())
      for (const auto& s : t["stores"])
        if (s.is_string()) svc.tenants().createStore(tenantId, s.get<std::string>(), false);
  }
  json out{{"uid", uid}, {"email", user->email}, {"tenantId", tenantId}};
  if (!tenantId.empty()) {
    if (owner && svc.tenants().isOwner(tenantId, uid)) {
      svc.accounts().setTenant(uid, tenantId);
    } else {
      std::vector<std::string> perms;
      if (b.contains("permissions") && b["permissions"].is_array())
        for (const auto& p : b["permissions"])
          if (p.is_string() && isPermission(p.get<std::string>())) perms.push_back(p.get<std::string>());
      std::optional<std::vector<std::string>> storeIds;
      if (b.contains("storeIds") && b["storeIds"].is_array()) {
        storeIds.emplace();
        for (const auto& s : b["storeIds"])
          if (s.is_string()) storeIds->push_back(s.get<std::string>());
      }
      svc.accounts().setTenant(uid, tenantId);
      out["memberId"] = svc.tenants().createMember(tenantId, uid, user->name, perms, storeIds);
    }
    out["stores"] = svc.tenants().stores(tenantId);
  }
  return Reply{201, out};
}

static void addThings(Router& r) {
  addCrudRoutes(r, {"/api/test/things", kThing, {"catalog"}, true, [](const json& body) -> std::optional<ApiError> {
                      auto name = textMember(body, "name");
                      if (!name || name->empty()) return ApiError::badRequest("Indique o nome.", "INVALID_NAME");
                      return std::nullopt;
                    }});
}

void addTestRoutes(Router& r) {
  r.add({.method = "GET",
         .pattern = "/api/test/mailbox",
         .auth = AuthMode::Public,
         .serialised = false,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           return Reply{200, {{"messages", ctx.svc.mailbox().messagesFor(ctx.query("email"))}}};
         }});
  r.add({.method = "POST",
         .pattern = "/api/test/clock",
         .auth = AuthMode::Public,
         .serialised = false,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto it = ctx.body.find("advanceSeconds");
           if (it == ctx.body.end() || !it->is_number_integer() || it->get<int64_t>() < 0)
             return ApiError::badRequest("advanceSeconds tem de ser um inteiro não negativo.");
           ctx.svc.clock().advanceSeconds(it->get<int64_t>());
           return Reply{200, {{"now", ctx.svc.clock().nowIso()}}};
         }});
  r.add({.method = "POST",
         .pattern = "/api/test/faults",
         .auth = AuthMode::Public,
         .serialised = false,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto f = parseFault(ctx.body);
           if (!f) return f.error();
           ctx.svc.faults().add(*f);
           return Reply{200, {{"success", true}}};
         }});
  r.add({.method = "DELETE",
         .pattern = "/api/test/faults",
         .auth = AuthMode::Public,
         .serialised = false,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           ctx.svc.faults().clear();
           return Reply{200, {{"success", true}}};
         }});
  r.add({.method = "POST",
         .pattern = "/api/test/site",
         .auth = AuthMode::Public,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto it = ctx.body.find("maintenance");
           if (it == ctx.body.end() || !it->is_boolean())
             return ApiError::badRequest("maintenance tem de ser true ou false.");
           writeSite(ctx.svc.db(), {it->get<bool>(), textMember(ctx.body, "message").value_or("")});
           return Reply{200, {{"success", true}}};
         }});
  r.add({.method = "POST",
         .pattern = "/api/test/reset",
         .auth = AuthMode::Public,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           ctx.svc.reset();
           return Reply{200, {{"success", true}}};
         }});
  r.add({.method = "POST", .pattern = "/api/test/users", .auth = AuthMode::Public, .handler = createTestUser});
  addThings(r);
}

}  // namespace zcloud
