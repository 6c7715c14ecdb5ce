// `secrets`: the page's protected per-user storage (session tokens, the station secret):
// `get` {key} -> text or null, `set` {key, value} -> null, `delete` {key} -> null.
#pragma once

#include "framework/plugin.h"
#include "platform/secrets/secret_store.h"

namespace zuv::framework::plugins {

class SecretsPlugin final : public Plugin {
 public:
  // No store: setup() makes the keyring store (service = the identifier) with the file
  // `app_config_dir()/secrets/secrets.json` as its fallback.
  explicit SecretsPlugin(std::unique_ptr<platform::SecretStore> store = nullptr) : store_(std::move(store)) {}
  QString name() const override { return QStringLiteral("secrets"); }
  void setup(AppHandle& app) override;
  bool invoke(AppHandle& app, const QString& cmd, CallPtr call) override;

 private:
  std::unique_ptr<platform::SecretStore> store_;
};

}  // namespace zuv::framework::plugins
