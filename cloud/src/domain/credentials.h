// Sign-in helpers beyond passwords: one-time e-mail codes, the wrong-secret lock-out and the key
// that seals tax-authority keys at rest.
#pragma once
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/db.h"

namespace zcloud {

// Codes are single-use, expire, and are bound to their kind; only their digest is stored.
class AuthCodes {
 public:
  AuthCodes(Db& db, Clock& clock) : db_(db), clock_(clock) {}
  std::string issue(const std::string& uid, const std::string& kind, int64_t ttlSeconds);
  // The account of a live code of that kind; with consume it can never be used again.
  std::optional<std::string> check(const std::string& code, const std::string& kind, bool consume);

 private:
  Db& db_;
  Clock& clock_;
};

// Counts wrong PINs or passwords per key; after `attempts` within the window the key is locked
// for the window.
class Lockout {
 public:
  Lockout(Db& db, Clock& clock, int attempts, int64_t windowSeconds)
      : db_(db), clock_(clock), attempts_(attempts), windowMs_(windowSeconds * 1000) {}
  bool locked(const std::string& key);
  // Returns true when this failure locks the key.
  bool fail(const std::string& key);
  void clear(const std::string& key);

 private:
  Db& db_;
  Clock& clock_;
  int attempts_;
  int64_t windowMs_;
};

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
