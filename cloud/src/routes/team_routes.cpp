// The team pages' endpoints: the overview, stores, switching stations off, and staff members with
// their PIN and password. Every route needs `team`; a member never acts on a store or a person
// beyond his own reach, and members who hold `team` (the caller among them) are the owner's to change.
#include "core/fields.h"
#include "domain/credentials.h"
#include "domain/stations.h"
#include "domain/team.h"
#include "routes/routes.h"
#include "routes/modules.h"

namespace zcloud {

using nlohmann::json;

// The hash of an optional password (null or absent: none), checked for length first.
static Result<std::optional<std::string>> passwordHashOf(Ctx& ctx, const std::optional<std::string>& password) {
  if (!password) return std::optional<std::string>();
  if (auto problem = passwordProblem(*password)) return *problem;
  auto hash = ZUV_TRY(ctx.mods.hasher.hash(*password));
  return std::optional<std::string>(hash);
}

// The hashes of a new member's PIN and password, made before the request's transaction.
struct MemberSecrets {
  std::string pinHash;
  std::optional<std::string> passwordHash;
};

// The refusals a read can tell come first, so a refused request costs no hash; the handler
// checks again inside the transaction.
static std::optional<ApiError> hashMemberSecrets(Ctx& ctx) {
  auto m = ZUV_TRY(checkedMember(ctx.body));
  Fields f(ctx.body);
  auto pin = ZUV_TRY(f.text("pin"));
  if (auto e = pinProblem(pin)) return *e;
  auto password = ZUV_TRY(f.optText("password"));
  if (auto e = ctx.mods.team.refusalToAdd(ctx.reach(), m)) return *e;
  if (password)
    if (auto problem = passwordProblem(*password)) return *problem;
  auto pinHash = ZUV_TRY(ctx.mods.hasher.hash(pin));
  auto passwordHash = ZUV_TRY(passwordHashOf(ctx, password));
  ctx.prepared = MemberSecrets{pinHash, passwordHash};
  return std::nullopt;
}

static Result<Reply> createMember(Ctx& ctx) {
  auto m = ZUV_TRY(checkedMember(ctx.body));
  const auto* secrets = std::any_cast<MemberSecrets>(&ctx.prepared);
  if (!secrets) return ApiError();
  auto id = ZUV_TRY(ctx.mods.team.createMember(ctx.reach(), m, secrets->pinHash, secrets->passwordHash));
  return Reply{201, {{"success", true}, {"member", {{"id", id}}}}};
}

static Result<Reply> updateMember(Ctx& ctx) {
  auto m = ZUV_TRY(checkedMember(ctx.body));
  if (auto e = ctx.mods.team.updateMember(ctx.reach(), ctx.params["id"], m)) return *e;
  return Reply{200, {{"success", true}}};
}

// A new PIN or password: checked and hashed before the request's transaction, written in it.
static std::optional<ApiError> hashNewPin(Ctx& ctx) {
  auto pin = ZUV_TRY(Fields(ctx.body).text("pin"));
  if (auto e = pinProblem(pin)) return *e;
  ZUV_TRY(ctx.mods.team.reachableMember(ctx.reach(), ctx.params["id"]));
  auto hash = ZUV_TRY(ctx.mods.hasher.hash(pin));
  ctx.prepared = hash;
  return std::nullopt;
}

static Result<Reply> setPin(Ctx& ctx) {
  const auto* hash = std::any_cast<std::string>(&ctx.prepared);
  if (!hash) return ApiError();
  const std::string id = ctx.params["id"];
  if (auto e = ctx.mods.team.setPin(ctx.reach(), id, *hash)) return *e;
  // A new PIN also lifts a lock-out.
  ctx.mods.lockout.clear(pinAttemptKey(id));
  return Reply{200, {{"success", true}}};
}

static std::optional<ApiError> hashNewPassword(Ctx& ctx) {
  auto password = ZUV_TRY(Fields(ctx.body).optText("password"));
  ZUV_TRY(ctx.mods.team.reachableMember(ctx.reach(), ctx.params["id"]));
  auto hash = ZUV_TRY(passwordHashOf(ctx, password));
  ctx.prepared = hash;
  return std::nullopt;
}

static Result<Reply> setPassword(Ctx& ctx) {
  const auto* hash = std::any_cast<std::optional<std::string>>(&ctx.prepared);
  if (!hash) return ApiError();
  const std::string id = ctx.params["id"];
  if (auto e = ctx.mods.team.setPassword(ctx.reach(), id, *hash)) return *e;
  ctx.mods.lockout.clear(passwordAttemptKey(id));
  return Reply{200, {{"success", true}, {"hasPassword", hash->has_value()}}};
}

// A replay answers the stored copy only while the caller may still act on the member it names.
static Result<Reply> replayCreated(Ctx& ctx, Reply stored) {
  ZUV_TRY(
      ctx.mods.team.reachableMember(ctx.reach(), stored.body.value(json::json_pointer("/member/id"), std::string())));
  return stored;
}
static Result<Reply> replayUpdated(Ctx& ctx, Reply stored) {
  ZUV_TRY(ctx.mods.team.reachableMember(ctx.reach(), ctx.params["id"]));
  return stored;
}

static Result<Reply> removeMember(Ctx& ctx) {
  if (auto e = ctx.mods.team.removeMember(ctx.reach(), ctx.params["id"])) return *e;
  return Reply{200, {{"success", true}}};
}

static Result<Reply> saveStore(Ctx& ctx, bool create) {
  auto s = ZUV_TRY(checkedStore(ctx.body));
  if (create) {
    auto id = ZUV_TRY(ctx.mods.team.createStore(ctx.reach(), s));
    return Reply{201, {{"success", true}, {"store", {{"id", id}}}}};
  }
  if (auto e = ctx.mods.team.updateStore(ctx.reach(), ctx.params["id"], s)) return *e;
  return Reply{200, {{"success", true}}};
}

void addTeamRoutes(Router& r) {
  r.add({.method = "GET",
         .pattern = "/api/team",
         .auth = AuthMode::Tenant,
         .perms = {"team"},
         .handler = [](Ctx& ctx) -> Result<Reply> {
           return Reply{200, ctx.mods.team.overview(ctx.reach())};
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
           auto active = ZUV_TRY(Fields(ctx.body).optBoolean("active"));
           if (!active) return ApiError::badRequest("Indique «active».", "MISSING_FIELDS");
           if (auto e = ctx.mods.team.setPostoActive(ctx.reach(), ctx.params["id"], *active)) return *e;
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
         .handler = setPin,
         .prepare = hashNewPin,
         .activity = logs("team", "member.pin", "Mudou o PIN de um membro da equipa", nullptr)});
  r.add({.method = "POST",
         .pattern = "/api/team/members/:id/password",
         .auth = AuthMode::Tenant,
         .perms = {"team"},
         .handler = setPassword,
         .prepare = hashNewPassword,
         .activity = logs("team", "member.password", "Mudou a palavra-passe de um membro da equipa", nullptr)});
}

}  // namespace zcloud
