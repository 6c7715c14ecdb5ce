#include "domain/accounts.h"

#include <algorithm>
#include <cctype>

#include "core/text.h"

namespace zcloud {

static const char* kUserCols =
    "uid, COALESCE(email,''), email_verified, name, phone, avatar_url, COALESCE(tenant_id,''), "
    "COALESCE(tour_done_at,''), disabled";

static User readUser(Stmt& q) {
  User u;
  u.uid = q.text(0);
  u.email = q.text(1);
  u.verified = q.integer(2) != 0;
  u.name = q.text(3);
  u.phone = q.text(4);
  u.avatarUrl = q.text(5);
  u.tenantId = q.text(6);
  u.tourDoneAt = q.text(7);
  u.disabled = q.integer(8) != 0;
  return u;
}

std::string normalEmail(std::string e) {
  auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  e.erase(e.begin(), std::find_if(e.begin(), e.end(), notSpace));
  e.erase(std::find_if(e.rbegin(), e.rend(), notSpace).base(), e.end());
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return std::tolower(c); });
  return e;
}

std::optional<ApiError> passwordProblem(const std::string& password) {
  const size_t n = utf8Length(password);
  if (n < 8) return ApiError::badRequest("A palavra-passe precisa de 8 caracteres ou mais.", "WEAK_PASSWORD");
  if (n > 128) return ApiError::badRequest("A palavra-passe tem mais de 128 caracteres.", "PASSWORD_TOO_LONG");
  return std::nullopt;
}

Result<User> Accounts::createUser(const std::string& email, const std::optional<std::string>& password,
                                  const std::string& name, bool verified) {
  const std::string e = normalEmail(email);
  if (e.find('@') == std::string::npos || e.size() > 254)
    return ApiError::badRequest("Indique um email válido.", "INVALID_EMAIL");
  std::optional<std::string> hash;
  if (password) {
    auto h = ZUV_TRY(hasher_.hash(*password));
    hash = h;
  }
  Transaction tx(db_);
  if (byEmail(e)) return ApiError{409, "EMAIL_EXISTS", "Já existe uma conta com este email.", std::nullopt};
  const std::string uid = newId("u");
  const std::string now = clock_.nowIso();
  Stmt ins(db_,
           "INSERT INTO users (uid, email, password_hash, email_verified, name, created_at, updated_at) "
           "VALUES (?, ?, ?, ?, ?, ?, ?)");
  ins.bindAll(uid, e, hash, verified, name, now, now).run();
  auto made = byUid(uid);
  tx.commit();
  return *made;
}

std::optional<User> Accounts::byUid(const std::string& uid) {
  auto conn = db_.connection();
  Stmt q(db_, std::string("SELECT ") + kUserCols + " FROM users WHERE uid = ?");
  q.bindAll(uid);
  if (!q.step()) return std::nullopt;
  return readUser(q);
}

std::optional<User> Accounts::byEmail(const std::string& email) {
  auto conn = db_.connection();
  Stmt q(db_, std::string("SELECT ") + kUserCols + " FROM users WHERE email = ?");
  q.bindAll(normalEmail(email));
  if (!q.step()) return std::nullopt;
  return readUser(q);
}

Result<User> Accounts::checkPassword(const std::string& email, const std::string& password,
                                     const std::string& clientAddress, PasswordUse use) {
  const ApiError wrong{401, "INVALID_CREDENTIALS", "Email ou palavra-passe incorrectos.", std::nullopt};
  const std::string e = normalEmail(email);
  const bool resend = use == PasswordUse::ResendVerification;
  // Keyed on the address as typed (normalised), known or not: an unknown one locks alike.
  const AttemptLimit perAccount{(resend ? "resend:" : "email:") + e, settings_.attempts, settings_.lockoutSeconds};
  std::vector<AttemptLimit> limits{perAccount};
  if (!clientAddress.empty())
    limits.push_back({(resend ? "resend-address:" : "address:") + clientAddress, settings_.addressAttempts,
                      settings_.lockoutSeconds, true});
  Lockout lockout(db_, clock_);
  bool spraying = false;
  if (!lockout.admit(limits, &spraying)) return tooManyAttempts(settings_.lockoutSeconds);

  std::string hash;
  std::optional<User> user = byEmail(e);
  if (user) {
    Stmt q(db_, "SELECT COALESCE(password_hash,'') FROM users WHERE uid = ?");
    q.bindAll(user->uid);
    if (q.step()) hash = q.text(0);
  }
  // Past the address's limit an unknown account takes no hash slot, so that made-up addresses
  // cannot keep the slots from real accounts; it still waits as long as a check takes.
  auto verdict = !user && spraying ? hasher_.imitate() : hasher_.verify(hash, password);
  if (!verdict) {
    lockout.refund(limits);
    return verdict.error();
  }
  if (verdict.value() == Verdict::Mismatch || !user) {
    // The attempt that reaches the limit is still answered as wrong: the lock holds from the next.
    (void)lockout.failed(limits);
    return wrong;
  }
  lockout.clear(perAccount.key);
  // The address counts wrong passwords only: a right one is taken back, not a reset (someone
  // spraying guesses cannot clear the count by signing in to an account of their own).
  limits.erase(limits.begin());
  lockout.refund(limits);
  return *user;
}

