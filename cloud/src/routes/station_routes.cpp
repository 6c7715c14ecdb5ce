// Stations (postos): their registration with a secret, the roster they show, PIN sign-in of the
// staff, and staff sign-in by company tax id, user name and password. Wrong PINs and passwords
// lock the member out for a while.
#include "core/fields.h"
#include "domain/credentials.h"
#include "domain/stations.h"
#include "routes/routes.h"
#include "routes/modules.h"

namespace zcloud {

using nlohmann::json;

static constexpr size_t kPostoNameMax = 80;

static AttemptLimit limitOf(const Modules& mods, std::string key) {
  return {std::move(key), mods.settings.pinAttempts, mods.settings.lockoutSeconds};
}

static ApiError lockedError(const Modules& mods) { return tooManyAttempts(mods.settings.lockoutSeconds); }

// One attempt at a member's secret: counted (and refused when locked) before the hash runs,
// the hash outside every transaction, the count settled after.
static Result<Verdict> tryStaffSecret(Modules& mods, const std::string& key, const std::string& hash,
                                      const std::string& secret) {
  Lockout& lockout = mods.lockout;
  const std::vector<AttemptLimit> limits{limitOf(mods, key)};
  if (!lockout.admit(limits)) return lockedError(mods);
  auto verdict = mods.hasher.verify(hash, secret);
  if (!verdict) {
    lockout.refund(limits);
    return verdict.error();
  }
  // A wrong secret answers as wrong, also the one that reaches the limit: the lock-out holds from
  // the next attempt on.
  if (verdict.value() == Verdict::Match)
    lockout.clear(key);
  else
    (void)lockout.failed(limits);
  return verdict;
}

// The station named by the body, when its secret is the one handed out at its registration.
static Result<Posto> checkedStation(Ctx& ctx) {
  Fields f(ctx.body);
  auto tenantId = ZUV_TRY(f.text("tenantId"));
  auto postoId = ZUV_TRY(f.text("postoId"));
  auto secret = ZUV_TRY(f.text("secret"));
  return ctx.mods.stations.registered(tenantId, postoId, secret);
}

static Result<Reply> sessionFor(Ctx& ctx, const std::string& uid, const std::string& postoId) {
  auto user = ctx.mods.accounts.byUid(uid);
  if (!user || user->disabled) return ApiError::forbidden("Esta conta está desactivada.", "USER_DISABLED");
  SessionTokens t = ctx.mods.accounts.startSession(uid, postoId);
  ctx.mods.stations.noteSignIn(uid, postoId);
  Reply out{200,
            {{"idToken", t.idToken},
             {"refreshToken", t.refreshToken},
             {"expiresIn", t.expiresIn},
             {"displayName", user->name}}};
  ActivityNote n{"login", "auth.signin", postoId.empty() ? "Entrou" : "Entrou no posto"};
  n.actorUid = uid;
  n.actorName = user->name.empty() ? user->email : user->name;
  n.postoId = postoId;
  out.activity = std::move(n);
  return out;
}

// The secret never goes into a stored answer: a replay (whose first answer was lost, secret and
// all) registers the station again with a new secret, as /register does.
static json withoutSecret(const json& body) {
  json kept = body;
  kept.erase("secret");
  return kept;
}

// A new secret for the station: the computer that held the old one is no longer the station, and
// every session opened on it ends with it, as when the station is switched off.
static Result<json> registerStation(Ctx& ctx, const std::string& postoId) {
  auto made = ZUV_TRY(ctx.mods.stations.registration(ctx.reach(), postoId));
  ctx.mods.accounts.endStationSessions(made.value(json::json_pointer("/posto/id"), postoId));
  return made;
}

static Result<Reply> registerAgain(Ctx& ctx, Reply stored) {
  const std::string id = stored.body.value(json::json_pointer("/posto/id"), std::string());
  auto again = ZUV_TRY(registerStation(ctx, id));
  return Reply{stored.status, again};
}

void addStationRoutes(Router& r) {
  r.add({.method = "POST",
         .pattern = "/api/team/postos",
         .auth = AuthMode::Tenant,
         .perms = {"team"},
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           Fields f(ctx.body);
           auto storeId = ZUV_TRY(f.text("storeId"));
           auto rawName = ZUV_TRY(f.text("name"));
           auto name = ZUV_TRY(checkedName(rawName, kPostoNameMax, "Indique o nome do posto."));
           auto id = ZUV_TRY(ctx.mods.tenants.createPosto(ctx.reach(), storeId, name));
           auto made = ZUV_TRY(ctx.mods.stations.registration(ctx.reach(), id));
           return Reply{201, made};
         },
         .keep = withoutSecret,
         .replay = registerAgain,
         .activity = logs("team", "posto.create", "Criou o posto")});

