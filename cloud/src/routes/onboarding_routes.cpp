// Onboarding of a company: its creation with the main store, the logo, the tax-authority key
// (sealed at rest, never answered) and the invoicing mode. Creating a company is for an account
// without one; the logo, the key and the mode are for whoever holds `company`.
#include "core/fields.h"
#include "core/text.h"
#include "domain/company_details.h"
#include "domain/product_files.h"
#include "domain/tax_key.h"
#include "routes/routes.h"
#include "routes/modules.h"

namespace zcloud {

using nlohmann::json;

// Counts the picture alone, 5 × 1024 × 1024 = 5,242,880 bytes. The upload route's maxBody is 1 MiB
// above it, so a picture slightly over the limit still reaches uploadLogo and gets its own
// FILE_TOO_LARGE answer.
static constexpr size_t kLogoMaxBytes = 5 * 1024 * 1024;

// An account that already has a company is answered at once. Otherwise the type, the NIF and the
// company's details are checked in that order, and openCompany is called only after all of them
// pass, so a refused field leaves nothing written. The order also decides which error the page
// sees first when several fields are wrong.
static Result<Reply> createCompany(Ctx& ctx) {
  // A repeated creation answers the company made the first time, whatever its body (the request's
  // transaction holds the write lock already).
  if (!ctx.me().member)
    if (auto made = ctx.mods.tenants.companyOf(ctx.me().user.uid))
      return Reply{200, {{"tenant", ctx.mods.tenants.tenantJson(*made).value_or(json(nullptr))}}};
  Fields f(ctx.body);
  auto type = ZUV_TRY(f.optText("taxpayerType"));
  // An omitted type counts as «colectiva», and the NIF below is then judged by that type's rule.
  const std::string taxpayerType = type.value_or("colectiva");
  if (!isTaxpayerType(taxpayerType))
    return ApiError::badRequest("Tipo de contribuinte inválido: use «colectiva» ou «singular».",
                                "INVALID_TAXPAYER_TYPE");
  auto rawNif = ZUV_TRY(f.text("nif"));
  // The normalised NIF, not the typed one, is checked and handed to openCompany. A text that
  // normalises to nothing is answered as a missing NIF.
  const std::string nif = normalNif(rawNif);
  if (nif.empty()) return ApiError::badRequest("Indique o NIF da empresa.", "INVALID_NIF");
  if (!nifMatchesType(nif, taxpayerType)) return ApiError::badRequest(nifErrorText(taxpayerType), "INVALID_NIF");
  auto company = ZUV_TRY(f.object("company"));
  auto info = ZUV_TRY(checkedCompany(company));
  auto made = ZUV_TRY(ctx.mods.tenants.openCompany(ctx.me().user.uid, nif, taxpayerType, info));
  // 201 only when openCompany reports a new company; otherwise the same body goes out with 200. A
  // tenant that tenantJson cannot give becomes a JSON null.
  return Reply{made.created ? 201 : 200, {{"tenant", ctx.mods.tenants.tenantJson(made.id).value_or(json(nullptr))}}};
}

// The picture comes either as the multipart part named "file" or as the plain body, and both then
// pass the same checks: declared type, size, emptiness, and last the type read from the bytes,
// which replaces the declared one before setLogo gets it.
static Result<Reply> uploadLogo(Ctx& ctx) {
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
  // Drops any parameters: "image/png;q=1" becomes "image/png". Without a semicolon find gives npos
  // and substr keeps the whole text.
  type = type.substr(0, type.find(';'));
  if (type != "image/jpeg" && type != "image/png" && type != "image/webp")
    return ApiError::badRequest("Use JPEG, PNG ou WebP.", "INVALID_FILE_TYPE");
  if (bytes.size() > kLogoMaxBytes) return ApiError::badRequest("O ficheiro tem mais de 5 MB.", "FILE_TOO_LARGE");
  if (bytes.empty()) return ApiError::badRequest("Escolha uma imagem.", "MISSING_FILE");
  // The bytes say what the picture is: a PNG named ".jpg" is a PNG.
  const auto real = imageTypeOf(bytes);
  if (!real) return ApiError::badRequest("Use JPEG, PNG ou WebP.", "INVALID_FILE_TYPE");
  type = *real;
  auto url = ZUV_TRY(ctx.mods.tenants.setLogo(ctx.reach(), ctx.mods.siteOrigin(), type, bytes));
  return Reply{200, {{"logoUrl", url}}};
}

static Result<Reply> setKey(Ctx& ctx) {
  auto text = ZUV_TRY(Fields(ctx.body).text("privateKey"));
  // The reading carries either a PEM or the text of a refusal; an empty pem marks the refusal. The
  // clock goes in because the reading depends on the present time.
  const TaxKeyReading key = readTaxKey(trimText(text), ctx.mods.clock.nowSeconds());
  if (key.pem.empty()) return ApiError::badRequest(key.refusal, "INVALID_KEY");
  // The vault seals the key before it is handed to tenants, so setFeKey receives the sealed form
  // only.
  auto at = ZUV_TRY(ctx.mods.tenants.setFeKey(ctx.reach(), ctx.mods.keyVault.seal(key.pem)));
  return Reply{200, {{"success", true}, {"configured", true}, {"updatedAt", at}}};
}

void addOnboardingRoutes(Router& r) {
  // Session rather than Tenant, because the caller has no company yet; for the same reason no
  // permission is listed.
  r.add({.method = "POST",
         .pattern = "/api/tenant",
         .auth = AuthMode::Session,
         .idempotent = true,
         .handler = createCompany});

  r.add({.method = "POST",
         .pattern = "/api/tenant/logo",
         .auth = AuthMode::Tenant,
         .perms = {"company"},
         .idempotent = true,
         .handler = uploadLogo,
         // The file and its multipart framing; larger bodies are refused before they are read.
         .maxBody = kLogoMaxBytes + 1024 * 1024,
         .activity = logs("settings", "company.logo", "Mudou o logótipo", nullptr)});

  r.add({.method = "DELETE",
         .pattern = "/api/tenant/logo",
         .auth = AuthMode::Tenant,
         .perms = {"company"},
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // removeLogo returns the refusal itself: a value means it failed, the reverse of a
           // Result.
           if (auto refused = ctx.mods.tenants.removeLogo(ctx.reach())) return *refused;
           return Reply{200, {{"success", true}}};
         },
         .activity = logs("settings", "company.logo", "Retirou o logótipo", nullptr)});

