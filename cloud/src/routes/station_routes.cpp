// Stations (postos): their registration with a secret, the roster they show, PIN sign-in of the
// staff, and staff sign-in by company tax id, user name and password. Wrong PINs and passwords
// lock the member out for a while.
#include <sodium.h>

#include "domain/credentials.h"
#include "routes/routes.h"
#include "service.h"

namespace zcloud {

using nlohmann::json;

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
  const std::string secret = "zps_" + randomHex(32);
  Stmt up(svc.db(), "UPDATE postos SET secret_digest = ?, updated_at = ? WHERE id = ?");
  up.bindAll(tokenDigest(secret), svc.clock().nowIso(), postoId).run();
  Stmt q(svc.db(), "SELECT id, store_id, name FROM postos WHERE id = ?");
  q.bindAll(postoId);
  q.step();
  return {{"tenantId", tenantId}, {"secret", secret}, {"posto", {{"id", q.text(0)}, {"storeId", q.text(1)}, {"name", q.text(2)}}}};
}

struct Station {
  std::string tenantId, postoId, storeId, name;
};

// The station named by the body, when its secret is the one handed out at its registration.
static Result<Station> checkedStation(Ctx& ctx) {
  const std::string tenantId = textMember(ctx.body, "tenantId").value_or("");
  const std::string postoId = textMember(ctx.body, "postoId").value_or("");
  const std::string secret = textMember(ctx.body, "secret").value_or("");
  const ApiError refused{403, "POSTO_NOT_REGISTERED",
                         "Este computador já não está registado como posto. Peça ao responsável para o registar de novo.",
                         std::nullopt};
  Stmt q(ctx.svc.db(), "SELECT store_id, name, COALESCE(secret_digest,''), active FROM postos WHERE id = ? AND tenant_id = ?");
  q.bindAll(postoId, tenantId);
  if (!q.step() || secret.empty() || q.text(2).empty() || q.integer(3) == 0) return refused;
  const std::string digest = tokenDigest(secret), stored = q.text(2);
  if (digest.size() != stored.size() || sodium_memcmp(digest.data(), stored.data(), digest.size()) != 0) return refused;
  return Station{tenantId, postoId, q.text(0), q.text(1)};
}

