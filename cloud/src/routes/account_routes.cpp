// E-mail accounts: sign-up with its verification e-mail, resend, password reset and the check of
// the e-mailed one-time codes.
#include "core/fields.h"
#include "core/text.h"
#include "domain/credentials.h"
#include "routes/routes.h"
#include "routes/modules.h"

namespace zcloud {

using nlohmann::json;

static constexpr int64_t kVerifyTtl = 3 * 24 * 3600;
static constexpr int64_t kResetTtl = 3600;

static bool plausibleEmail(const std::string& e) {
  const auto at = e.find('@');
  return e.size() <= 254 && at != std::string::npos && at > 0 && e.find('.', at) != std::string::npos &&
         e.find(' ') == std::string::npos && !hasControlChars(e);
}

// The links open in the computer's browser: the service serves the page's public screens.
static std::string siteOf(Modules& mods) { return mods.siteOrigin(); }

static void sendCode(Modules& mods, const User& u, const std::string& kind, int64_t ttl) {
  const std::string code = mods.authCodes.issue(u.uid, kind, ttl);
  mods.mailbox.send(
      {u.email, kind, code, siteOf(mods) + "/auth/action?mode=" + kind + "&oobCode=" + code, mods.clock.nowIso()});
}

// Sign-up for an address that has an account answers as a new sign-up does (nobody learns which
// addresses exist); the address's owner is told by e-mail, with the way to a new password.
static void tellAccountExists(Modules& mods, const User& u) {
  mods.mailbox.send({u.email, "accountExists", "", siteOf(mods) + "/recuperar-senha", mods.clock.nowIso()});
}

static ApiError spentCode() {
  return ApiError::badRequest("Este link expirou ou já foi usado. Peça outro.", "INVALID_OOB_CODE");
}

// A link of an e-mail being used: the code looked at, and for a reset the new password hashed.
struct CodeUse {
  std::string mode, code, uid, email, hash;
  bool consume = false;
};

static std::optional<ApiError> readCodeUse(Ctx& ctx) {
  Fields f(ctx.body);
  auto modeField = ZUV_TRY(f.text("mode"));
  auto codeField = ZUV_TRY(f.text("oobCode"));
  auto passwordField = ZUV_TRY(f.optText("newPassword"));
  const std::string& mode = modeField;
  const std::optional<std::string>& newPassword = passwordField;
  if (mode != "verifyEmail" && mode != "resetPassword")
    return ApiError::badRequest("Este link não é válido.", "INVALID_MODE");
  if (newPassword)
    if (auto problem = passwordProblem(*newPassword)) return *problem;
  auto uid = ctx.mods.authCodes.peek(codeField, mode);
  if (!uid) return spentCode();
  auto user = ctx.mods.accounts.byUid(*uid);
  if (!user) return spentCode();
  CodeUse use{mode, codeField, *uid, user->email, "", false};
  // A reset link is looked at first (no password yet) and used when the new one is sent.
  use.consume = mode == "verifyEmail" || newPassword.has_value();
  if (use.consume && mode == "resetPassword") {
    auto h = ZUV_TRY(ctx.mods.hasher.hash(*newPassword));
    use.hash = h;
  }
  ctx.prepared = std::move(use);
  return std::nullopt;
}

void addAccountRoutes(Router& r) {
  // Not serialised: the password is hashed before the short write, outside every transaction.
  r.add({.method = "POST",
         .pattern = "/api/auth/proxy/signup",
         .auth = AuthMode::Public,
         .serialised = false,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           Fields f(ctx.body);
           auto email = ZUV_TRY(f.text("email"));
           auto password = ZUV_TRY(f.text("password"));
           auto rawName = ZUV_TRY(f.text("name"));
           if (!plausibleEmail(email)) return ApiError::badRequest("Indique um email válido.", "INVALID_EMAIL");
           if (auto problem = passwordProblem(password)) return *problem;
           std::string name;
           if (!trimText(rawName).empty()) {
             auto n = ZUV_TRY(checkedName(rawName, kPersonNameMax, ""));
             name = n;
           }
           const Reply answer{201, {{"email", normalEmail(email)}}};
           // Known or not, the same hash is made, so the answer takes the same time.
           auto user = ctx.mods.accounts.createUser(email, password, name, false);
           if (!user && user.error().code == "EMAIL_EXISTS") {
             if (auto known = ctx.mods.accounts.byEmail(email)) tellAccountExists(ctx.mods, *known);
             return answer;
           }
           if (!user) return user.error();
           sendCode(ctx.mods, *user, "verifyEmail", kVerifyTtl);
           return answer;
         }});

  // Needs the password, so nobody can flood someone else's inbox. Opens no session.
  r.add({.method = "POST",
         .pattern = "/api/auth/proxy/resend-verification",
         .auth = AuthMode::Public,
         .serialised = false,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           Fields f(ctx.body);
           auto email = ZUV_TRY(f.text("email"));
           auto password = ZUV_TRY(f.text("password"));
           auto user = ZUV_TRY(ctx.mods.accounts.checkPassword(email, password, ctx.req.remote_addr,
                                                               Accounts::PasswordUse::ResendVerification));
           if (user.disabled) return ApiError::forbidden("Esta conta está desactivada.", "USER_DISABLED");
           if (user.verified) return Reply{200, {{"success", true}, {"verified", true}}};
           sendCode(ctx.mods, user, "verifyEmail", kVerifyTtl);
           return Reply{200, {{"success", true}}};
         }});

  // The answer is the same whether or not the address has an account.
  r.add({.method = "POST",
         .pattern = "/api/auth/proxy/reset",
         .auth = AuthMode::Public,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto email = ZUV_TRY(Fields(ctx.body).text("email"));
           if (!plausibleEmail(email)) return ApiError::badRequest("Indique um email válido.", "INVALID_EMAIL");
           if (auto u = ctx.mods.accounts.byEmail(email); u && !u->disabled)
             sendCode(ctx.mods, *u, "resetPassword", kResetTtl);
           return Reply{200, {{"success", true}}};
         }});

  // A new password is hashed before the request's transaction, in which the code is used.
  r.add({.method = "POST",
         .pattern = "/api/auth/proxy/action",
         .auth = AuthMode::Public,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           const auto* use = std::any_cast<CodeUse>(&ctx.prepared);
           if (!use) return ApiError();
           if (!use->consume) return Reply{200, {{"email", use->email}, {"done", false}}};
           // Using a code spends every other live code of its kind for the account.
           if (ctx.mods.authCodes.consume(use->code, use->mode) != use->uid) return spentCode();
           if (use->mode == "resetPassword") {
             ctx.mods.accounts.setPasswordHash(use->uid, use->hash);
             // Whoever got in with the old password (or reset link) is signed out.
             ctx.mods.accounts.endAllSessions(use->uid);
           }
           ctx.mods.accounts.markVerified(use->uid);
           return Reply{200, {{"email", use->email}, {"done", true}}};
         },
         .prepare = readCodeUse});
}

}  // namespace zcloud