  // Printed documents and the page load the logo without a session, as an image.
  r.add({.method = "GET",
         .pattern = "/api/public/logos/:tenantId",
         .auth = AuthMode::Public,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto logo = ctx.mods.tenants.logo(ctx.params["tenantId"]);
           if (!logo) return ApiError::notFound("Logótipo não encontrado.");
           Reply out;
           out.rawType = logo->contentType;
           // The bytes go out as the raw body under their own content type, not as JSON; moving
           // them spares a copy of the picture.
           out.raw = std::move(logo->bytes);
           return out;
         }});

  r.add({.method = "POST",
         .pattern = "/api/tenant/fe-key",
         .auth = AuthMode::Tenant,
         .perms = {"company"},
         .idempotent = true,
         .handler = setKey,
         .activity = logs("settings", "company.fe-key", "Guardou a chave da facturação electrónica", nullptr)});

  r.add({.method = "DELETE",
         .pattern = "/api/tenant/fe-key",
         .auth = AuthMode::Tenant,
         .perms = {"company"},
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // Removing the key uses the same setter as saving it, with nullopt in place of the
           // sealed text. This one returns a Result, so the empty case is the failure.
           if (auto done = ctx.mods.tenants.setFeKey(ctx.reach(), std::nullopt); !done) return done.error();
           return Reply{200, {{"success", true}, {"configured", false}}};
         },
         .activity = logs("settings", "company.fe-key", "Retirou a chave da facturação electrónica", nullptr)});

  r.add({.method = "PATCH",
         .pattern = "/api/tenant/fe-mode",
         .auth = AuthMode::Tenant,
         .perms = {"company"},
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto mode = ZUV_TRY(Fields(ctx.body).text("mode"));
           // The match is exact, so "AGT" or a padded word is refused before setFeMode is called.
           if (mode != "agt" && mode != "interno")
             return ApiError::badRequest("Modo de facturação desconhecido.", "INVALID_MODE");
           if (auto refused = ctx.mods.tenants.setFeMode(ctx.reach(), mode)) return *refused;
           return Reply{200, {{"success", true}, {"mode", mode}}};
         },
         .activity = logs("settings", "company.fe-mode", "Mudou o modo da facturação electrónica", nullptr)});
}

}  // namespace zcloud
