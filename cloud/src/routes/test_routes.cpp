// Test controls (registered only with --test-mode) and a small store-scoped resource, "things",
// that exercises the shared record machinery the business endpoints use.
#include <cctype>

#include "core/crypto.h"
#include "core/fields.h"
#include "core/text.h"
#include "domain/company_details.h"
#include "domain/document_rules.h"
#include "domain/site.h"
#include "routes/crud_routes.h"
#include "routes/routes.h"
#include "routes/modules.h"

namespace zcloud {

using nlohmann::json;

static const RecordKind kThing{"test-thing", "th"};

// A tax id nobody holds yet, for test companies that do not name one.
static std::string freshNif(Modules& mods) {
  for (;;) {
    std::string nif = "5";
    for (char c : randomHex(9))
      nif.push_back(static_cast<char>('0' + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'a')));
    if (!mods.tenants.nifTaken(nif)) return nif;
  }
}

static Result<Reply> createTestUser(Ctx& ctx) {
  Fields f(ctx.body);
  auto email = f.text("email");
  if (!email) return email.error();
  auto password = f.text("password");
  if (!password) return password.error();
  auto name = f.text("name");
  if (!name) return name.error();
  auto verified = f.optBoolean("verified");
  if (!verified) return verified.error();
  auto ownerField = f.optBoolean("owner");
  if (!ownerField) return ownerField.error();
  auto tenantField = f.text("tenantId");
  if (!tenantField) return tenantField.error();
  auto tenantSpec = f.object("tenant");
  if (!tenantSpec) return tenantSpec.error();
  auto permsField = f.optTextList("permissions");
  if (!permsField) return permsField.error();
  auto storeIds = f.optTextList("storeIds");
  if (!storeIds) return storeIds.error();
  // A person who has already seen the guided tour, so that it does not cover the page under test.
  auto tourDone = f.optBoolean("tourDone");
  if (!tourDone) return tourDone.error();
  if (email->empty() || utf8Length(*password) < 8)
    return ApiError::badRequest("email e password (8 caracteres ou mais) são obrigatórios.");

  Modules& mods = ctx.mods;
  std::string tenantId = *tenantField;
  if (!tenantId.empty() && !mods.tenants.tenantJson(tenantId)) return ApiError::notFound("Empresa desconhecida.");
  auto user = mods.accounts.createUser(*email, *password, *name, verified->value_or(true));
  if (!user) return user.error();
  const std::string uid = user->uid;
  if (tourDone->value_or(false)) mods.accounts.setTourDone(uid, mods.clock.nowIso());
  const bool owner = ownerField->value_or(true);

  if (tenantId.empty() && ctx.body.contains("tenant")) {
    Fields t(*tenantSpec);
    auto companyName = t.text("name");
    if (!companyName) return companyName.error();
    auto nif = t.text("nif");
    if (!nif) return nif.error();
    auto type = t.optText("taxpayerType");
    if (!type) return type.error();
    auto company = t.object("company");
    if (!company) return company.error();
    auto stores = t.optTextList("stores");
    if (!stores) return stores.error();
    CompanyInfo info = CompanyInfo::fromJson(*company);
    if (info.name.empty()) info.name = companyName->empty() ? "Empresa de teste" : *companyName;
    auto created = mods.tenants.createTenant(owner ? uid : "", nif->empty() ? freshNif(mods) : normalNif(*nif),
                                             type->value_or("colectiva"), info);
    if (!created) return created.error();
    tenantId = *created;
    for (const auto& s : stores->value_or(std::vector<std::string>{})) mods.tenants.createStore(tenantId, s, false);
  }
  json out{{"uid", uid}, {"email", user->email}, {"tenantId", tenantId}};
  if (!tenantId.empty()) {
    if (owner && mods.tenants.isOwner(tenantId, uid)) {
      mods.accounts.setTenant(uid, tenantId);
    } else {
      std::vector<std::string> perms;
      for (const auto& p : permsField->value_or(std::vector<std::string>{}))
        if (isPermission(p)) perms.push_back(p);
      mods.accounts.setTenant(uid, tenantId);
      out["memberId"] = mods.tenants.createMember(tenantId, uid, user->name, perms, *storeIds);
    }
    out["stores"] = mods.tenants.stores(Reach::wholeCompany(tenantId));
  }
  return Reply{201, out};
}

