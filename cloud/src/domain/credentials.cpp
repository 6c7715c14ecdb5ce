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
  auto lk = db_.lock();
  const std::string code = randomHex(24);
  Stmt ins(db_, "INSERT INTO auth_codes (digest, kind, uid, expires_at_ms) VALUES (?, ?, ?, ?)");
  ins.bindAll(tokenDigest(code), kind, uid, clock_.nowMs() + ttlSeconds * 1000).run();
  return code;
}

std::optional<std::string> AuthCodes::check(const std::string& code, const std::string& kind, bool consume) {
  if (code.empty()) return std::nullopt;
  auto lk = db_.lock();
  Stmt q(db_, "SELECT uid FROM auth_codes WHERE digest = ? AND kind = ? AND used = 0 AND expires_at_ms > ?");
  q.bindAll(tokenDigest(code), kind, clock_.nowMs());
  if (!q.step()) return std::nullopt;
  std::string uid = q.text(0);
  if (consume) {
    Stmt up(db_, "UPDATE auth_codes SET used = 1 WHERE digest = ?");
    up.bindAll(tokenDigest(code)).run();
  }
  return uid;
}

bool Lockout::locked(const std::string& key) {
  auto lk = db_.lock();
  Stmt q(db_, "SELECT locked_until_ms FROM sign_in_failures WHERE key = ?");
  q.bindAll(key);
  return q.step() && q.integer(0) > clock_.nowMs();
}

bool Lockout::fail(const std::string& key) {
  // Read and count in one write transaction: there is no process lock around the database any more.
  Transaction tx(db_);
  const int64_t now = clock_.nowMs();
  int64_t count = 0, first = now;
  Stmt q(db_, "SELECT count, first_at_ms FROM sign_in_failures WHERE key = ?");
  q.bindAll(key);
  if (q.step() && q.integer(1) + windowMs_ > now) count = q.integer(0), first = q.integer(1);
  ++count;
  const bool lock = count >= attempts_;
  Stmt up(db_,
          "INSERT INTO sign_in_failures (key, count, first_at_ms, locked_until_ms) VALUES (?, ?, ?, ?) "
          "ON CONFLICT(key) DO UPDATE SET count = excluded.count, first_at_ms = excluded.first_at_ms, "
          "locked_until_ms = excluded.locked_until_ms");
  // A lock starts a fresh count once it ends.
  up.bindAll(key, lock ? int64_t(0) : count, lock ? now + windowMs_ : first, lock ? now + windowMs_ : int64_t(0)).run();
  tx.commit();
  return lock;
}

void Lockout::clear(const std::string& key) {
  auto lk = db_.lock();
  Stmt del(db_, "DELETE FROM sign_in_failures WHERE key = ?");
  del.bindAll(key).run();
}

static std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the key-encryption key " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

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
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
  if (!keyFile.empty()) {
    key_ = keyFromText(readFile(keyFile));
    return;
  }
  key_.assign(crypto_secretbox_KEYBYTES, '\0');
  if (dataDir.empty()) {
    randombytes_buf(key_.data(), key_.size());
    return;
  }
  const std::string path = dataDir + "/key-encryption.key";
  if (access(path.c_str(), F_OK) == 0) {
    key_ = keyFromText(readFile(path));
    return;
  }
  randombytes_buf(key_.data(), key_.size());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0 || ::write(fd, key_.data(), key_.size()) != static_cast<ssize_t>(key_.size()) || ::close(fd) != 0)
    throw std::runtime_error("cannot write the key-encryption key " + path);
}

std::string KeyVault::seal(const std::string& plain) const {
  std::string out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  randombytes_buf(o, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(o + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), o, reinterpret_cast<const unsigned char*>(key_.data()));
  return out;
}

std::optional<std::string> KeyVault::open(const std::string& sealed) const {
  const size_t len = sealed.size();
  if (len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
  const auto* b = reinterpret_cast<const unsigned char*>(sealed.data());
  std::string plain(len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), b + crypto_secretbox_NONCEBYTES,
                                 len - crypto_secretbox_NONCEBYTES, b, reinterpret_cast<const unsigned char*>(key_.data())) != 0)
    return std::nullopt;
  return plain;
}

}  // namespace zcloud