Result<SessionTokens> Accounts::signIn(const std::string& email, const std::string& password,
                                       const std::string& clientAddress) {
  auto user = ZUV_TRY(checkPassword(email, password, clientAddress));
  // Only a caller who knows the password learns that the address still waits for confirmation.
  if (!user.verified) return ApiError{403, "EMAIL_NOT_VERIFIED", "Confirme o seu email antes de entrar.", std::nullopt};
  if (user.disabled) return ApiError::forbidden("Esta conta está desactivada.", "USER_DISABLED");
  SessionTokens t = openSession(user.uid);
  t.displayName = user.name;
  return t;
}

// What a session rests on still holds (appended to a query over sessions `s`): a station's
// session has its station on, registered, in an open store. The member's own account is the
// router's to check at each call (it ends the session with its reason); a renewal checks both.
static const char* kStationHolds =
    " AND (s.posto_id IS NULL OR EXISTS (SELECT 1 FROM postos p JOIN stores st ON st.id = p.store_id"
    " WHERE p.id = s.posto_id AND p.active = 1 AND p.secret_digest IS NOT NULL AND st.active = 1))";
static const char* kMemberActive = " AND NOT EXISTS (SELECT 1 FROM members m WHERE m.uid = s.uid AND m.active = 0)";

SessionTokens Accounts::openSession(const std::string& uid, const std::string& postoId) {
  Transaction tx(db_);
  const std::string sessionId = newId("se");
  const std::string refreshToken = "zrt_" + randomHex(32);
  Stmt ins(db_, "INSERT INTO sessions (id, uid, refresh_digest, created_at_ms, posto_id) VALUES (?, ?, ?, ?, ?)");
  ins.bindAll(sessionId, uid, tokenDigest(refreshToken), clock_.nowMs(),
              postoId.empty() ? DbValue(nullptr) : DbValue(postoId))
      .run();
  SessionTokens t;
  t.idToken = issueIdToken(sessionId);
  t.refreshToken = refreshToken;
  t.expiresIn = settings_.idTokenTtlSeconds;
  tx.commit();
  return t;
}

std::string Accounts::issueIdToken(const std::string& sessionId) {
  const std::string token = "zit_" + randomHex(32);
  Stmt ins(db_, "INSERT INTO id_tokens (digest, session_id, expires_at_ms) VALUES (?, ?, ?)");
  ins.bindAll(tokenDigest(token), sessionId, clock_.nowMs() + settings_.idTokenTtlSeconds * 1000).run();
  // Expired tokens of this session are of no use to anyone.
  Stmt del(db_, "DELETE FROM id_tokens WHERE session_id = ? AND expires_at_ms <= ?");
  del.bindAll(sessionId, clock_.nowMs()).run();
  return token;
}

Result<SessionTokens> Accounts::refresh(const std::string& refreshToken) {
  const ApiError refused = ApiError::unauthorized("A sessão terminou. Entre de novo.", "INVALID_REFRESH_TOKEN");
  if (refreshToken.empty()) return refused;
  Transaction tx(db_);
  std::string sessionId;
  {
    Stmt q(db_, std::string("SELECT s.id, s.uid, u.disabled FROM sessions s JOIN users u ON u.uid = s.uid "
                            "WHERE s.refresh_digest = ? AND s.revoked = 0 AND s.created_at_ms > ?") +
                    kStationHolds + kMemberActive);
    q.bindAll(tokenDigest(refreshToken), oldestLiveSessionMs());
    if (!q.step() || q.integer(2) != 0) return refused;
    sessionId = q.text(0);
  }
  // The refresh token stays the same: a renewal whose answer is lost must not end the session.
  // Its lifetime runs from the sign-in, so renewing does not extend it.
  SessionTokens t;
  t.idToken = issueIdToken(sessionId);
  t.refreshToken = refreshToken;
  t.expiresIn = settings_.idTokenTtlSeconds;
  tx.commit();
  return t;
}

