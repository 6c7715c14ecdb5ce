/*
 * Keeps three kinds of sign-in secrets in order: one-time codes, counters of attempts, and the key
 * that seals stored values. Codes and counters live in database tables and take the time from the
 * injected clock, while the sealing key is loaded or made once in the KeyVault constructor and
 * then only read. An attempt passes through admit before its secret is checked; afterwards the
 * caller reports the outcome with failed, clear or refund. Those three rely on the count admit has
 * already written.
 */
#include "domain/credentials.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/crypto.h"

namespace zcloud {

std::string AuthCodes::issue(const std::string& uid, const std::string& kind, int64_t ttlSeconds) {
  // The plain code exists only in this return value. The table gets its digest, so peek has to
  // digest the presented code again to find the row.
  const std::string code = randomHex(24);
  Stmt ins(db_, "INSERT INTO auth_codes (digest, kind, uid, expires_at_ms) VALUES (?, ?, ?, ?)");
  ins.bindAll(tokenDigest(code), kind, uid, clock_.nowMs() + ttlSeconds * 1000).run();
  return code;
}

std::optional<std::string> AuthCodes::peek(const std::string& code, const std::string& kind) {
  if (code.empty()) return std::nullopt;
  // Expiry is exclusive: a code is dead in the very millisecond it expires, which matches the <=
  // in prune.
  Stmt q(db_, "SELECT uid FROM auth_codes WHERE digest = ? AND kind = ? AND used = 0 AND expires_at_ms > ?");
  q.bindAll(tokenDigest(code), kind, clock_.nowMs());
  if (!q.step()) return std::nullopt;
  return q.text(0);
}

std::optional<std::string> AuthCodes::consume(const std::string& code, const std::string& kind) {
  if (code.empty()) return std::nullopt;
  // The lookup and the update share one transaction, so no other use can slip in between them. The
  // early return has written nothing that needs a commit.
  Transaction tx(db_);
  auto uid = peek(code, kind);
  if (!uid) return std::nullopt;
  Stmt up(db_, "UPDATE auth_codes SET used = 1 WHERE uid = ? AND kind = ? AND used = 0");
  up.bindAll(*uid, kind).run();
  tx.commit();
  return uid;
}

void AuthCodes::prune() {
  Stmt del(db_, "DELETE FROM auth_codes WHERE used = 1 OR expires_at_ms <= ?");
  del.bindAll(clock_.nowMs()).run();
}

namespace {

struct Counter {
  int64_t count = 0;
  int64_t firstAtMs = 0;
  int64_t lockedUntilMs = 0;
};

// Gives the counter as it stands now without writing anything. A missing row or an expired window
// reads as count 0 with a window starting now: with a 900 s window begun at 0, a read at 900000 ms
// already starts afresh. The lock time is carried over separately from the window.
Counter readCounter(Db& db, const std::string& key, int64_t now, int64_t windowMs) {
  Stmt q(db, "SELECT count, first_at_ms, locked_until_ms FROM sign_in_failures WHERE key = ?");
  q.bindAll(key);
  Counter c{0, now, 0};
  if (!q.step()) return c;
  c.lockedUntilMs = q.integer(2);
  // A window that has passed starts the count again.
  if (q.integer(1) + windowMs > now) c.count = q.integer(0), c.firstAtMs = q.integer(1);
  return c;
}

void writeCounter(Db& db, const std::string& key, const Counter& c) {
  Stmt up(db,
          "INSERT INTO sign_in_failures (key, count, first_at_ms, locked_until_ms) VALUES (?, ?, ?, ?) "
          "ON CONFLICT(key) DO UPDATE SET count = excluded.count, first_at_ms = excluded.first_at_ms, "
          "locked_until_ms = excluded.locked_until_ms");
  up.bindAll(key, c.count, c.firstAtMs, c.lockedUntilMs).run();
}

// A lock starts a fresh count for when it ends.
Counter lockedCounter(int64_t now, int64_t windowMs) { return {0, now, now + windowMs}; }

}  // namespace

// Works in two passes so that either all keys are counted or none. The first reads every counter
// and locks those this attempt would push past the limit; the second adds the attempt if nothing
// refused it. With 5 attempts allowed, counts 1 to 5 are admitted, and a sixth sees 5 + 1 > 5,
// locks the key and is refused.
bool Lockout::admit(const std::vector<AttemptLimit>& limits, bool* sprayingOut) {
  Transaction tx(db_);
  const int64_t now = clock_.nowMs();
  std::vector<Counter> counters;
  bool refused = false, spraying = false;
  for (const auto& l : limits) {
    const int64_t windowMs = l.windowSeconds * 1000;
    Counter c = readCounter(db_, l.key, now, windowMs);
    if (l.spray) {
      // A spray key past its limit is locked but does not set refused; it only turns on the
      // stricter test after the loop.
      if (c.lockedUntilMs <= now && c.count + 1 > l.attempts) {
        c = lockedCounter(now, windowMs);
        writeCounter(db_, l.key, c);
      }
      spraying = spraying || c.lockedUntilMs > now;
    } else if (c.lockedUntilMs > now) {
      refused = true;
    } else if (c.count + 1 > l.attempts) {
      writeCounter(db_, l.key, lockedCounter(now, windowMs));
      refused = true;
    }
    // Every limit adds one entry, also when refused, because the later loops pair counters with
    // limits by index.
    counters.push_back(c);
  }
  // While a spray goes on, an account already guessed wrong takes no further guess.
  if (spraying)
    for (size_t i = 0; i < limits.size(); ++i)
      if (!limits[i].spray && counters[i].count > 0) refused = true;
  if (!refused)
    for (size_t i = 0; i < limits.size(); ++i) {
      // A locked spray key is not counted further, so its count stays fresh for when the lock
      // ends.
      if (limits[i].spray && counters[i].lockedUntilMs > now) continue;
      ++counters[i].count;
      writeCounter(db_, limits[i].key, counters[i]);
    }
  // A refusal commits too, otherwise the lock just written would be lost.
  tx.commit();
  if (sprayingOut) *sprayingOut = spraying;
  return !refused;
}

// Adds nothing to the count, since admit has already counted this attempt. It turns a full counter
// into a lock at once: after the fifth wrong secret of 5 the count is 5, so the key locks now
// instead of at the sixth try.
bool Lockout::failed(const std::vector<AttemptLimit>& limits) {
  Transaction tx(db_);
  const int64_t now = clock_.nowMs();
  bool locked = false;
  for (const auto& l : limits) {
    const int64_t windowMs = l.windowSeconds * 1000;
    Counter c = readCounter(db_, l.key, now, windowMs);
    if (c.lockedUntilMs > now) {
      locked = locked || !l.spray;
    } else if (c.count >= l.attempts) {
      writeCounter(db_, l.key, lockedCounter(now, windowMs));
      locked = locked || !l.spray;
    }
  }
  tx.commit();
  return locked;
}

void Lockout::clear(const std::string& key) {
  Stmt del(db_, "DELETE FROM sign_in_failures WHERE key = ?");
  del.bindAll(key).run();
}

void Lockout::refund(const std::vector<AttemptLimit>& limits) {
  Transaction tx(db_);
  for (const auto& l : limits) {
    // A key that has just been locked has count 0, so the guard keeps it from going negative, and
    // the lock itself stays.
    Stmt up(db_, "UPDATE sign_in_failures SET count = count - 1 WHERE key = ? AND count > 0");
    up.bindAll(l.key).run();
  }
  tx.commit();
}

void Lockout::prune(int64_t longestWindowSeconds) {
  const int64_t now = clock_.nowMs();
  // Rows do not store their window length, so the caller passes the longest one in use; a shorter
  // value would drop counters that still count.
  Stmt del(db_, "DELETE FROM sign_in_failures WHERE locked_until_ms <= ? AND first_at_ms + ? <= ?");
  del.bindAll(now, longestWindowSeconds * 1000, now).run();
}

ApiError tooManyAttempts(int64_t lockoutSeconds) {
  // Rounds up so the wait is not understated: 60 s gives 1 minute, 61 s gives 2.
  const int64_t minutes = (lockoutSeconds + 59) / 60;
  return {429, "TOO_MANY_ATTEMPTS",
          "Demasiadas tentativas erradas. Tente de novo dentro de " + std::to_string(minutes) + " minutos.",
          std::nullopt};
}

static std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the key-encryption key " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Accepts hex text or raw bytes. Trailing line ends and spaces are removed only for the hex
// reading; the raw length is tested on the untouched input, because a binary key may itself end in
// such a byte.
static std::string keyFromText(const std::string& raw) {
  std::string t = raw;
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' ')) t.pop_back();
  if (t.size() == 2 * crypto_secretbox_KEYBYTES) {
    std::string bin(crypto_secretbox_KEYBYTES, '\0');
    size_t len = 0;
    if (sodium_hex2bin(reinterpret_cast<unsigned char*>(bin.data()), bin.size(), t.data(), t.size(), nullptr, &len,
                       nullptr) == 0 &&
        len == bin.size())
      return bin;
  }
  if (raw.size() == crypto_secretbox_KEYBYTES) return raw;
  throw std::runtime_error("the key-encryption key must be 32 bytes or 64 hex digits");
}

