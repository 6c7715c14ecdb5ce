// Sign-in helpers beyond passwords: one-time e-mail codes, the wrong-secret lock-out and the key
// that seals tax-authority keys at rest.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/db.h"

namespace zcloud {

// Codes are single-use, expire, and are bound to their kind; only their digest is stored.
class AuthCodes {
 public:
  AuthCodes(Db& db, Clock& clock) : db_(db), clock_(clock) {}
  std::string issue(const std::string& uid, const std::string& kind, int64_t ttlSeconds);
  // The account of a live code of that kind, leaving the code live.
  std::optional<std::string> peek(const std::string& code, const std::string& kind);
  // Uses the code: it and every other live code of that account and kind are spent, so an
  // older reset link dies with the one used. nullopt when the code was not live (also when a
  // concurrent use won).
  std::optional<std::string> consume(const std::string& code, const std::string& kind);
  // Drops codes that are used or expired.
  void prune();

 private:
  Db& db_;
  Clock& clock_;
};

// One counter of attempts: wrong secrets under `key` beyond `attempts` within the window lock
// the key for the window.
struct AttemptLimit {
  std::string key;
  int attempts;
  int64_t windowSeconds;
  // A spray counter (wrong secrets across accounts): past its limit it refuses no attempt by
  // itself, only attempts at an account of the same call that has already had a wrong one in its
  // window. An account nobody has guessed wrong stays open to its right secret.
  bool spray = false;
};

// Attempts at a secret (PIN, password), counted before the secret is checked. Each call is its
// own short committed write transaction: call it outside any other transaction, and never hold
// it over a hash.
class Lockout {
 public:
  Lockout(Db& db, Clock& clock) : db_(db), clock_(clock) {}
  // Counts this attempt on every key, atomically with the check, so that parallel attempts can
  // never try more secrets than the limits allow. False (nothing counted) when a key is locked
  // or this attempt would pass its limit, which locks that key; for a spray key, see AttemptLimit.
  // spraying, when given, tells whether a spray key is past its limit.
  bool admit(const std::vector<AttemptLimit>& limits, bool* spraying = nullptr);
  // After a wrong secret: a key whose count reached its limit is locked. True when any key that is
  // not a spray key is locked now.
  bool failed(const std::vector<AttemptLimit>& limits);
  // After the right secret: the key's count starts again.
  void clear(const std::string& key);
  // An admitted attempt that is not held against the caller: its secret was never checked (busy
  // service), or, for counters of wrong secrets only (a client address), it was right.
  void refund(const std::vector<AttemptLimit>& limits);
  // Drops counters that lock nothing and whose window is over.
  void prune(int64_t longestWindowSeconds);

 private:
  Db& db_;
  Clock& clock_;
};

// 429 TOO_MANY_ATTEMPTS with the waiting time in minutes.
ApiError tooManyAttempts(int64_t lockoutSeconds);

// secretbox with a 32-byte key read from a file or made once (mode 0600) in the data folder.
class KeyVault {
 public:
  // keyFile given: read it (32 raw bytes or 64 hex digits). Else dataDir/key-encryption.key,
  // created on first run; without a data folder the key lives in memory only.
  KeyVault(const std::string& keyFile, const std::string& dataDir);
  // Nonce, then the box: bytes, kept as a BLOB.
  std::string seal(const std::string& plain) const;
  std::optional<std::string> open(const std::string& sealed) const;

 private:
  std::string key_;
};

}  // namespace zcloud
