// Stations (postos): their registration with a secret, the roster they show, PIN sign-in of the
// staff, and staff sign-in by company tax id, user name and password. Wrong PINs and passwords
// lock the member out for a while.
#include <sodium.h>

#include "core/fields.h"
#include "domain/credentials.h"
#include "domain/stations.h"
#include "routes/routes.h"
#include "service.h"

namespace zcloud {

using nlohmann::json;

static constexpr size_t kPostoNameMax = 80;

static bool validPin(const std::string& pin) {
  return pin.size() >= 4 && pin.size() <= 6 && pin.find_first_not_of("0123456789") == std::string::npos;
}

static Lockout lockoutOf(Service& svc) {
  return Lockout(svc.db(), svc.clock(), svc.settings().pinAttempts, svc.settings().lockoutSeconds);
}

static std::string lockedText(const Service& svc) {
  const int64_t minutes = (svc.settings().lockoutSeconds + 59) / 60;
  return "Demasiadas tentativas erradas. Tente de novo dentro de " + std::to_string(minutes) + " minutos.";
}

static ApiError lockedError(const Service& svc) { return ApiError{429, "TOO_MANY_ATTEMPTS", lockedText(svc), std::nullopt}; }

static json registration(Service& svc, const std::string& tenantId, const std::string& postoId) {
  const std::string secret = svc.stations().renewSecret(postoId);
  const auto p = svc.stations().posto(tenantId, postoId);
  return {{"tenantId", tenantId},
          {"secret", secret},
          {"posto", {{"id", postoId}, {"storeId", p ? p->storeId : ""}, {"name", p ? p->name : ""}}}};
}

// The station named by the body, when its secret is the one handed out at its registration.
static Result<Posto> checkedStation(Ctx& ctx) {
  Fields f(ctx.body);
  auto tenantId = f.text("tenantId");
  if (!tenantId) return tenantId.error();
  auto postoId = f.text("postoId");
  if (!postoId) return postoId.error();
  auto secret = f.text("secret");
  if (!secret) return secret.error();
  const ApiError refused{403, "POSTO_NOT_REGISTERED",
                         "Este computador já não está registado como posto. Peça ao responsável para o registar de novo.",
                         std::nullopt};
  auto p = ctx.svc.stations().posto(*tenantId, *postoId);
  if (!p || secret->empty() || p->secretDigest.empty() || !p->active) return refused;
  const std::string digest = tokenDigest(*secret);
  if (digest.size() != p->secretDigest.size() ||
      sodium_memcmp(digest.data(), p->secretDigest.data(), digest.size()) != 0)
    return refused;
  return *p;
}

static Result<Reply> sessionFor(Ctx& ctx, const std::string& uid) {
  auto user = ctx.svc.accounts().byUid(uid);
  if (!user || user->disabled) return ApiError::forbidden("Esta conta está desactivada.", "USER_DISABLED");
  SessionTokens t = ctx.svc.accounts().startSession(uid);
  return Reply{200, {{"idToken", t.idToken}, {"refreshToken", t.refreshToken}, {"expiresIn", t.expiresIn},
                     {"displayName", user->name}}};
}

void addStationRoutes(Router& r) {
  r.add({.method = "POST",
         .pattern = "/api/team/postos",
         .auth = AuthMode::Tenant,
         .perms = {"team"},
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           Fields f(ctx.body);
           auto storeId = f.text("storeId");
           if (!storeId) return storeId.error();
           auto rawName = f.text("name");
           if (!rawName) return rawName.error();
           auto name = checkedName(*rawName, kPostoNameMax, "Indique o nome do posto.");
           if (!name) return name.error();
           if (!ctx.svc.tenants().storeExists(ctx.tenantId(), *storeId) || !ctx.me().access.mayUseStore(*storeId))
             return ApiError::notFound("Loja não encontrada.");
           const std::string id = ctx.svc.tenants().createPosto(ctx.tenantId(), *storeId, *name);
           return Reply{201, registration(ctx.svc, ctx.tenantId(), id)};
         }});

