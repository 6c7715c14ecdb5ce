/*
 * Checks the form of secret keys and joins two stores, a keyring and a file, into one that goes on
 * working while the keyring is away. Each read, write or remove first passes through with_keyring,
 * which decides by the shared mode whether to ask the keyring, use the file, or hold the call
 * while file entries move over. An Unavailable answer sets the mode to Down and sends the call on
 * to the file. No lock guards the shared State, so calls and callbacks have to run on one thread.
 */
#include "platform/secrets/secret_store.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>

#include <chrono>
#include <utility>
#include <vector>

namespace zuv::platform {

Q_LOGGING_CATEGORY(lcSecrets, "zuv.secrets")

bool valid_secret_key(const QString& key) {
  static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9._-]{1,128}$"));
  return form.match(key).hasMatch();
}

void SecretStore::keys(KeysDone done) { done({}); }

namespace {
using Kind = SecretOutcome::Kind;
using Clock = std::chrono::steady_clock;

class FallbackSecretStore final : public SecretStore {
 public:
  FallbackSecretStore(std::unique_ptr<SecretStore> keyring, std::unique_ptr<SecretStore> file,
                      std::chrono::milliseconds retry)
      : state_(std::make_shared<State>()) {
    state_->keyring = std::move(keyring);
    state_->file = std::move(file);
    state_->retry = retry;
  }

  void read(const QString& key, SecretDone done) override {
    with_keyring(state_, [state = state_, key, done = std::move(done)](bool up) mutable {
      if (!up) return state->file->read(key, std::move(done));
      state->keyring->read(key, [state, key, done = std::move(done)](SecretOutcome got) mutable {
        if (got.kind == Kind::Unavailable) went_down(*state);
        // Ok without a value may mean that the entry is still in the file, so that is asked too. A
        // Failed answer is reported without a look there.
        if (got.kind == Kind::Unavailable || (got.kind == Kind::Ok && !got.value)) {
          state->file->read(key, std::move(done));
        } else {
          done(std::move(got));
        }
      });
    });
  }

  void write(const QString& key, const QString& value, SecretDone done) override {
    with_keyring(state_, [state = state_, key, value, done = std::move(done)](bool up) mutable {
      if (!up) return state->file->write(key, value, std::move(done));
      state->keyring->write(key, value, [state, key, value, done = std::move(done)](SecretOutcome got) mutable {
        if (got.kind == Kind::Unavailable) {
          went_down(*state);
          state->file->write(key, value, std::move(done));
        } else if (got.kind == Kind::Ok) {
          // The key may still be listed if the keyring refused its removal during a move. Left in
          // the set, it would make the next move delete the value just written.
          state->removed_while_down.remove(key);
          // A copy left in the file by a run without keyring would outlive this value.
          state->file->remove(key, [done = std::move(done)](SecretOutcome) { done(SecretOutcome::ok()); });
        } else {
          done(std::move(got));
        }
      });
    });
  }

  void remove(const QString& key, SecretDone done) override {
    with_keyring(state_, [state = state_, key, done = std::move(done)](bool up) mutable {
      // Clears the file's copy whatever the keyring said; a Failed from the keyring then outranks
      // the file's own result.
      auto from_file = [state, key, done = std::move(done)](SecretOutcome first) mutable {
        state->file->remove(key, [first, done = std::move(done)](SecretOutcome second) {
          if (first.kind == Kind::Failed) return done(first);
          done(second);
        });
      };
      if (!up) {
        state->removed_while_down.insert(key);
        return from_file(SecretOutcome::ok());
      }
      state->keyring->remove(key, [state, key, from_file = std::move(from_file)](SecretOutcome got) mutable {
        if (got.kind == Kind::Unavailable) {
          went_down(*state);
          state->removed_while_down.insert(key);
          // The removal is now owed to the keyring, so its absence is no error for the caller; the
          // file's result decides.
          got = SecretOutcome::ok();
        }
        from_file(std::move(got));
      });
    });
  }

 private:
  struct State {
    std::unique_ptr<SecretStore> keyring;
    std::unique_ptr<SecretStore> file;
    std::chrono::milliseconds retry{};
    enum class Mode { Unknown, Up, Down, Moving } mode = Mode::Unknown;
    Clock::time_point ask_again;
    // Removed while the keyring was away: an older copy there must not come back.
    QSet<QString> removed_while_down;
    std::vector<std::function<void(bool)>> waiting;  // calls held while the file moves over
  };
  using Mode = State::Mode;
  using StatePtr = std::shared_ptr<State>;

