// Random identifiers and tokens, token digests, and password and PIN hashing behind a gate that
// bounds how many hashes run at once.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <optional>
#include <mutex>
#include <string>

#include "core/api_error.h"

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
// The same shape, its first hex digits the time: ids made one after another sort in that order,
// so an index of them grows at its end.
std::string newOrderedId(const std::string& prefix, int64_t nowMs);
// Tokens are kept only as this digest, so the database never holds a usable credential.
std::string tokenDigest(const std::string& token);
std::string hashPassword(const std::string& password, const HashCost& cost);
bool verifyPassword(const std::string& hash, const std::string& password);
// Standard base64 with padding; nullopt for a text that is not base64.
std::string toBase64(const std::string& bytes);
std::optional<std::string> fromBase64(const std::string& text);

// Counts the Argon2id runs in flight (each holds its memory cost, 64 MiB by default, and a core);
// a caller waits at most `wait` for a free slot.
class HashGate {
 public:
  HashGate(int slots, std::chrono::milliseconds wait) : free_(slots), wait_(wait) {}
  bool enter();  // false: no slot came free in time
  void leave();
  int waiting() const;  // callers waiting for a slot now

 private:
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  int free_;
  int waiting_ = 0;
  std::chrono::milliseconds wait_;
};

enum class Verdict { Match, Mismatch };

// Password and PIN hashing for request handlers: gated, and never to be called inside a database
// transaction or lock. A full gate answers 503 SERVICE_BUSY.
class PasswordHasher {
 public:
  PasswordHasher(HashCost cost, int slots, std::chrono::milliseconds wait);
  Result<std::string> hash(const std::string& secret);
  // An empty hash (no such account, no PIN set) is checked against a dummy one of the same cost,
  // so that the answer takes as long as a real check and always mismatches.
  Result<Verdict> verify(const std::string& hash, const std::string& secret);
  // A mismatch after as long as a check usually takes, without a slot or a hash (for attempts
  // that must answer like a check and not cost one).
  Result<Verdict> imitate();
  const HashCost& cost() const { return cost_; }
  // Hashes and checks run so far (tests count how many secrets were tried).
  int64_t runs() const { return runs_.load(); }
  HashGate& gate() { return gate_; }

 private:
  HashCost cost_;
  HashGate gate_;
  std::string dummy_;
  std::atomic<int64_t> runs_{0};
  std::atomic<int64_t> typicalCheckUs_{0};  // a moving average of recent checks
};

ApiError serviceBusy();

// Record ids made by clients: 1 to 128 letters, digits, "_" or "-".
bool isValidRecordId(const std::string& id);

}  // namespace zcloud