  r.add({.method = "POST",
         .pattern = "/api/team/postos/:id/register",
         .auth = AuthMode::Tenant,
         .perms = {"team"},
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto made = ZUV_TRY(registerStation(ctx, ctx.params["id"]));
           return Reply{200, made};
         },
         .keep = withoutSecret,
         .replay = registerAgain,
         .activity = logs("team", "posto.register", "Registou um computador como posto", nullptr)});

  r.add({.method = "POST",
         .pattern = "/api/auth/posto/staff",
         .auth = AuthMode::Public,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto st = ZUV_TRY(checkedStation(ctx));
           auto tenant = ctx.mods.tenants.tenantJson(st.tenantId);
           return Reply{200,
                        {{"company", {{"name", tenant ? (*tenant)["company"]["name"] : json("")}}},
                         {"store", ctx.mods.stations.storeCard(st)},
                         {"posto", {{"name", st.name}}},
                         {"staff", ctx.mods.stations.roster(st)}}};
         }});

  // Not serialised: the Argon2id check must not hold every other request up.
  r.add({.method = "POST",
         .pattern = "/api/auth/posto/pin",
         .auth = AuthMode::Public,
         .serialised = false,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           Fields f(ctx.body);
           auto memberId = ZUV_TRY(f.text("memberId"));
           auto pin = ZUV_TRY(f.text("pin"));
           auto st = ZUV_TRY(checkedStation(ctx));
           auto who = ctx.mods.stations.pinOf(st, memberId);
           if (!who || who->hash.empty()) return ApiError::notFound("Funcionário não encontrado neste posto.");
           if (!who->worksIn(st.storeId))
             return ApiError::forbidden("Este funcionário não trabalha nesta loja.", "STORE_FORBIDDEN");
           auto verdict = ZUV_TRY(tryStaffSecret(ctx.mods, pinAttemptKey(memberId), who->hash, pin));
           if (verdict == Verdict::Mismatch) return ApiError{401, "BAD_PIN", "PIN incorrecto.", std::nullopt};
           auto out = sessionFor(ctx, who->uid, st.id);
           if (out && out->activity) {
             out->activity->storeId = st.storeId;
             out->activity->summary = "Entrou no posto " + st.name;
           }
           return out;
         }});

  // Not serialised, as the PIN sign-in. An unknown name costs the same hash and locks alike.
  r.add({.method = "POST",
         .pattern = "/api/auth/staff/signin",
         .auth = AuthMode::Public,
         .serialised = false,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           Fields f(ctx.body);
           auto nif = ZUV_TRY(f.text("nif"));
           auto username = ZUV_TRY(f.text("username"));
           auto password = ZUV_TRY(f.text("password"));
           const ApiError wrong{401, "INVALID_CREDENTIALS", "NIF, utilizador ou palavra-passe incorrectos.",
                                std::nullopt};
           if (nif.empty() || username.empty()) return wrong;
           auto who = ctx.mods.stations.staffPassword(nif, username);
           const std::string key = who ? passwordAttemptKey(who->memberId) : unknownStaffKey(nif, username);
           auto verdict = ZUV_TRY(tryStaffSecret(ctx.mods, key, who ? who->hash : std::string(), password));
           if (verdict == Verdict::Mismatch || !who) return wrong;
           return sessionFor(ctx, who->uid, "");
         }});
}

}  // namespace zcloud
