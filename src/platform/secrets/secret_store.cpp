#include "platform/secrets/secret_store.h"

#include <QRegularExpression>

namespace zuv::platform {

bool valid_secret_key(const QString& key) {
  static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9._-]{1,128}$"));
  return form.match(key).hasMatch();
}

namespace {
using Kind = SecretOutcome::Kind;

class FallbackSecretStore final : public SecretStore {
 public:
  FallbackSecretStore(std::unique_ptr<SecretStore> keyring, std::unique_ptr<SecretStore> file)
      : state_(std::make_shared<State>()) {
    state_->keyring = std::move(keyring);
    state_->file = std::move(file);
  }

  void read(const QString& key, SecretDone done) override {
    if (state_->no_keyring) return state_->file->read(key, std::move(done));
    auto state = state_;
    state->keyring->read(key, [state, key, done = std::move(done)](SecretOutcome got) mutable {
      if (got.kind == Kind::Unavailable) state->no_keyring = true;
      if (got.kind == Kind::Unavailable || (got.kind == Kind::Ok && !got.value)) {
        state->file->read(key, std::move(done));
      } else {
        done(std::move(got));
      }
    });
  }

  void write(const QString& key, const QString& value, SecretDone done) override {
    if (state_->no_keyring) return state_->file->write(key, value, std::move(done));
    auto state = state_;
    state->keyring->write(key, value, [state, key, value, done = std::move(done)](SecretOutcome got) mutable {
      if (got.kind == Kind::Unavailable) {
        state->no_keyring = true;
        state->file->write(key, value, std::move(done));
      } else if (got.kind == Kind::Ok) {
        // A copy left in the file by a run without keyring would outlive this value.
        state->file->remove(key, [done = std::move(done)](SecretOutcome) { done(SecretOutcome::ok()); });
      } else {
        done(std::move(got));
      }
    });
  }

  void remove(const QString& key, SecretDone done) override {
    auto state = state_;
    auto from_file = [state, key, done = std::move(done)](SecretOutcome first) mutable {
      state->file->remove(key, [first, done = std::move(done)](SecretOutcome second) {
        if (first.kind == Kind::Failed) return done(first);
        done(second);
      });
    };
    if (state->no_keyring) return from_file(SecretOutcome::ok());
    state->keyring->remove(key, [state, from_file = std::move(from_file)](SecretOutcome got) mutable {
      if (got.kind == Kind::Unavailable) {
        state->no_keyring = true;
        got = SecretOutcome::ok();
      }
      from_file(std::move(got));
    });
  }

 private:
  struct State {
    std::unique_ptr<SecretStore> keyring;
    std::unique_ptr<SecretStore> file;
    bool no_keyring = false;
  };
  std::shared_ptr<State> state_;  // callbacks may outlive a call, never the store's backends
};
}  // namespace

std::unique_ptr<SecretStore> make_fallback_secret_store(std::unique_ptr<SecretStore> keyring,
                                                        std::unique_ptr<SecretStore> file) {
  return std::make_unique<FallbackSecretStore>(std::move(keyring), std::move(file));
}

}  // namespace zuv::platform
