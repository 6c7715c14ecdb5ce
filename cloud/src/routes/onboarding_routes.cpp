// Onboarding of a company: its creation with the main store, the logo, the tax-authority key
// (sealed at rest, never answered) and the invoicing mode.
#include <sodium.h>

#include <cctype>

#include "domain/credentials.h"
#include "routes/routes.h"
#include "service.h"

namespace zcloud {

using nlohmann::json;

static constexpr size_t kLogoMaxBytes = 5 * 1024 * 1024;

static bool validNif(const std::string& nif) {
  if (nif.empty() || nif.size() > 20) return false;
  for (unsigned char c : nif)
    if (!std::isalnum(c)) return false;
  return true;
}

static std::string base64(const std::string& bin) {
  std::string out(sodium_base64_encoded_len(bin.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bin.data()), bin.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

static std::string unbase64(const std::string& text) {
  std::string bin(text.size(), '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bin.data()), bin.size(), text.data(), text.size(), nullptr,
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return "";
  bin.resize(len);
  return bin;
}

static Result<Reply> ownerOnly(Ctx& ctx) {
  if (ctx.me().member) return ApiError::forbidden("Só o dono da empresa pode alterar estes dados.");
  return Reply{};
}

static void touchTenant(Ctx& ctx, const char* assignments, const std::string& value) {
  // assignments come from the fixed callers below, never from a request.
  Stmt up(ctx.svc.db(), std::string("UPDATE tenants SET ") + assignments + ", updated_at = ? WHERE id = ?");
  up.bindAll(value, ctx.svc.clock().nowIso(), ctx.tenantId()).run();
}

void addOnboardingRoutes(Router& r) {
  r.add({.method = "POST",
         .pattern = "/api/tenant",
         .auth = AuthMode::Session,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           if (ctx.me().member) return ApiError::forbidden("Esta conta já pertence a uma empresa.");
           // A repeated creation (a lost answer, a second tab) answers the company made the first time.
           if (!ctx.tenantId().empty())
             return Reply{200, {{"tenant", ctx.svc.tenants().tenantJson(ctx.tenantId()).value_or(json(nullptr))}}};
           const std::string nif = textMember(ctx.body, "nif").value_or("");
           if (!validNif(nif)) return ApiError::badRequest("Indique o NIF da empresa.", "INVALID_NIF");
           std::string type = textMember(ctx.body, "taxpayerType").value_or("colectiva");
           if (type.empty() || type.size() > 40) return ApiError::badRequest("Tipo de contribuinte inválido.");
           const json company = ctx.body.value("company", json::object());
           if (!company.is_object()) return ApiError::badRequest("Indique os dados da empresa.");
           CompanyInfo info = CompanyInfo::fromJson(company);
           if (info.name.empty() || info.name.size() > 200)
             return ApiError::badRequest("Indique o nome da empresa.", "INVALID_NAME");
           const std::string id = ctx.svc.tenants().createTenant(ctx.me().user.uid, nif, type, info);
           ctx.svc.accounts().setTenant(ctx.me().user.uid, id);
           return Reply{201, {{"tenant", *ctx.svc.tenants().tenantJson(id)}}};
         }});

  r.add({.method = "POST",
         .pattern = "/api/tenant/logo",
         .auth = AuthMode::Tenant,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           if (auto o = ownerOnly(ctx); !o) return o.error();
           std::string type, bytes;
           if (ctx.req.is_multipart_form_data()) {
             if (!ctx.req.has_file("file")) return ApiError::badRequest("Escolha uma imagem.", "MISSING_FILE");
             auto f = ctx.req.get_file_value("file");
             type = f.content_type;
             bytes = f.content;
           } else {
             type = ctx.header("Content-Type");
             bytes = ctx.req.body;
           }
           type = type.substr(0, type.find(';'));
           if (type != "image/jpeg" && type != "image/png" && type != "image/webp")
             return ApiError::badRequest("Use JPEG, PNG ou WebP.", "INVALID_FILE_TYPE");
           if (bytes.size() > kLogoMaxBytes) return ApiError::badRequest("O ficheiro tem mais de 5 MB.", "FILE_TOO_LARGE");
           if (bytes.empty()) return ApiError::badRequest("Escolha uma imagem.", "MISSING_FILE");
           Db& db = ctx.svc.db();
           Stmt ins(db,
                    "INSERT INTO logos (tenant_id, content_type, data_b64, version) VALUES (?, ?, ?, 1) "
                    "ON CONFLICT(tenant_id) DO UPDATE SET content_type = excluded.content_type, "
                    "data_b64 = excluded.data_b64, version = version + 1");
           ins.bindAll(ctx.tenantId(), type, base64(bytes)).run();
           Stmt v(db, "SELECT version FROM logos WHERE tenant_id = ?");
           v.bindAll(ctx.tenantId());
           v.step();
           const std::string url = "http://127.0.0.1:" + std::to_string(ctx.svc.port()) + "/api/public/logos/" +
                                   ctx.tenantId() + "?v=" + std::to_string(v.integer(0));
           touchTenant(ctx, "has_logo = 1, logo_url = ?", url);
           return Reply{200, {{"logoUrl", url}}};
         },
         // The file and its multipart framing; larger bodies are refused before they are read.
         .maxBody = kLogoMaxBytes + 1024 * 1024});

  r.add({.method = "DELETE",
         .pattern = "/api/tenant/logo",
         .auth = AuthMode::Tenant,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           if (auto o = ownerOnly(ctx); !o) return o.error();
           Stmt del(ctx.svc.db(), "DELETE FROM logos WHERE tenant_id = ?");
           del.bindAll(ctx.tenantId()).run();
           Stmt up(ctx.svc.db(), "UPDATE tenants SET has_logo = 0, logo_url = NULL, updated_at = ? WHERE id = ?");
           up.bindAll(ctx.svc.clock().nowIso(), ctx.tenantId()).run();
           return Reply{200, {{"success", true}}};
         }});

  // Printed documents and the page load the logo without a session, as an image.
  r.add({.method = "GET",
         .pattern = "/api/public/logos/:tenantId",
         .auth = AuthMode::Public,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           Stmt q(ctx.svc.db(), "SELECT content_type, data_b64 FROM logos WHERE tenant_id = ?");
           q.bindAll(ctx.params["tenantId"]);
           if (!q.step()) return ApiError::notFound("Logótipo não encontrado.");
           Reply out;
           out.rawType = q.text(0);
           out.raw = unbase64(q.text(1));
           return out;
         }});