std::optional<SessionRef> Accounts::authenticate(const std::string& idToken) {
  if (idToken.rfind("zit_", 0) != 0) return std::nullopt;
  Stmt q(db_, std::string("SELECT s.uid, s.id FROM id_tokens t JOIN sessions s ON s.id = t.session_id "
                          "WHERE t.digest = ? AND t.expires_at_ms > ? AND s.revoked = 0 AND s.created_at_ms > ?") +
                  kStationHolds);
  q.bindAll(tokenDigest(idToken), clock_.nowMs(), oldestLiveSessionMs());
  if (!q.step()) return std::nullopt;
  return SessionRef{q.text(0), q.text(1)};
}

void Accounts::endStationSessions(const std::string& postoId) {
  Transaction tx(db_);
  Stmt del(db_, "DELETE FROM id_tokens WHERE session_id IN (SELECT id FROM sessions WHERE posto_id = ?)");
  del.bindAll(postoId).run();
  Stmt up(db_, "UPDATE sessions SET revoked = 1 WHERE posto_id = ?");
  up.bindAll(postoId).run();
  tx.commit();
}

void Accounts::endStoreSessions(const std::string& storeId) {
  Transaction tx(db_);
  const char* ofStore = "SELECT id FROM postos WHERE store_id = ?";
  Stmt del(db_, std::string("DELETE FROM id_tokens WHERE session_id IN (SELECT id FROM sessions WHERE posto_id IN (") +
                    ofStore + "))");
  del.bindAll(storeId).run();
  Stmt up(db_, std::string("UPDATE sessions SET revoked = 1 WHERE posto_id IN (") + ofStore + ")");
  up.bindAll(storeId).run();
  tx.commit();
}

void Accounts::endMemberSessions(const std::string& memberId) {
  Stmt q(db_, "SELECT uid FROM members WHERE id = ? AND uid IS NOT NULL");
  q.bindAll(memberId);
  if (q.step()) endAllSessions(q.text(0));
}

void Accounts::endSession(const std::string& sessionId) {
  Transaction tx(db_);
  Stmt up(db_, "UPDATE sessions SET revoked = 1 WHERE id = ?");
  up.bindAll(sessionId).run();
  Stmt del(db_, "DELETE FROM id_tokens WHERE session_id = ?");
  del.bindAll(sessionId).run();
  tx.commit();
}

void Accounts::endAllSessions(const std::string& uid) {
  Transaction tx(db_);
  Stmt del(db_, "DELETE FROM id_tokens WHERE session_id IN (SELECT id FROM sessions WHERE uid = ?)");
  del.bindAll(uid).run();
  Stmt up(db_, "UPDATE sessions SET revoked = 1 WHERE uid = ?");
  up.bindAll(uid).run();
  tx.commit();
}

void Accounts::prune() {
  Transaction tx(db_);
  const int64_t now = clock_.nowMs();
  Stmt gone(db_,
            "DELETE FROM id_tokens WHERE expires_at_ms <= ? OR session_id IN "
            "(SELECT id FROM sessions WHERE revoked = 1 OR created_at_ms <= ?)");
  gone.bindAll(now, oldestLiveSessionMs()).run();
  Stmt del(db_, "DELETE FROM sessions WHERE revoked = 1 OR created_at_ms <= ?");
  del.bindAll(oldestLiveSessionMs()).run();
  tx.commit();
}

void Accounts::touch(const std::string& uid, const char* column, const std::string& value) {
  // column comes from the fixed callers below, never from a request.
  Stmt up(db_, std::string("UPDATE users SET ") + column + " = ?, updated_at = ? WHERE uid = ?");
  up.bindAll(value, clock_.nowIso(), uid).run();
}

void Accounts::markVerified(const std::string& uid) { touch(uid, "email_verified", "1"); }
void Accounts::setPasswordHash(const std::string& uid, const std::string& hash) { touch(uid, "password_hash", hash); }
void Accounts::setName(const std::string& uid, const std::string& name) { touch(uid, "name", name); }
void Accounts::setAvatar(const std::string& uid, const std::string& url) { touch(uid, "avatar_url", url); }
void Accounts::setTenant(const std::string& uid, const std::string& tenantId) { touch(uid, "tenant_id", tenantId); }
void Accounts::setTourDone(const std::string& uid, const std::string& at) { touch(uid, "tour_done_at", at); }

}  // namespace zcloud
