// Protected per-user storage of short secrets (session tokens, the station secret).
// Backends: the system keyring (keyring_secret_store.cpp) and a file readable only by the user
// (file_secret_store.cpp). Values are never logged. Callbacks run on the calling thread's event
// loop, possibly before the call returns.
#pragma once

#include <QString>

#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zuv::platform {

struct SecretOutcome {
  enum class Kind { Ok, Unavailable, Failed };
  Kind kind = Kind::Ok;
  std::optional<QString> value;  // read: nullopt when there is no such entry
  QString error;                 // Unavailable/Failed: why, never the value

  static SecretOutcome ok(std::optional<QString> v = std::nullopt) { return {Kind::Ok, std::move(v), {}}; }
  static SecretOutcome failed(Kind kind, QString why) { return {kind, std::nullopt, std::move(why)}; }
};
using SecretDone = std::function<void(SecretOutcome)>;
using KeysDone = std::function<void(QStringList)>;

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual void read(const QString& key, SecretDone done) = 0;
  virtual void write(const QString& key, const QString& value, SecretDone done) = 0;
  virtual void remove(const QString& key, SecretDone done) = 0;  // a missing entry is no error
  virtual void keys(KeysDone done);  // the keys held; a backend that cannot list them holds none
};

// Keys are [A-Za-z0-9._-]{1,128}.
bool valid_secret_key(const QString& key);

// `path`: the JSON file; its folder is created 0700 and the file written 0600.
std::unique_ptr<SecretStore> make_file_secret_store(const QString& path);
// `service`: the application identifier.
std::unique_ptr<SecretStore> make_keyring_secret_store(const QString& service);
// The keyring while one answers, else the file. After a "no keyring" answer the file serves until
// `retry` has passed; the next call then asks the keyring again. Whenever the keyring may be back,
// what the file holds moves into it first (leaving the file once the keyring holds it), and what
// was removed meanwhile is removed from it. A key missing from the keyring is also looked up in the
// file, where a move the keyring refused leaves it.
std::unique_ptr<SecretStore> make_fallback_secret_store(std::unique_ptr<SecretStore> keyring,
                                                        std::unique_ptr<SecretStore> file,
                                                        std::chrono::milliseconds retry = std::chrono::minutes(1));

}  // namespace zuv::platform
