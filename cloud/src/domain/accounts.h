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

class Accounts {
 public:
  Accounts(Db& db, Clock& clock, HashCost cost, int64_t idTokenTtlSeconds)
      : db_(db), clock_(clock), cost_(cost), ttl_(idTokenTtlSeconds) {}

  Result<User> createUser(const std::string& email, const std::string& password, const std::string& name,
                          bool verified);
  std::optional<User> byUid(const std::string& uid);
  std::optional<User> byEmail(const std::string& email);

  // The password check runs without the database lock: Argon2id is slow by design.
  Result<SessionTokens> signIn(const std::string& email, const std::string& password);
  Result<SessionTokens> refresh(const std::string& refreshToken);
  std::optional<SessionRef> authenticate(const std::string& idToken);
  void endSession(const std::string& sessionId);
  void endAllSessions(const std::string& uid);
  // A session for a caller checked elsewhere (station PIN, staff password).
  SessionTokens startSession(const std::string& uid) { return openSession(uid); }
  void markVerified(const std::string& uid);
  void setPassword(const std::string& uid, const std::string& password);

  void setName(const std::string& uid, const std::string& name);
  void setAvatar(const std::string& uid, const std::string& avatarUrl);
  void setTenant(const std::string& uid, const std::string& tenantId);
  void setTourDone(const std::string& uid, const std::string& at);

  const HashCost& cost() const { return cost_; }

 private:
  SessionTokens openSession(const std::string& uid);
  std::string issueIdToken(const std::string& sessionId);
  void touch(const std::string& uid, const char* column, const std::string& value);

  Db& db_;
  Clock& clock_;
  HashCost cost_;
  int64_t ttl_;
};

}  // namespace zcloud
