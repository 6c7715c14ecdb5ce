// Sign-in proxy, session renewal and the signed-in user's own profile.
#include "core/fields.h"
#include "core/text.h"
#include "routes/routes.h"
#include "routes/modules.h"

namespace zcloud {

using nlohmann::json;

// Turns account requests into calls on the accounts module and shapes the two answers clients get:
// tokens for sign-in and renewal, a profile for the routes about the signed-in person. ZUV_TRY
// leaves a handler at the first refusal, so later writes and notes are skipped. ctx.me() still
// holds the caller as loaded before a write, which is why handlers that change the profile answer
// through a fresh read. Names typed by the person pass a strict check that trims first and refuses
// what does not fit.
Result<std::string> checkedName(const std::string& raw, size_t maxChars, const std::string& missingText) {
  const std::string n = trimText(raw);
  if (n.empty()) return ApiError::badRequest(missingText, "INVALID_NAME");
  if (hasControlChars(n)) return ApiError::badRequest("O nome tem caracteres que não são permitidos.", "INVALID_NAME");
  // Counts characters, not bytes: "João" is 4 characters though UTF-8 stores it in 5 bytes. A name
  // of exactly maxChars passes.
  if (utf8Length(n) > maxChars)
    return ApiError::badRequest("O nome tem mais de " + std::to_string(maxChars) + " caracteres.", "INVALID_NAME");
  return n;
}

// Takes the whole Caller because kind and access belong to the request's caller, not to the stored
// user.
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
  // The key is left out when there is no name, so a reader must test for its presence.
  if (!t.displayName.empty()) j["displayName"] = t.displayName;
  return j;
}

// Re-reads the caller after a change, keeping the session and access already checked.
static Caller reread(Ctx& ctx) {
  Caller c = ctx.me();
  // If the account is no longer found, the copy from the start of the request is returned
  // unchanged.
  if (auto u = ctx.mods.accounts.byUid(c.user.uid)) {
    // Saved before the assignment below overwrites the whole user: a member keeps the tenant this
    // request was resolved to, whatever tenantId the stored record carries.
    const std::string tenant = c.user.tenantId;
    c.user = *u;
    if (c.member) c.user.tenantId = tenant;
  }
  return c;
}

// Serves both the first request and its replay. It writes only when the caller has no mark yet, so
// repeating it returns the earlier time.
static Reply markTourDone(Ctx& ctx) {
  std::string at = ctx.me().user.tourDoneAt;
  if (at.empty()) {
    // The same string is stored and answered, so the reply matches the record without a second
    // read.
    at = ctx.mods.clock.nowIso();
    ctx.mods.accounts.setTourDone(ctx.me().user.uid, at);
  }
  return Reply{200, {{"success", true}, {"tourDoneAt", at}}};
}

void addAuthRoutes(Router& r) {
  // Not serialised: the Argon2id check must not hold every other request up.
  r.add({.method = "POST",
         .pattern = "/api/auth/proxy/signin",
         .auth = AuthMode::Public,
         .serialised = false,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           Fields f(ctx.body);
           auto email = ZUV_TRY(f.text("email"));
           auto password = ZUV_TRY(f.text("password"));
           if (email.empty() || password.empty())
             return ApiError::badRequest("Indique o email e a palavra-passe.", "MISSING_FIELDS");
           auto t = ZUV_TRY(ctx.mods.accounts.signIn(email, password, ctx.req.remote_addr));
           Reply out{200, tokensJson(t)};
           // The route is public, so there is no ctx.me() to name the actor; the account is looked
           // up by the email just accepted. If it is not found, sign-in still succeeds, without an
           // activity note.
           if (auto u = ctx.mods.accounts.byEmail(email)) {
             ActivityNote n{"login", "auth.signin", "Entrou"};
             n.actorUid = u->uid;
             n.actorName = u->name.empty() ? u->email : u->name;
             out.activity = std::move(n);
           }
           return out;
         }});

  r.add({.method = "POST",
         .pattern = "/api/auth/proxy/refresh",
         .auth = AuthMode::Public,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto token = ZUV_TRY(Fields(ctx.body).text("refreshToken"));
           auto t = ZUV_TRY(ctx.mods.accounts.refresh(token));
           return Reply{200, tokensJson(t)};
         }});

  r.add({.method = "POST",
         .pattern = "/api/auth/sync",
         .auth = AuthMode::Session,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           const User& u = ctx.me().user;
           Fields f(ctx.body);
           auto name = ZUV_TRY(f.text("name"));
           auto avatar = ZUV_TRY(f.optText("avatarUrl"));
           // A name the person already has (possibly edited on the account page) is not replaced. The
           // provider's display name may be longer than a profile keeps: it is cut, never mid-letter.
           if (const std::string n = utf8Prefix(trimText(name), kPersonNameMax); u.name.empty() && !n.empty()) {
             if (hasControlChars(n))
               return ApiError::badRequest("O nome tem caracteres que não são permitidos.", "INVALID_NAME");
             // Trimmed again because the cut can leave a space at the end: "Ana Maria" cut to 4
             // characters is "Ana ", stored as "Ana".
             ctx.mods.accounts.setName(u.uid, trimText(n));
           }
           if (const auto& a = avatar;
               a && a->size() <= 2048 && (a->empty() || a->rfind("https://", 0) == 0) && !hasControlChars(*a))
             ctx.mods.accounts.setAvatar(u.uid, *a);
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
           auto raw = ZUV_TRY(Fields(ctx.body).text("name"));
           // Stricter than the sync above: a name that is too long is refused instead of cut, and
           // an existing name is replaced.
           auto n = ZUV_TRY(checkedName(raw, kPersonNameMax, "Indique o seu nome."));
           ctx.mods.accounts.setName(ctx.me().user.uid, n);
           return Reply{200, profileJson(reread(ctx))};
         }});

  r.add({.method = "POST",
         .pattern = "/api/auth/logout",
         .auth = AuthMode::Session,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // Works on the id of the session that made the request, not on the person's uid.
           ctx.mods.accounts.endSession(ctx.me().sessionId);
           return Reply{200, {{"success", true}}};
         },
         .activity = logs("login", "auth.logout", "Saiu", nullptr)});

  // The first mark stays. Keys are shared by a company's people, so a replay answers the caller's
  // own mark, never the one stored with the key.
  r.add({.method = "POST",
         .pattern = "/api/auth/tour",
         .auth = AuthMode::Session,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto done = ZUV_TRY(Fields(ctx.body).boolean("done"));
           // False is refused, so this route cannot be used to clear a mark.
           if (!done) return ApiError::badRequest("Pedido inválido.");
           return markTourDone(ctx);
         },
         .replay = [](Ctx& ctx, Reply) -> Result<Reply> { return markTourDone(ctx); }});
}

}  // namespace zcloud
