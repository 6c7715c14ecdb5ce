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

// The record kind behind /api/test/things; addThings hands it to the shared CRUD routes.
static const RecordKind kThing{"test-thing", "th"};

// A tax id nobody holds yet, for test companies that do not name one.
static std::string freshNif(Modules& mods) {
  // There is no limit on attempts: the loop ends at the first candidate that nifTaken does not
  // know, so it relies on free numbers being left.
  for (;;) {
    std::string nif = "5";
    // Keeps the candidate all digits: 0 to 9 stay as they are and the hex letters a to f become 0
    // to 5, so "3c" turns into "32".
    for (char c : randomHex(9))
      nif.push_back(static_cast<char>('0' + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'a')));
    if (!mods.tenants.nifTaken(nif)) return nif;
  }
}

// Builds a signed-up person in one call, with a company if asked for: an existing one by tenantId,
// a new one described by tenant, or none at all. The body's own fields are read before anything is
// written, so a field of the wrong type is refused with no account made.
static Result<Reply> createTestUser(Ctx& ctx) {
  Fields f(ctx.body);
  auto email = ZUV_TRY(f.text("email"));
  auto password = ZUV_TRY(f.text("password"));
  auto name = ZUV_TRY(f.text("name"));
  auto verified = ZUV_TRY(f.optBoolean("verified"));
  auto ownerField = ZUV_TRY(f.optBoolean("owner"));
  auto tenantField = ZUV_TRY(f.text("tenantId"));
  auto tenantSpec = ZUV_TRY(f.object("tenant"));
  auto permsField = ZUV_TRY(f.optTextList("permissions"));
  auto storeIds = ZUV_TRY(f.optTextList("storeIds"));
  // A person who has already seen the guided tour, so that it does not cover the page under test.
  auto tourDone = ZUV_TRY(f.optBoolean("tourDone"));
  if (email.empty() || utf8Length(password) < 8)
    return ApiError::badRequest("email e password (8 caracteres ou mais) são obrigatórios.");

  Modules& mods = ctx.mods;
  std::string tenantId = tenantField;
  // Checked before createUser, so that a mistyped tenantId does not leave behind an account
  // without a company.
  if (!tenantId.empty() && !mods.tenants.tenantJson(tenantId)) return ApiError::notFound("Empresa desconhecida.");
  auto user = ZUV_TRY(mods.accounts.createUser(email, password, name, verified.value_or(true)));
  const std::string uid = user.uid;
  if (tourDone.value_or(false)) mods.accounts.setTourDone(uid, mods.clock.nowIso());
  // Both flags default to the common case: a body that leaves out verified and owner gives a
  // verified person who owns the new company.
  const bool owner = ownerField.value_or(true);

  // An explicit tenantId wins over tenant. Presence is tested on the body itself, so an empty
  // tenant object still creates a company, filled with the defaults below.
  if (tenantId.empty() && ctx.body.contains("tenant")) {
    Fields t(tenantSpec);
    auto companyName = ZUV_TRY(t.text("name"));
    auto nif = ZUV_TRY(t.text("nif"));
    auto type = ZUV_TRY(t.optText("taxpayerType"));
    auto company = ZUV_TRY(t.object("company"));
    auto stores = ZUV_TRY(t.optTextList("stores"));
    CompanyInfo info = CompanyInfo::fromJson(company);
    // The name inside company comes first, then tenant.name, then the fixed text, so the company
    // has a name whatever the test leaves out.
    if (info.name.empty()) info.name = companyName.empty() ? "Empresa de teste" : companyName;
    // With owner false the company is created with an empty owner id, and the person joins it
    // further down as a member. A given NIF is normalised; a missing one is drawn by freshNif.
    auto created = ZUV_TRY(mods.tenants.createTenant(owner ? uid : "", nif.empty() ? freshNif(mods) : normalNif(nif),
                                                     type.value_or("colectiva"), info));
    tenantId = created;
    for (const auto& s : stores.value_or(std::vector<std::string>{})) mods.tenants.createStore(tenantId, s, false);
  }
  json out{{"uid", uid}, {"email", user.email}, {"tenantId", tenantId}};
  if (!tenantId.empty()) {
    // Asking for owner is not enough: with an existing tenantId that belongs to someone else,
    // isOwner is false and the person becomes a member instead.
    if (owner && mods.tenants.isOwner(tenantId, uid)) {
      mods.accounts.setTenant(uid, tenantId);
    } else {
      // Names that isPermission does not know are dropped without an error, so a test that
      // misspells one gets a member lacking that permission.
      std::vector<std::string> perms;
      for (const auto& p : permsField.value_or(std::vector<std::string>{}))
        if (isPermission(p)) perms.push_back(p);
      mods.accounts.setTenant(uid, tenantId);
      out["memberId"] = mods.tenants.createMember(tenantId, uid, user.name, perms, storeIds);
    }
    // Read with the reach of the whole company, so the answer lists its stores even when the new
    // member is limited by storeIds.
    out["stores"] = mods.tenants.stores(Reach::wholeCompany(tenantId));
  }
  return Reply{201, out};
}

