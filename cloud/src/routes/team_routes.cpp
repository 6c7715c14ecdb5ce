// The team pages' endpoints: the overview, stores, switching stations off, and staff members with
// their PIN and password. Every route needs `team`; a member never acts on a store or a person
// beyond his own reach, and members who hold `team` (the caller among them) are the owner's to change.
#include "core/fields.h"
#include "domain/credentials.h"
#include "domain/stations.h"
#include "domain/team.h"
#include "routes/routes.h"
#include "service.h"

namespace zcloud {

using nlohmann::json;

static ApiError storeNotFound() { return ApiError::notFound("Loja não encontrada."); }

// Every store of the member's list is one of the company's.
static std::optional<ApiError> unknownStore(Ctx& ctx, const MemberInput& m) {
  for (const auto& id : m.storeIds)
    if (!ctx.svc.tenants().storeExists(ctx.tenantId(), id)) return storeNotFound();
  return std::nullopt;
}

static ApiError usernameTaken() {
  return ApiError{409, "USERNAME_TAKEN", "Já existe um funcionário com este utilizador.", std::nullopt};
}

// The hash of an optional password (null or absent: none), checked for length first.
static Result<std::optional<std::string>> passwordHashOf(Ctx& ctx, const std::optional<std::string>& password) {
  if (!password) return std::optional<std::string>();
  if (auto problem = passwordProblem(*password)) return *problem;
  auto hash = ctx.svc.hasher().hash(*password);
  if (!hash) return hash.error();
  return std::optional<std::string>(*hash);
}

// The hashes of a new member's PIN and password, made before the request's transaction.
struct MemberSecrets {
  std::string pinHash;
  std::optional<std::string> passwordHash;
};

// The refusals a read can tell come first, so a refused request costs no hash; the handler
// checks again inside the transaction.
static std::optional<ApiError> hashMemberSecrets(Ctx& ctx) {
  auto m = checkedMember(ctx.body);
  if (!m) return m.error();
  Fields f(ctx.body);
  auto pin = f.text("pin");
  if (!pin) return pin.error();
  if (auto e = pinProblem(*pin)) return *e;
  auto password = f.optText("password");
  if (!password) return password.error();
  if (auto e = unknownStore(ctx, *m)) return *e;
  if (auto e = refusalToActOn(ctx.reach().access(), accessOf(*m, std::nullopt))) return *e;
  if (ctx.svc.team().usernameTaken(ctx.tenantId(), m->username, "")) return usernameTaken();
  if (*password)
    if (auto problem = passwordProblem(**password)) return *problem;
  auto pinHash = ctx.svc.hasher().hash(*pin);
  if (!pinHash) return pinHash.error();
  auto passwordHash = passwordHashOf(ctx, *password);
  if (!passwordHash) return passwordHash.error();
  ctx.prepared = MemberSecrets{*pinHash, *passwordHash};
  return std::nullopt;
}

static Result<Reply> createMember(Ctx& ctx) {
  auto m = checkedMember(ctx.body);
  if (!m) return m.error();
  const auto* secrets = std::any_cast<MemberSecrets>(&ctx.prepared);
  if (!secrets) return ApiError();
  if (auto e = unknownStore(ctx, *m)) return *e;
  if (auto e = refusalToActOn(ctx.reach().access(), accessOf(*m, std::nullopt))) return *e;
  if (ctx.svc.team().usernameTaken(ctx.tenantId(), m->username, "")) return usernameTaken();
  const std::string id = ctx.svc.team().createMember(ctx.tenantId(), *m, secrets->pinHash, secrets->passwordHash);
  return Reply{201, {{"success", true}, {"member", {{"id", id}}}}};
}

static Result<Reply> updateMember(Ctx& ctx) {
  const std::string id = ctx.params["id"];
  auto m = checkedMember(ctx.body);
  if (!m) return m.error();
  auto before = ctx.svc.team().memberInput(ctx.tenantId(), id);
  if (!before) return ApiError::notFound("Funcionário não encontrado.");
  if (auto e = unknownStore(ctx, *m)) return *e;
  if (auto e = refusalToActOn(ctx.reach().access(), accessOf(*before, id))) return *e;
  if (auto e = refusalToActOn(ctx.reach().access(), accessOf(*m, id))) return *e;
  if (ctx.svc.team().usernameTaken(ctx.tenantId(), m->username, id)) return usernameTaken();
  ctx.svc.team().updateMember(ctx.tenantId(), id, *m);
  // Switched on again, he signs in anew: a session from before the deactivation stays ended.
  if (before->active == false && m->active == true) ctx.svc.accounts().endMemberSessions(id);
  return Reply{200, {{"success", true}}};
}

// The target of a route, once the caller may act on it.
static Result<std::string> reachableMember(Ctx& ctx, const std::string& id) {
  auto target = ctx.svc.team().memberInput(ctx.tenantId(), id);
  if (!target) return ApiError::notFound("Funcionário não encontrado.");
  if (auto e = refusalToActOn(ctx.reach().access(), accessOf(*target, id))) return *e;
  return id;
}

static Result<Reply> setPin(Ctx& ctx) {
  auto pin = Fields(ctx.body).text("pin");
  if (!pin) return pin.error();
  if (auto e = pinProblem(*pin)) return *e;
  auto id = reachableMember(ctx, ctx.params["id"]);
  if (!id) return id.error();
  auto hash = ctx.svc.hasher().hash(*pin);
  if (!hash) return hash.error();
  Transaction tx(ctx.svc.db());
  if (!ctx.svc.stations().memberExists(ctx.tenantId(), *id)) return ApiError::notFound("Funcionário não encontrado.");
  ctx.svc.stations().setPin(*id, *hash);
  // A new PIN also lifts a lock-out.
  ctx.svc.lockout().clear(pinAttemptKey(*id));
  tx.commit();
  return Reply{200, {{"success", true}}};
}

static Result<Reply> setPassword(Ctx& ctx) {
  auto password = Fields(ctx.body).optText("password");
  if (!password) return password.error();
  auto id = reachableMember(ctx, ctx.params["id"]);
  if (!id) return id.error();
  auto hash = passwordHashOf(ctx, *password);
  if (!hash) return hash.error();
  Transaction tx(ctx.svc.db());
  if (!ctx.svc.stations().memberExists(ctx.tenantId(), *id)) return ApiError::notFound("Funcionário não encontrado.");
  ctx.svc.team().setPassword(*id, *hash);
  ctx.svc.lockout().clear(passwordAttemptKey(*id));
  tx.commit();
  return Reply{200, {{"success", true}, {"hasPassword", hash->has_value()}}};
}

// A replay answers the stored copy only while the caller may still act on the member it names.
static Result<Reply> replayCreated(Ctx& ctx, Reply stored) {
  auto id = reachableMember(ctx, stored.body.value(json::json_pointer("/member/id"), std::string()));
  if (!id) return id.error();
  return stored;
}
static Result<Reply> replayUpdated(Ctx& ctx, Reply stored) {
  auto id = reachableMember(ctx, ctx.params["id"]);
  if (!id) return id.error();
  return stored;
}

static Result<Reply> removeMember(Ctx& ctx) {
  auto id = reachableMember(ctx, ctx.params["id"]);
  if (!id) return id.error();
  auto uid = ctx.svc.team().removeMember(ctx.tenantId(), *id);
  if (!uid) return ApiError::notFound("Funcionário não encontrado.");
  if (!uid->empty()) ctx.svc.accounts().endAllSessions(*uid);
  return Reply{200, {{"success", true}}};
}

static Result<Reply> saveStore(Ctx& ctx, bool create) {
  auto s = checkedStore(ctx.body);
  if (!s) return s.error();
  const Reach& me = ctx.reach();
  if (create) {
    // A new store is outside every list of stores: only who reaches them all makes one.
    if (!me.everyStore())
      return ApiError::forbidden("Só quem trabalha em todas as lojas pode criar uma loja.", "STORE_FORBIDDEN");
    const std::string id = ctx.svc.team().createStore(ctx.tenantId(), *s);
    return Reply{201, {{"success", true}, {"store", {{"id", id}}}}};
  }
  const std::string id = ctx.params["id"];
  if (!ctx.svc.tenants().storeExists(ctx.tenantId(), id) || !me.reachesStore(id)) return storeNotFound();
  ctx.svc.team().updateStore(ctx.tenantId(), id, *s);
  // Closed, its stations stop: the sessions opened at them end, and reopening brings none back.
  if (s->active == false) ctx.svc.accounts().endStoreSessions(id);
  return Reply{200, {{"success", true}}};
}

void addTeamRoutes(Router& r) {
  r.add({.method = "GET",
         .pattern = "/api/team",
         .auth = AuthMode::Tenant,
         .perms = {"team"},
         .handler = [](Ctx& ctx) -> Result<Reply> {
           return Reply{200, ctx.svc.team().overview(ctx.reach())};
         }});

  r.add({.method = "POST",
         .pattern = "/api/team/stores",
         .auth = AuthMode::Tenant,
         .perms = {"team"},
         .idempotent = true,
         .handler = [](Ctx& ctx) { return saveStore(ctx, true); },
         .activity = logs("team", "store.create", "Criou a loja")});
  r.add({.method = "PUT",
         .pattern = "/api/team/stores/:id",
         .auth = AuthMode::Tenant,
         .perms = {"team"},
         .idempotent = true,
         .handler = [](Ctx& ctx) { return saveStore(ctx, false); },
         .activity = logs("team", "store.update", "Alterou a loja")});

  r.add({.method = "PATCH",
         .pattern = "/api/team/postos/:id",
         .auth = AuthMode::Tenant,
         .perms = {"team"},
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto active = Fields(ctx.body).optBoolean("active");
           if (!active) return active.error();
           if (!*active) return ApiError::badRequest("Indique «active».", "MISSING_FIELDS");
           auto p = ctx.svc.stations().posto(ctx.tenantId(), ctx.params["id"]);
           if (!p || !ctx.reach().reachesStore(p->storeId)) return ApiError::notFound("Posto não encontrado.");
           ctx.svc.team().setPostoActive(ctx.tenantId(), p->id, **active);
           ctx.svc.accounts().endStationSessions(p->id);
           return Reply{200, {{"success", true}}};
         },
         .activity = logs("team", "posto.update", "Alterou o posto")});

