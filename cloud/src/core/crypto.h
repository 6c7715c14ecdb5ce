// Random identifiers and tokens, token digests, and password (and later PIN) hashing.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace zcloud {

// Argon2id cost; the interactive limits unless a setting lowers them (tests).
struct HashCost {
  unsigned long long opsLimit;
  size_t memLimit;
  static HashCost interactive();
  static HashCost minimum();
};

bool cryptoInit();
std::string randomHex(size_t bytes);
// "<prefix>_" + 32 lower-case hex digits, the same shape the page's client ids have.
std::string newId(const std::string& prefix);
// Tokens are kept only as this digest, so the database never holds a usable credential.
std::string tokenDigest(const std::string& token);
std::string hashPassword(const std::string& password, const HashCost& cost);
bool verifyPassword(const std::string& hash, const std::string& password);
// Standard base64 with padding; nullopt for a text that is not base64.
std::string toBase64(const std::string& bytes);
std::optional<std::string> fromBase64(const std::string& text);
// Record ids made by clients: 1 to 128 letters, digits, "_" or "-".
bool isValidRecordId(const std::string& id);

}  // namespace zcloud
