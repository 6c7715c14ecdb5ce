// Sign-in proxy, session renewal and the signed-in user's own profile.
#include <algorithm>
#include <cctype>

#include "routes/routes.h"
#include "service.h"

namespace zcloud {

using nlohmann::json;

std::optional<std::string> textMember(const json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

static std::string trimmed(std::string s) {
  auto sp = [](unsigned char c) { return std::isspace(c); };
  while (!s.empty() && sp(s.back())) s.pop_back();
  size_t i = 0;
  while (i < s.size() && sp(s[i])) ++i;
  return s.substr(i);
}

json profileJson(const Caller& c) {
  const User& u = c.user;
  return {{"uid", u.uid},
          {"tenantId", u.tenantId},
          {"name", u.name},
          {"email", u.email},
          {"phone", u.phone},
          {"avatarUrl", u.avatarUrl},
          {"kind", c.member ? "member" : "account"},
          {"tourDoneAt", u.tourDoneAt},
          {"access", accessJson(c.access)}};
}

static json tokensJson(const SessionTokens& t) {
  json j{{"idToken", t.idToken}, {"refreshToken", t.refreshToken}, {"expiresIn", t.expiresIn}};
  if (!t.displayName.empty()) j["displayName"] = t.displayName;
  return j;
}

// Re-reads the caller after a change, keeping the session and access already checked.
static Caller reread(Ctx& ctx) {
  Caller c = ctx.me();
  if (auto u = ctx.svc.accounts().byUid(c.user.uid)) {
    const std::string tenant = c.user.tenantId;
    c.user = *u;
    if (c.member) c.user.tenantId = tenant;
  }
  return c;
}

void addAuthRoutes(Router& r) {
  // Not serialised: the Argon2id check must not hold every other request up.
  r.add({.method = "POST",
         .pattern = "/api/auth/proxy/signin",
         .auth = AuthMode::Public,
         .serialised = false,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto email = textMember(ctx.body, "email");
           auto password = textMember(ctx.body, "password");
           if (!email || !password || email->empty() || password->empty())
             return ApiError::badRequest("Indique o email e a palavra-passe.", "MISSING_FIELDS");
           auto t = ctx.svc.accounts().signIn(*email, *password);
           if (!t) return t.error();
           return Reply{200, tokensJson(*t)};
         }});

  r.add({.method = "POST",
         .pattern = "/api/auth/proxy/refresh",
         .auth = AuthMode::Public,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto t = ctx.svc.accounts().refresh(textMember(ctx.body, "refreshToken").value_or(""));
           if (!t) return t.error();
           return Reply{200, tokensJson(*t)};
         }});

  r.add({.method = "POST",
         .pattern = "/api/auth/sync",
         .auth = AuthMode::Session,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           const User& u = ctx.me().user;
           // A name the person already has (possibly edited on the account page) is not replaced.
           if (auto name = textMember(ctx.body, "name"); name && u.name.empty() && !trimmed(*name).empty())
             ctx.svc.accounts().setName(u.uid, trimmed(*name).substr(0, 120));
           if (auto avatar = textMember(ctx.body, "avatarUrl");
               avatar && avatar->size() <= 2048 && (avatar->empty() || avatar->rfind("https://", 0) == 0))
             ctx.svc.accounts().setAvatar(u.uid, *avatar);
           return Reply{200, profileJson(reread(ctx))};
         }});

  r.add(
      {.method = "GET", .pattern = "/api/auth/me", .auth = AuthMode::Session, .handler = [](Ctx& ctx) -> Result<Reply> {
         return Reply{200, profileJson(ctx.me())};
       }});

  r.add({.method = "PATCH",
         .pattern = "/api/auth/me",
         .auth = AuthMode::Session,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto name = textMember(ctx.body, "name");
           if (!name || trimmed(*name).empty()) return ApiError::badRequest("Indique o seu nome.", "INVALID_NAME");
           const std::string n = trimmed(*name);
           if (n.size() > 120) return ApiError::badRequest("O nome tem mais de 120 caracteres.", "INVALID_NAME");
           ctx.svc.accounts().setName(ctx.me().user.uid, n);
           return Reply{200, profileJson(reread(ctx))};
         }});

  r.add({.method = "POST",
         .pattern = "/api/auth/logout",
         .auth = AuthMode::Session,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           ctx.svc.accounts().endSession(ctx.me().sessionId);
           return Reply{200, {{"success", true}}};
         }});

  r.add({.method = "POST",
         .pattern = "/api/auth/tour",
         .auth = AuthMode::Session,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           if (ctx.body.value("done", false) != true) return ApiError::badRequest("Pedido inválido.");
           std::string at = ctx.me().user.tourDoneAt;
           if (at.empty()) {
             at = ctx.svc.clock().nowIso();
             ctx.svc.accounts().setTourDone(ctx.me().user.uid, at);
           }
           return Reply{200, {{"success", true}, {"tourDoneAt", at}}};
         }});
}

}  // namespace zcloud