KeyVault::KeyVault(const std::string& keyFile, const std::string& dataDir) {
  // sodium_init returns 1 when the library is already running, so only a negative result is a
  // failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
  if (!keyFile.empty()) {
    key_ = keyFromText(readFile(keyFile));
    return;
  }
  key_.assign(crypto_secretbox_KEYBYTES, '\0');
  if (dataDir.empty()) {
    // This key is gone when the process ends, and whatever was sealed with it can then no longer
    // be opened.
    randombytes_buf(key_.data(), key_.size());
    return;
  }
  const std::string path = dataDir + "/key-encryption.key";
  if (access(path.c_str(), F_OK) == 0) {
    key_ = keyFromText(readFile(path));
    return;
  }
  randombytes_buf(key_.data(), key_.size());
  // O_EXCL makes the call fail if the file has appeared since the check above, so two processes
  // starting together cannot overwrite each other's key; the later one throws.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0 || ::write(fd, key_.data(), key_.size()) != static_cast<ssize_t>(key_.size()) || ::close(fd) != 0)
    throw std::runtime_error("cannot write the key-encryption key " + path);
}

std::string KeyVault::seal(const std::string& plain) const {
  std::string out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  // A fresh nonce for each call makes equal texts seal differently. It is stored in front because
  // open needs the same one; nonce and tag add 24 + 16 bytes, so 10 bytes become 50.
  randombytes_buf(o, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(o + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), o, reinterpret_cast<const unsigned char*>(key_.data()));
  return out;
}

std::optional<std::string> KeyVault::open(const std::string& sealed) const {
  const size_t len = sealed.size();
  // Without this test the unsigned subtraction below would wrap on short input. Exactly 40 bytes
  // is the sealed form of an empty text.
  if (len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
  const auto* b = reinterpret_cast<const unsigned char*>(sealed.data());
  std::string plain(len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  // Checks the tag before decrypting, so a different key or altered bytes give nullopt rather than
  // garbage.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), b + crypto_secretbox_NONCEBYTES,
                                 len - crypto_secretbox_NONCEBYTES, b,
                                 reinterpret_cast<const unsigned char*>(key_.data())) != 0)
    return std::nullopt;
  return plain;
}

}  // namespace zcloud