static void addThings(Router& r) {
  addCrudRoutes(r, {"/api/test/things", kThing, {"catalog"}, true, [](const json& body) -> std::optional<ApiError> {
                      auto name = Fields(body).text("name");
                      if (!name) return name.error();
                      if (name->empty()) return ApiError::badRequest("Indique o nome.", "INVALID_NAME");
                      return std::nullopt;
                    }});
}

void addTestRoutes(Router& r) {
  r.add({.method = "GET",
         .pattern = "/api/test/mailbox",
         .auth = AuthMode::Public,
         .serialised = false,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           const json query = queryObject(ctx.req.params);
           auto email = Fields(query).text("email");
           if (!email) return email.error();
           return Reply{200, {{"messages", ctx.mods.mailbox.messagesFor(*email)}}};
         }});
  r.add({.method = "POST",
         .pattern = "/api/test/clock",
         .auth = AuthMode::Public,
         .serialised = false,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto seconds = Fields(ctx.body).optInteger("advanceSeconds");
           if (!seconds) return seconds.error();
           if (!*seconds || **seconds < 0)
             return ApiError::badRequest("advanceSeconds tem de ser um inteiro não negativo.");
           ctx.mods.clock.advanceSeconds(**seconds);
           ctx.mods.wakeTimedJobs();
           return Reply{200, {{"now", ctx.mods.clock.nowIso()}}};
         }});
  r.add({.method = "POST",
         .pattern = "/api/test/faults",
         .auth = AuthMode::Public,
         .serialised = false,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto f = parseFault(ctx.body);
           if (!f) return f.error();
           ctx.mods.faults.add(*f);
           return Reply{200, {{"success", true}}};
         }});
  r.add({.method = "GET",
         .pattern = "/api/test/faults",
         .auth = AuthMode::Public,
         .serialised = false,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           return Reply{200, {{"faults", ctx.mods.faults.pending()}}};
         }});
  r.add({.method = "DELETE",
         .pattern = "/api/test/faults",
         .auth = AuthMode::Public,
         .serialised = false,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           ctx.mods.faults.clear();
           return Reply{200, {{"success", true}}};
         }});
  r.add({.method = "POST",
         .pattern = "/api/test/site",
         .auth = AuthMode::Public,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           Fields f(ctx.body);
           auto maintenance = f.optBoolean("maintenance");
           if (!maintenance) return maintenance.error();
           if (!*maintenance) return ApiError::badRequest("maintenance tem de ser true ou false.");
           auto message = f.text("message");
           if (!message) return message.error();
           ctx.mods.site.write({**maintenance, *message});
           return Reply{200, {{"success", true}}};
         }});
  r.add({.method = "POST",
         .pattern = "/api/test/reset",
         .auth = AuthMode::Public,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           ctx.mods.reset();
           return Reply{200, {{"success", true}}};
         }});
  r.add({.method = "POST", .pattern = "/api/test/users", .auth = AuthMode::Public, .handler = createTestUser});
  // The simulated tax authority's answer for one waiting document of the caller's company (or all
  // of them): VALID, REJECTED or SUBMIT_FAILED, at once with `now`, else when its delay runs out.
  r.add({.method = "POST",
         .pattern = "/api/test/agt",
         .auth = AuthMode::Tenant,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           Fields f(ctx.body);
           auto number = f.text("invoiceNumber");
           if (!number) return number.error();
           auto outcome = f.optText("outcome");
           if (!outcome) return outcome.error();
           auto now = f.boolean("now");
           if (!now) return now.error();
           auto out = ctx.mods.sales.forceAgt(ctx.reach(), *number, outcome->value_or("VALID"), *now);
           if (!out) return out.error();
           return Reply{200, *out};
         }});
  // Copies of the caller's latest document, each numbered as the service numbers an issued one
  // (its series counter moves with them), so that later sales go on from the last copy. For
  // benchmarks over many stored documents; written in short transactions.
  r.add({.method = "POST",
         .pattern = "/api/test/documents/copies",
         .auth = AuthMode::Tenant,
         .serialised = false,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto asked = Fields(ctx.body).optInteger("count");
           if (!asked) return asked.error();
           const int64_t wanted = asked->value_or(0);
           if (wanted < 1 || wanted > 1000000) return ApiError::badRequest("count vai de 1 a 1000000.");
           auto made = ctx.mods.documents.copyLatest(ctx.reach(), wanted);
           if (!made) return made.error();
           return Reply{200, {{"copies", *made}}};
         }});
  addThings(r);
}

}  // namespace zcloud
