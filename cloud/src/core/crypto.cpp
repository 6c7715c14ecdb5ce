/*
 * Makes random ids, token digests and base64 text with libsodium, and limits how many Argon2id
 * runs go on at once. PasswordHasher takes a slot of its gate for each hash or check and answers
 * SERVICE_BUSY when none comes free in time. The time each check takes feeds a shared average,
 * which imitate() sleeps for instead of hashing. libsodium must be started first, by cryptoInit or
 * by constructing a PasswordHasher.
 */
#include "core/crypto.h"

#include <sodium.h>

#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zcloud {

HashCost HashCost::interactive() { return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE}; }
HashCost HashCost::minimum() { return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; }

bool cryptoInit() { return sodium_init() >= 0; }

static std::string toHex(const unsigned char* p, size_t n) {
  // libsodium also writes a closing NUL: the buffer has one byte for it, dropped afterwards.
  std::string out(n * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), p, n);
  out.pop_back();
  return out;
}

std::string randomHex(size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  randombytes_buf(buf.data(), buf.size());
  return toHex(buf.data(), buf.size());
}

std::string toBase64(const std::string& bin) {
  std::string out(sodium_base64_encoded_len(bin.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bin.data()), bin.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

std::optional<std::string> fromBase64(const std::string& text) {
  std::string bin(text.size(), '\0');
  size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at the first foreign character and still reports
  // success. Comparing end with the text's end is what refuses "QUJD!".
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bin.data()), bin.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  bin.resize(len);
  return bin;
}

std::string newId(const std::string& prefix) { return prefix + "_" + randomHex(16); }

std::string newOrderedId(const std::string& prefix, int64_t nowMs) {
  char time[13];
  // Twelve zero-padded digits hold 48 bits of time, so text order is time order; with 20 random
  // digits they make 32. Ids of the same millisecond sort at random.
  std::snprintf(time, sizeof time, "%012llx", static_cast<unsigned long long>(nowMs) & 0xffffffffffffULL);
  return prefix + "_" + time + randomHex(10);
}

std::string tokenDigest(const std::string& token) {
  unsigned char out[crypto_generichash_BYTES];
  crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr, 0);
  return toHex(out, sizeof out);
}

std::string hashPassword(const std::string& password, const HashCost& cost) {
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), cost.opsLimit, cost.memLimit,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("password hashing ran out of memory");
  // This text carries its own salt and costs, so verifyPassword needs neither, and hashes made at
  // another cost still check.
  return out;
}

bool verifyPassword(const std::string& hash, const std::string& password) {
  if (hash.empty()) return false;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

bool HashGate::enter() {
  std::unique_lock lk(mutex_);
  ++waiting_;
  // The mutex is released while waiting, and the result is the condition's, so a slot freed right
  // at the deadline still counts.
  const bool got = freed_.wait_for(lk, wait_, [this] { return free_ > 0; });
  --waiting_;
  if (!got) return false;
  --free_;
  return true;
}

int HashGate::waiting() const {
  std::lock_guard lk(mutex_);
  return waiting_;
}

void HashGate::leave() {
  {
    std::lock_guard lk(mutex_);
    ++free_;
  }
  freed_.notify_one();
}

namespace {
int64_t elapsedUs(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
}

// Gives the slot back on every way out, exceptions included, but only if one was taken: otherwise
// free_ would grow past the slots.
struct GateSlot {
  HashGate& gate;
  bool held;
  explicit GateSlot(HashGate& g) : gate(g), held(g.enter()) {}
  ~GateSlot() {
    if (held) gate.leave();
  }
};
}  // namespace

ApiError serviceBusy() {
  return {503, "SERVICE_BUSY", "O serviço está ocupado. Tente de novo dentro de momentos.", std::nullopt};
}

PasswordHasher::PasswordHasher(HashCost cost, int slots, std::chrono::milliseconds wait)
    : cost_(cost), gate_(slots, wait) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
  dummy_ = hashPassword(randomHex(16), cost);
  // One timed check gives imitate() a duration before any real check has run.
  const auto t0 = std::chrono::steady_clock::now();
  (void)verifyPassword(dummy_, randomHex(16));
  typicalCheckUs_ = elapsedUs(t0);
}

Result<std::string> PasswordHasher::hash(const std::string& secret) {
  GateSlot slot(gate_);
  if (!slot.held) return serviceBusy();
  ++runs_;
  try {
    return hashPassword(secret, cost_);
  } catch (const std::runtime_error&) {
    return serviceBusy();  // out of memory for the hash: as busy as a full gate
  }
}

Result<Verdict> PasswordHasher::verify(const std::string& hash, const std::string& secret) {
  GateSlot slot(gate_);
  if (!slot.held) return serviceBusy();
  ++runs_;
  const auto t0 = std::chrono::steady_clock::now();
  // The check runs before the emptiness test: the other way round, an empty hash would skip
  // Argon2id and answer early.
  const bool match = verifyPassword(hash.empty() ? dummy_ : hash, secret) && !hash.empty();
  const int64_t took = elapsedUs(t0);
  // Each new check weighs one eighth: an average of 80000 and a check of 160000 give 90000.
  typicalCheckUs_ = (typicalCheckUs_.load() * 7 + took) / 8;
  return match ? Verdict::Match : Verdict::Mismatch;
}

Result<Verdict> PasswordHasher::imitate() {
  std::this_thread::sleep_for(std::chrono::microseconds(typicalCheckUs_.load()));
  return Verdict::Mismatch;
}

bool isValidRecordId(const std::string& id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return false;
  return true;
}

}  // namespace zcloud