  // When already Down, this only pushes the next attempt further out, without a second log line.
  static void went_down(State& s) {
    if (s.mode != Mode::Down) qCInfo(lcSecrets) << "no keyring answers; secrets go to the private file";
    s.mode = Mode::Down;
    s.ask_again = Clock::now() + s.retry;
  }

  // Runs `then(up)`: up when the keyring is to be asked. While it is away it is asked again once
  // `retry` has passed; whenever it may be back, what the file holds moves into it first.
  static void with_keyring(const StatePtr& s, std::function<void(bool)> then) {
    switch (s->mode) {
      case Mode::Up:
        return then(true);
      case Mode::Moving:
        s->waiting.push_back(std::move(then));
        return;
      case Mode::Down:
        // With a retry of one minute and a keyring lost at 12:00:00, a call at 12:00:59 uses the
        // file and one at 12:01:00 starts a move.
        if (Clock::now() < s->ask_again) return then(false);
        [[fallthrough]];
      case Mode::Unknown:
        // Set before the file is asked, since its callback may run at once; calls that come in
        // meanwhile queue behind this one.
        s->mode = Mode::Moving;
        s->waiting.push_back(std::move(then));
        s->file->keys([s](QStringList keys) { move_next(s, std::move(keys), s->removed_while_down.values()); });
        return;
    }
  }

  static void moved(const StatePtr& s, Mode mode) {
    // The mode changes and the list is emptied before the callbacks run: one of them may call the
    // store again, and must find the final mode and not grow the vector being walked.
    s->mode = mode;
    const bool up = mode == Mode::Up;
    for (auto& then : std::exchange(s->waiting, {})) then(up);
  }

  // Removals first, then each value: into the keyring, and out of the file only once it is there.
  static void move_next(const StatePtr& s, QStringList keys, QStringList removals) {
    // A key removed and then written again while the keyring was away is in both lists. Its old
    // copy is deleted first and the new value written after; the other way round the new value
    // would be lost.
    if (!removals.isEmpty()) {
      const QString key = removals.takeFirst();
      return s->keyring->remove(
          key, [s, key, keys = std::move(keys), removals = std::move(removals)](SecretOutcome got) mutable {
            if (got.kind == Kind::Unavailable) return still_away(s);
            // A refused removal stays in the set for the next move.
            if (got.kind == Kind::Ok) s->removed_while_down.remove(key);
            move_next(s, std::move(keys), std::move(removals));
          });
    }
    // With nothing to move, the keyring is taken to be up without having been asked; the call that
    // follows finds out, and went_down corrects the mode.
    if (keys.isEmpty()) return moved(s, Mode::Up);
    const QString key = keys.takeFirst();
    s->file->read(key, [s, key, keys = std::move(keys)](SecretOutcome held) mutable {
      if (held.kind != Kind::Ok || !held.value) return move_next(s, std::move(keys), {});
      s->keyring->write(key, *held.value, [s, key, keys = std::move(keys)](SecretOutcome got) mutable {
        if (got.kind == Kind::Unavailable) return still_away(s);
        if (got.kind != Kind::Ok) {
          qCWarning(lcSecrets).noquote() << "the keyring refused" << key
                                         << "- it stays in the private file:" << got.error;
          return move_next(s, std::move(keys), {});
        }
        s->file->remove(key, [s, keys = std::move(keys)](SecretOutcome) mutable { move_next(s, std::move(keys), {}); });
      });
    });
  }

  static void still_away(const StatePtr& s) {
    s->ask_again = Clock::now() + s->retry;
    moved(s, Mode::Down);
  }

  StatePtr state_;  // callbacks may outlive a call, never the store's backends
};
}  // namespace

std::unique_ptr<SecretStore> make_fallback_secret_store(std::unique_ptr<SecretStore> keyring,
                                                        std::unique_ptr<SecretStore> file,
                                                        std::chrono::milliseconds retry) {
  return std::make_unique<FallbackSecretStore>(std::move(keyring), std::move(file), retry);
}

}  // namespace zuv::platform