static bool mayWorkIn(const std::string& storeIdsJson, bool isNull, const std::string& storeId) {
  if (isNull) return true;
  json ids = json::parse(storeIdsJson, nullptr, false);
  if (!ids.is_array()) return false;
  for (const auto& s : ids)
    if (s == storeId) return true;
  return false;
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
           const std::string storeId = textMember(ctx.body, "storeId").value_or("");
           std::string name = textMember(ctx.body, "name").value_or("");
           if (name.empty() || name.size() > 80) return ApiError::badRequest("Indique o nome do posto.", "INVALID_NAME");
           if (!ctx.svc.tenants().storeExists(ctx.tenantId(), storeId) || !ctx.me().access.mayUseStore(storeId))
             return ApiError::notFound("Loja não encontrada.");
           const std::string id = ctx.svc.tenants().createPosto(ctx.tenantId(), storeId, name);
           return Reply{201, registration(ctx.svc, ctx.tenantId(), id)};
         }});

  // A new secret: the computer that held the old one is no longer the station.
  r.add({.method = "POST",
         .pattern = "/api/team/postos/:id/register",
         .auth = AuthMode::Tenant,
         .perms = {"team"},
         .handler = [](Ctx& ctx) -> Result<Reply> {
           Stmt q(ctx.svc.db(), "SELECT store_id FROM postos WHERE id = ? AND tenant_id = ?");
           q.bindAll(ctx.params["id"], ctx.tenantId());
           if (!q.step() || !ctx.me().access.mayUseStore(q.text(0))) return ApiError::notFound("Posto não encontrado.");
           return Reply{200, registration(ctx.svc, ctx.tenantId(), ctx.params["id"])};
         }});

  r.add({.method = "POST",
         .pattern = "/api/team/members/:id/pin",
         .auth = AuthMode::Tenant,
         .perms = {"team"},
         .handler = [](Ctx& ctx) -> Result<Reply> {
           const std::string pin = textMember(ctx.body, "pin").value_or("");
           if (!validPin(pin)) return ApiError::badRequest("O PIN tem 4 a 6 algarismos.", "INVALID_PIN");
           Stmt q(ctx.svc.db(), "SELECT 1 FROM members WHERE id = ? AND tenant_id = ?");
           q.bindAll(ctx.params["id"], ctx.tenantId());
           if (!q.step()) return ApiError::notFound("Funcionário não encontrado.");
           Stmt up(ctx.svc.db(), "UPDATE members SET pin_hash = ?, updated_at = ? WHERE id = ?");
           up.bindAll(hashPassword(pin, ctx.svc.accounts().cost()), ctx.svc.clock().nowIso(), ctx.params["id"]).run();
           lockoutOf(ctx.svc).clear("pin:" + ctx.params["id"]);
           return Reply{200, {{"success", true}}};
         }});

  r.add({.method = "POST",
         .pattern = "/api/auth/posto/staff",
         .auth = AuthMode::Public,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto st = checkedStation(ctx);
           if (!st) return st.error();
           Db& db = ctx.svc.db();
           auto tenant = ctx.svc.tenants().tenantJson(st->tenantId);
           Stmt store(db, "SELECT name, idle_minutes FROM stores WHERE id = ?");
           store.bindAll(st->storeId);
           store.step();
           json staff = json::array();
           Stmt m(db,
                  "SELECT id, name, role_label, store_ids FROM members WHERE tenant_id = ? AND active = 1 "
                  "AND pin_hash IS NOT NULL ORDER BY name, id");
           m.bindAll(st->tenantId);
           while (m.step())
             if (mayWorkIn(m.isNull(3) ? "" : m.text(3), m.isNull(3), st->storeId))
               staff.push_back({{"id", m.text(0)}, {"name", m.text(1)}, {"roleLabel", m.text(2)}});
           return Reply{200, {{"company", {{"name", tenant ? (*tenant)["company"]["name"] : json("")}}},
                              {"store", {{"name", store.text(0)}, {"idleMinutes", store.integer(1)}}},
                              {"posto", {{"name", st->name}}},
                              {"staff", staff}}};
         }});

  // Not serialised: the Argon2id check must not hold every other request up.
  r.add({.method = "POST",
         .pattern = "/api/auth/posto/pin",
         .auth = AuthMode::Public,
         .serialised = false,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           std::string uid, hash, storeIds;
           bool allStores = true;
           const std::string memberId = textMember(ctx.body, "memberId").value_or("");
           Lockout lockout = lockoutOf(ctx.svc);
           {
             auto lk = ctx.svc.db().lock();
             auto st = checkedStation(ctx);
             if (!st) return st.error();
             Stmt q(ctx.svc.db(),
                    "SELECT COALESCE(uid,''), COALESCE(pin_hash,''), store_ids FROM members "
                    "WHERE id = ? AND tenant_id = ? AND active = 1");
             q.bindAll(memberId, st->tenantId);
             if (!q.step() || q.text(1).empty()) return ApiError::notFound("Funcionário não encontrado neste posto.");
             uid = q.text(0), hash = q.text(1), allStores = q.isNull(2), storeIds = allStores ? "" : q.text(2);
             if (!mayWorkIn(storeIds, allStores, st->storeId))
               return ApiError::forbidden("Este funcionário não trabalha nesta loja.", "STORE_FORBIDDEN");
             if (lockout.locked("pin:" + memberId)) return lockedError(ctx.svc);
           }
           if (!verifyPassword(hash, textMember(ctx.body, "pin").value_or(""))) {
             if (lockout.fail("pin:" + memberId)) return lockedError(ctx.svc);
             return ApiError{401, "BAD_PIN", "PIN incorrecto.", std::nullopt};
           }
           lockout.clear("pin:" + memberId);
           auto lk = ctx.svc.db().lock();
           return sessionFor(ctx, uid);
         }});

  r.add({.method = "POST",
         .pattern = "/api/auth/staff/signin",
         .auth = AuthMode::Public,
         .serialised = false,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           const std::string nif = textMember(ctx.body, "nif").value_or("");
           const std::string username = textMember(ctx.body, "username").value_or("");
           const ApiError wrong{401, "INVALID_CREDENTIALS", "NIF, utilizador ou palavra-passe incorrectos.", std::nullopt};
           if (nif.empty() || username.empty()) return wrong;
           const std::string key = "staff:" + nif + ":" + username;
           Lockout lockout = lockoutOf(ctx.svc);
           std::string uid, hash;
           {
             auto lk = ctx.svc.db().lock();
             if (lockout.locked(key)) return lockedError(ctx.svc);
             Stmt q(ctx.svc.db(),
                    "SELECT COALESCE(m.uid,''), COALESCE(m.password_hash,'') FROM members m JOIN tenants t ON t.id = m.tenant_id "
                    "WHERE t.nif = ? AND m.username = ? COLLATE NOCASE AND m.active = 1 AND t.active = 1");
             q.bindAll(nif, username);
             if (q.step()) uid = q.text(0), hash = q.text(1);
           }
           if (hash.empty() || !verifyPassword(hash, textMember(ctx.body, "password").value_or(""))) {
             auto lk = ctx.svc.db().lock();
             if (lockout.fail(key)) return lockedError(ctx.svc);
             return wrong;
           }
           auto lk = ctx.svc.db().lock();
           lockout.clear(key);
           return sessionFor(ctx, uid);
         }});
}

}  // namespace zcloud
