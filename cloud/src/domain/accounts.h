// Accounts and sessions: users with Argon2id passwords, short-lived id tokens and the refresh
// tokens that renew them. Tokens are random; only their digests are stored.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/crypto.h"
#include "core/db.h"
#include "domain/credentials.h"

namespace zcloud {

struct User {
  std::string uid;
  std::string email;
  bool verified = false;
  std::string name;
  std::string phone;
  std::string avatarUrl;
  std::string tenantId;
  std::string tourDoneAt;
  bool disabled = false;
};

struct SessionTokens {
  std::string idToken;
  std::string refreshToken;
  int64_t expiresIn = 0;  // seconds
  std::string displayName;
};

struct SessionRef {
  std::string uid;
  std::string sessionId;
};

struct AccountSettings {
  int64_t idTokenTtlSeconds = 3600;
  int64_t refreshTokenTtlSeconds = 60 * 24 * 3600;
  int attempts = 5;          // wrong passwords per e-mail address
  int addressAttempts = 30;  // wrong passwords per client address, whatever the account
  int64_t lockoutSeconds = 900;
};

// The trimmed, ASCII-lower-cased form under which an e-mail address is kept and looked up.
std::string normalEmail(std::string email);

// 8 to 128 characters (code points); nullopt when the password may be used.
std::optional<ApiError> passwordProblem(const std::string& password);

class Accounts {
 public:
  Accounts(Db& db, Clock& clock, PasswordHasher& hasher, AccountSettings settings)
      : db_(db), clock_(clock), hasher_(hasher), settings_(settings) {}

  // Hashes first (no lock held; call outside transactions). Without a password the account is
  // reached through the identity provider only. 409 EMAIL_EXISTS for a known address.
  Result<User> createUser(const std::string& email, const std::optional<std::string>& password, const std::string& name,
                          bool verified);
  std::optional<User> byUid(const std::string& uid);
  std::optional<User> byEmail(const std::string& email);

  // The account whose password this is. Counts the attempt per e-mail address and per client
  // address before the hash runs (an unknown address costs the same hash and counts the same),
  // so neither the answer, its time nor the lock-out tells which accounts exist. No session.
  // The client address counts a spray across accounts: past its limit only accounts already
  // guessed wrong are refused (see AttemptLimit::spray). Resending the verification e-mail counts
  // apart from signing in, so neither locks the other.
  enum class PasswordUse { SignIn, ResendVerification };
  Result<User> checkPassword(const std::string& email, const std::string& password, const std::string& clientAddress,
                             PasswordUse use = PasswordUse::SignIn);
  Result<SessionTokens> signIn(const std::string& email, const std::string& password, const std::string& clientAddress);
  Result<SessionTokens> refresh(const std::string& refreshToken);
  std::optional<SessionRef> authenticate(const std::string& idToken);
  void endSession(const std::string& sessionId);
  void endAllSessions(const std::string& uid);
  // A session for a caller checked elsewhere (station PIN, staff password); a station's session
  // names the station it rests on (empty: none).
  SessionTokens startSession(const std::string& uid, const std::string& postoId = "") {
    return openSession(uid, postoId);
  }
  // Ends the sessions opened at the station, or at any station of the store.
  void endStationSessions(const std::string& postoId);
  void endStoreSessions(const std::string& storeId);
  // Ends the sessions of a staff member's account.
  void endMemberSessions(const std::string& memberId);
  void markVerified(const std::string& uid);
  // A hash made by the hasher beforehand, outside the transaction this may run in.
  void setPasswordHash(const std::string& uid, const std::string& hash);

  void setName(const std::string& uid, const std::string& name);
  void setAvatar(const std::string& uid, const std::string& avatarUrl);
  void setTenant(const std::string& uid, const std::string& tenantId);
  void setTourDone(const std::string& uid, const std::string& at);

  // Drops sessions that are revoked or past their lifetime, with their id tokens, and expired id
  // tokens of live sessions.
  void prune();

  PasswordHasher& hasher() { return hasher_; }

 private:
  SessionTokens openSession(const std::string& uid, const std::string& postoId = "");
  std::string issueIdToken(const std::string& sessionId);
  void touch(const std::string& uid, const char* column, const std::string& value);
  int64_t oldestLiveSessionMs() const { return clock_.nowMs() - settings_.refreshTokenTtlSeconds * 1000; }

  Db& db_;
  Clock& clock_;
  PasswordHasher& hasher_;
  AccountSettings settings_;
};

}  // namespace zcloud
