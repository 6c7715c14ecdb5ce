/*
 * Serves the page's get, set and delete commands from one secret store. The arguments are checked
 * first, then the store does the work and its outcome comes back through a callback to answer,
 * which turns it into the call's reply. The store is either passed to the constructor or made by
 * setup, at the latest on the first valid command.
 */
#include "framework/plugins/secrets_plugin.h"

#include "framework/app_paths.h"
#include "framework/args.h"

namespace zuv::framework::plugins {

namespace {
using platform::SecretOutcome;

// The page shows these texts; the value never appears in one.
void answer(const CallPtr& call, const SecretOutcome& got, bool with_value) {
  // A key that holds nothing is not an error: the outcome is Ok without a value, and the page gets
  // null.
  if (got.kind != SecretOutcome::Kind::Ok) {
    call->reject(QStringLiteral("armazenamento protegido indisponível: %1").arg(got.error));
  } else if (with_value && got.value) {
    call->resolve(*got.value);
  } else {
    call->resolve(QJsonValue::Null);
  }
}
}  // namespace

void SecretsPlugin::setup(AppHandle& app) {
  // Keeps a store given to the constructor, and makes a repeated setup harmless.
  if (store_) return;
  store_ = platform::make_fallback_secret_store(
      platform::make_keyring_secret_store(app.identifier()),
      platform::make_file_secret_store(app_config_dir() + QStringLiteral("/secrets/secrets.json")));
}

bool SecretsPlugin::invoke(AppHandle& app, const QString& cmd, CallPtr call) {
  const bool get = cmd == QLatin1String("get");
  const bool set = cmd == QLatin1String("set");
  if (!get && !set && cmd != QLatin1String("delete")) return false;
  const auto key = string_arg(*call, QStringLiteral("key"));
  if (!key) return true;
  if (!platform::valid_secret_key(*key)) {
    call->reject(argument_error(call->command(), QStringLiteral("key"),
                                QStringLiteral("expected 1 to 128 of A-Z a-z 0-9 . _ -")));
    return true;
  }
  if (!store_) setup(app);
  if (get) {
    // The callback holds its own copy of the call pointer, so the call outlives this method if the
    // store answers later.
    store_->read(*key, [call](SecretOutcome got) { answer(call, got, true); });
  } else if (set) {
    const auto value = string_arg(*call, QStringLiteral("value"));
    if (!value) return true;
    store_->write(*key, *value, [call](SecretOutcome got) { answer(call, got, false); });
  } else {
    store_->remove(*key, [call](SecretOutcome got) { answer(call, got, false); });
  }
  return true;
}

}  // namespace zuv::framework::plugins
