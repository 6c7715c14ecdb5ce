// E-mail accounts: sign-up with its verification e-mail, resend, password reset and the check of
// the e-mailed one-time codes.
#include "core/fields.h"
#include "core/text.h"
#include "domain/credentials.h"
#include "routes/routes.h"
#include "service.h"

namespace zcloud {

using nlohmann::json;

static constexpr int64_t kVerifyTtl = 3 * 24 * 3600;
static constexpr int64_t kResetTtl = 3600;

static bool plausibleEmail(const std::string& e) {
  const auto at = e.find('@');
  return e.size() <= 254 && at != std::string::npos && at > 0 && e.find('.', at) != std::string::npos &&
         e.find(' ') == std::string::npos && !hasControlChars(e);
}

static void sendCode(Service& svc, const User& u, const std::string& kind, int64_t ttl) {
  const std::string code = AuthCodes(svc.db(), svc.clock()).issue(u.uid, kind, ttl);
  // The link opens in the computer's browser: the service serves the page's /auth/action screen.
  const std::string link = svc.siteOrigin() + "/auth/action?mode=" + kind + "&oobCode=" + code;
  svc.mailbox().send({u.email, kind, code, link, svc.clock().nowIso()});
}

void addAccountRoutes(Router& r) {
  r.add({.method = "POST",
         .pattern = "/api/auth/proxy/signup",
         .auth = AuthMode::Public,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           Fields f(ctx.body);
           auto email = f.text("email");
           if (!email) return email.error();
           auto password = f.text("password");
           if (!password) return password.error();
           auto rawName = f.text("name");
           if (!rawName) return rawName.error();
           if (!plausibleEmail(*email)) return ApiError::badRequest("Indique um email válido.", "INVALID_EMAIL");
           if (utf8Length(*password) < 8)
             return ApiError::badRequest("A palavra-passe precisa de 8 caracteres ou mais.", "WEAK_PASSWORD");
           std::string name;
           if (!trimText(*rawName).empty()) {
             auto n = checkedName(*rawName, kPersonNameMax, "");
             if (!n) return n.error();
             name = *n;
           }
           if (ctx.svc.accounts().byEmail(*email))
             return ApiError{409, "EMAIL_EXISTS", "Já existe uma conta com este email.", std::nullopt};
           auto user = ctx.svc.accounts().createUser(*email, *password, name, false);
           if (!user) return user.error();
           sendCode(ctx.svc, *user, "verifyEmail", kVerifyTtl);
           return Reply{201, {{"email", user->email}}};
         }});

  // Needs the password, so nobody can flood someone else's inbox.
  r.add({.method = "POST",
         .pattern = "/api/auth/proxy/resend-verification",
         .auth = AuthMode::Public,
         .serialised = false,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           Fields f(ctx.body);
           auto email = f.text("email");
           if (!email) return email.error();
           auto password = f.text("password");
           if (!password) return password.error();
           auto t = ctx.svc.accounts().signIn(*email, *password);
           if (t) return Reply{200, {{"success", true}, {"verified", true}}};
           if (t.error().code != "EMAIL_NOT_VERIFIED") return t.error();
           auto lk = ctx.svc.db().lock();
           if (auto u = ctx.svc.accounts().byEmail(*email)) sendCode(ctx.svc, *u, "verifyEmail", kVerifyTtl);
           return Reply{200, {{"success", true}}};
         }});

  // The answer is the same whether or not the address has an account.
  r.add({.method = "POST",
         .pattern = "/api/auth/proxy/reset",
         .auth = AuthMode::Public,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto email = Fields(ctx.body).text("email");
           if (!email) return email.error();
           if (!plausibleEmail(*email)) return ApiError::badRequest("Indique um email válido.", "INVALID_EMAIL");
           if (auto u = ctx.svc.accounts().byEmail(*email); u && !u->disabled)
             sendCode(ctx.svc, *u, "resetPassword", kResetTtl);
           return Reply{200, {{"success", true}}};
         }});

  r.add({.method = "POST",
         .pattern = "/api/auth/proxy/action",
         .auth = AuthMode::Public,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           Fields f(ctx.body);
           auto modeField = f.text("mode");
           if (!modeField) return modeField.error();
           auto codeField = f.text("oobCode");
           if (!codeField) return codeField.error();
           auto passwordField = f.optText("newPassword");
           if (!passwordField) return passwordField.error();
           const std::string& mode = *modeField;
           const std::string& code = *codeField;
           const std::optional<std::string>& newPassword = *passwordField;
           if (mode != "verifyEmail" && mode != "resetPassword")
             return ApiError::badRequest("Este link não é válido.", "INVALID_MODE");
           if (newPassword && utf8Length(*newPassword) < 8)
             return ApiError::badRequest("A palavra-passe precisa de 8 caracteres ou mais.", "WEAK_PASSWORD");
           // A reset link is looked at first (no password yet) and used when the new one is sent.
           const bool consume = mode == "verifyEmail" || newPassword.has_value();
           auto uid = AuthCodes(ctx.svc.db(), ctx.svc.clock()).check(code, mode, consume);
           if (!uid) return ApiError::badRequest("Este link expirou ou já foi usado. Peça outro.", "INVALID_OOB_CODE");
           auto user = ctx.svc.accounts().byUid(*uid);
           if (!user) return ApiError::badRequest("Este link expirou ou já foi usado. Peça outro.", "INVALID_OOB_CODE");
           if (mode == "verifyEmail") ctx.svc.accounts().markVerified(*uid);
           if (mode == "resetPassword" && newPassword) {
             ctx.svc.accounts().setPassword(*uid, *newPassword);
             // Whoever got in with the old password (or reset link) is signed out.
             ctx.svc.accounts().endAllSessions(*uid);
             ctx.svc.accounts().markVerified(*uid);
           }
           return Reply{200, {{"email", user->email}, {"done", consume}}};
         }});
}

}  // namespace zcloud