  // In the request's transaction, so a replayed creation answers the first one; the PIN and the
  // password are hashed before it.
  r.add({.method = "POST",
         .pattern = "/api/team/members",
         .auth = AuthMode::Tenant,
         .perms = {"team"},
         .idempotent = true,
         .handler = createMember,
         .prepare = hashMemberSecrets,
         .replay = replayCreated,
         .activity = logs("team", "member.create", "Adicionou à equipa")});
  r.add({.method = "PUT",
         .pattern = "/api/team/members/:id",
         .auth = AuthMode::Tenant,
         .perms = {"team"},
         .idempotent = true,
         .handler = updateMember,
         .replay = replayUpdated,
         .activity = logs("team", "member.update", "Alterou o membro da equipa")});
  r.add({.method = "DELETE",
         .pattern = "/api/team/members/:id",
         .auth = AuthMode::Tenant,
         .perms = {"team"},
         .idempotent = true,
         .handler = removeMember,
         .activity = logs("team", "member.delete", "Retirou uma pessoa da equipa", nullptr)});
  r.add({.method = "POST",
         .pattern = "/api/team/members/:id/pin",
         .auth = AuthMode::Tenant,
         .perms = {"team"},
         .serialised = false,
         .handler = setPin,
         .activity = logs("team", "member.pin", "Mudou o PIN de um membro da equipa", nullptr)});
  r.add({.method = "POST",
         .pattern = "/api/team/members/:id/password",
         .auth = AuthMode::Tenant,
         .perms = {"team"},
         .serialised = false,
         .handler = setPassword,
         .activity = logs("team", "member.password", "Mudou a palavra-passe de um membro da equipa", nullptr)});
}

}  // namespace zcloud