static void addThings(Router& r) {
  // The validator only judges the body: an ApiError refuses it and nullopt lets it through. Name
  // is the one field it looks at.
  addCrudRoutes(r, {"/api/test/things", kThing, {"catalog"}, true, [](const json& body) -> std::optional<ApiError> {
                      auto name = ZUV_TRY(Fields(body).text("name"));
                      if (name.empty()) return ApiError::badRequest("Indique o nome.", "INVALID_NAME");
                      return std::nullopt;
                    }});
}

void addTestRoutes(Router& r) {
  r.add({.method = "GET",
         .pattern = "/api/test/mailbox",
         .auth = AuthMode::Public,
         .serialised = false,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // Turns the query string into a JSON object, so that Fields reads the email the way it
           // reads a request body.
           const json query = queryObject(ctx.req.params);
           auto email = ZUV_TRY(Fields(query).text("email"));
           return Reply{200, {{"messages", ctx.mods.mailbox.messagesFor(email)}}};
         }});
  r.add({.method = "POST",
         .pattern = "/api/test/clock",
         .auth = AuthMode::Public,
         .serialised = false,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto seconds = ZUV_TRY(Fields(ctx.body).optInteger("advanceSeconds"));
           // Zero is accepted and leaves the time where it is; a missing or negative value is
           // refused, so this route cannot move the clock back.
           if (!seconds || *seconds < 0)
             return ApiError::badRequest("advanceSeconds tem de ser um inteiro não negativo.");
           ctx.mods.clock.advanceSeconds(*seconds);
           // Comes after the clock has moved, so that the jobs it wakes find the new time when
           // they look at what is due.
           ctx.mods.wakeTimedJobs();
           return Reply{200, {{"now", ctx.mods.clock.nowIso()}}};
         }});
  r.add({.method = "POST",
         .pattern = "/api/test/faults",
         .auth = AuthMode::Public,
         .serialised = false,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // A description that parseFault refuses returns here, before anything is added to the
           // pending faults.
           auto f = ZUV_TRY(parseFault(ctx.body));
           ctx.mods.faults.add(f);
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
           auto maintenance = ZUV_TRY(f.optBoolean("maintenance"));
           // The flag has no default: a body without maintenance is refused rather than taken as
           // switching it off.
           if (!maintenance) return ApiError::badRequest("maintenance tem de ser true ou false.");
           auto message = ZUV_TRY(f.text("message"));
           ctx.mods.site.write({*maintenance, message});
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
           auto number = ZUV_TRY(f.text("invoiceNumber"));
           auto outcome = ZUV_TRY(f.optText("outcome"));
           auto now = ZUV_TRY(f.boolean("now"));
           // A missing outcome counts as VALID. The caller's reach goes along with the number,
           // which keeps the answer to documents of his own company.
           auto out = ZUV_TRY(ctx.mods.sales.forceAgt(ctx.reach(), number, outcome.value_or("VALID"), now));
           return Reply{200, out};
         }});
  // Copies of the caller's latest document, each numbered as the service numbers an issued one
  // (its series counter moves with them), so that later sales go on from the last copy. For
  // benchmarks over many stored documents; written in short transactions.
  r.add({.method = "POST",
         .pattern = "/api/test/documents/copies",
         .auth = AuthMode::Tenant,
         .serialised = false,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto asked = ZUV_TRY(Fields(ctx.body).optInteger("count"));
           // A missing count becomes 0 and falls to the range check below, so it gets the same
           // refusal as a count that is too small.
           const int64_t wanted = asked.value_or(0);
           if (wanted < 1 || wanted > 1000000) return ApiError::badRequest("count vai de 1 a 1000000.");
           auto made = ZUV_TRY(ctx.mods.documents.copyLatest(ctx.reach(), wanted));
           return Reply{200, {{"copies", made}}};
         }});
  addThings(r);
}

}  // namespace zcloud