  // A new secret: the computer that held the old one is no longer the station.
  r.add({.method = "POST",
         .pattern = "/api/team/postos/:id/register",
         .auth = AuthMode::Tenant,
         .perms = {"team"},
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto p = ctx.svc.stations().posto(ctx.tenantId(), ctx.params["id"]);
           if (!p || !ctx.me().access.mayUseStore(p->storeId)) return ApiError::notFound("Posto não encontrado.");
           return Reply{200, registration(ctx.svc, ctx.tenantId(), p->id)};
         }});

  r.add({.method = "POST",
         .pattern = "/api/team/members/:id/pin",
         .auth = AuthMode::Tenant,
         .perms = {"team"},
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto pin = Fields(ctx.body).text("pin");
           if (!pin) return pin.error();
           if (!validPin(*pin)) return ApiError::badRequest("O PIN tem 4 a 6 algarismos.", "INVALID_PIN");
           if (!ctx.svc.stations().memberExists(ctx.tenantId(), ctx.params["id"]))
             return ApiError::notFound("Funcionário não encontrado.");
           ctx.svc.stations().setPin(ctx.params["id"], hashPassword(*pin, ctx.svc.accounts().cost()));
           lockoutOf(ctx.svc).clear("pin:" + ctx.params["id"]);
           return Reply{200, {{"success", true}}};
         }});

  r.add({.method = "POST",
         .pattern = "/api/auth/posto/staff",
         .auth = AuthMode::Public,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto st = checkedStation(ctx);
           if (!st) return st.error();
           auto tenant = ctx.svc.tenants().tenantJson(st->tenantId);
           return Reply{200, {{"company", {{"name", tenant ? (*tenant)["company"]["name"] : json("")}}},
                              {"store", ctx.svc.stations().storeCard(st->storeId)},
                              {"posto", {{"name", st->name}}},
                              {"staff", ctx.svc.stations().roster(st->tenantId, st->storeId)}}};
         }});

  // Not serialised: the Argon2id check must not hold every other request up.
  r.add({.method = "POST",
         .pattern = "/api/auth/posto/pin",
         .auth = AuthMode::Public,
         .serialised = false,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           Fields f(ctx.body);
           auto memberId = f.text("memberId");
           if (!memberId) return memberId.error();
           auto pin = f.text("pin");
           if (!pin) return pin.error();
           Lockout lockout = lockoutOf(ctx.svc);
           std::optional<StaffCredential> who;
           {
             auto lk = ctx.svc.db().lock();
             auto st = checkedStation(ctx);
             if (!st) return st.error();
             who = ctx.svc.stations().pinOf(st->tenantId, *memberId);
             if (!who) return ApiError::notFound("Funcionário não encontrado neste posto.");
             if (!who->worksIn(st->storeId))
               return ApiError::forbidden("Este funcionário não trabalha nesta loja.", "STORE_FORBIDDEN");
             if (lockout.locked("pin:" + *memberId)) return lockedError(ctx.svc);
           }
           if (!verifyPassword(who->hash, *pin)) {
             if (lockout.fail("pin:" + *memberId)) return lockedError(ctx.svc);
             return ApiError{401, "BAD_PIN", "PIN incorrecto.", std::nullopt};
           }
           lockout.clear("pin:" + *memberId);
           auto lk = ctx.svc.db().lock();
           return sessionFor(ctx, who->uid);
         }});

  r.add({.method = "POST",
         .pattern = "/api/auth/staff/signin",
         .auth = AuthMode::Public,
         .serialised = false,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           Fields f(ctx.body);
           auto nif = f.text("nif");
           if (!nif) return nif.error();
           auto username = f.text("username");
           if (!username) return username.error();
           auto password = f.text("password");
           if (!password) return password.error();
           const ApiError wrong{401, "INVALID_CREDENTIALS", "NIF, utilizador ou palavra-passe incorrectos.", std::nullopt};
           if (nif->empty() || username->empty()) return wrong;
           const std::string key = "staff:" + *nif + ":" + *username;
           Lockout lockout = lockoutOf(ctx.svc);
           std::optional<StaffCredential> who;
           {
             auto lk = ctx.svc.db().lock();
             if (lockout.locked(key)) return lockedError(ctx.svc);
             who = ctx.svc.stations().staffPassword(*nif, *username);
           }
           if (!who || who->hash.empty() || !verifyPassword(who->hash, *password)) {
             auto lk = ctx.svc.db().lock();
             if (lockout.fail(key)) return lockedError(ctx.svc);
             return wrong;
           }
           auto lk = ctx.svc.db().lock();
           lockout.clear(key);
           return sessionFor(ctx, who->uid);
         }});
}

}  // namespace zcloud
