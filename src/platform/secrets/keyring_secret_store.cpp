// The secret store over the system keyring (Secret Service on Linux) through QtKeychain.
#include "platform/secrets/secret_store.h"

#include <qt6keychain/keychain.h>

namespace zuv::platform {

namespace {
using Kind = SecretOutcome::Kind;

// D-Bus without a keyring service reports OtherError; only a working keyring says anything else.
Kind kind_of(QKeychain::Error e) {
  switch (e) {
    // A missing entry counts as Ok here; outcome_of tells it apart from a hit by leaving the value
    // out.
    case QKeychain::NoError:
    case QKeychain::EntryNotFound:
      return Kind::Ok;
    // Unavailable is the kind that makes FallbackSecretStore turn to its file; a Failed read or
    // write goes back to the caller instead.
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
      return Kind::Unavailable;
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
      return Kind::Failed;
  }
  return Kind::Failed;
}

// The caller passes `value` before the error is looked at, so it is kept only with NoError: a read
// that ends in EntryNotFound gives Ok with nullopt, not an empty string.
SecretOutcome outcome_of(QKeychain::Job* job, std::optional<QString> value = std::nullopt) {
  const Kind kind = kind_of(job->error());
  if (kind != Kind::Ok) return SecretOutcome::failed(kind, job->errorString());
  return SecretOutcome::ok(job->error() == QKeychain::NoError ? std::move(value) : std::nullopt);
}

// Only prepares the job: the caller connects to finished and then calls start(), in that order, so
// that the result has a receiver. With autoDelete the job frees itself after finishing, so callers
// must not delete it.
template <class J>
J* start(const QString& service, const QString& key) {
  auto* job = new J(service);
  job->setAutoDelete(true);
  job->setInsecureFallback(false);  // our own file backend is the fallback
  job->setKey(key);
  return job;
}

// keys() keeps the base version and reports an empty list, so entries held here cannot be
// enumerated through it.
class KeyringSecretStore final : public SecretStore {
 public:
  explicit KeyringSecretStore(QString service) : service_(std::move(service)) {}

  void read(const QString& key, SecretDone done) override {
    auto* job = start<QKeychain::ReadPasswordJob>(service_, key);
    QObject::connect(job, &QKeychain::Job::finished, [done = std::move(done)](QKeychain::Job* j) {
      auto* r = static_cast<QKeychain::ReadPasswordJob*>(j);
      done(outcome_of(r, r->textData()));
    });
    job->start();
  }

  void write(const QString& key, const QString& value, SecretDone done) override {
    auto* job = start<QKeychain::WritePasswordJob>(service_, key);
    job->setTextData(value);
    QObject::connect(job, &QKeychain::Job::finished,
                     [done = std::move(done)](QKeychain::Job* j) { done(outcome_of(j)); });
    job->start();
  }

  void remove(const QString& key, SecretDone done) override {
    auto* job = start<QKeychain::DeletePasswordJob>(service_, key);
    QObject::connect(job, &QKeychain::Job::finished,
                     [done = std::move(done)](QKeychain::Job* j) { done(outcome_of(j)); });
    job->start();
  }

 private:
  QString service_;
};
}  // namespace

std::unique_ptr<SecretStore> make_keyring_secret_store(const QString& service) {
  return std::make_unique<KeyringSecretStore>(service);
}

}  // namespace zuv::platform