  r.add({.method = "POST",
         .pattern = "/api/tenant/fe-key",
         .auth = AuthMode::Tenant,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           if (auto o = ownerOnly(ctx); !o) return o.error();
           const std::string pem = textMember(ctx.body, "privateKey").value_or("");
           const auto begin = pem.find("-----BEGIN ");
           if (pem.size() > 16384 || begin == std::string::npos || pem.find("PRIVATE KEY-----", begin) == std::string::npos ||
               pem.find("-----END ", begin) == std::string::npos)
             return ApiError::badRequest("Cole a chave privada completa, de -----BEGIN a -----END.", "INVALID_KEY");
           const std::string now = ctx.svc.clock().nowIso();
           Stmt up(ctx.svc.db(),
                   "UPDATE tenants SET fe_key_sealed = ?, fe_configured = 1, fe_updated_at = ?, updated_at = ? WHERE id = ?");
           up.bindAll(ctx.svc.keyVault().seal(pem), now, now, ctx.tenantId()).run();
           return Reply{200, {{"success", true}, {"configured", true}, {"updatedAt", now}}};
         }});

  r.add({.method = "DELETE",
         .pattern = "/api/tenant/fe-key",
         .auth = AuthMode::Tenant,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           if (auto o = ownerOnly(ctx); !o) return o.error();
           const std::string now = ctx.svc.clock().nowIso();
           Stmt up(ctx.svc.db(),
                   "UPDATE tenants SET fe_key_sealed = NULL, fe_configured = 0, fe_updated_at = ?, updated_at = ? WHERE id = ?");
           up.bindAll(now, now, ctx.tenantId()).run();
           return Reply{200, {{"success", true}, {"configured", false}}};
         }});

  r.add({.method = "PATCH",
         .pattern = "/api/tenant/fe-mode",
         .auth = AuthMode::Tenant,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           if (auto o = ownerOnly(ctx); !o) return o.error();
           const std::string mode = textMember(ctx.body, "mode").value_or("");
           if (mode != "agt" && mode != "interno")
             return ApiError::badRequest("Modo de facturação desconhecido.", "INVALID_MODE");
           touchTenant(ctx, "fe_mode = ?", mode);
           return Reply{200, {{"success", true}, {"mode", mode}}};
         }});
}

}  // namespace zcloud
