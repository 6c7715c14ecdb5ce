// `updater`: `check` reads the update manifest from the configured endpoints in order and hands
// a newer version to the page as a resource; `download_and_install` downloads that version's
// package with progress on the page's channel, verifies its minisign signature against the
// configured `pubkey`, and only then replaces the program file atomically. A package that does
// not verify replaces nothing.
//
// Settings (`plugin_config("updater")`): `endpoints` (list of addresses), `pubkey` (Base64 of
// the two-line minisign public key). Addresses must be https; with `allowHttpLoopback` true,
// http to 127.0.0.1 too. The file replaced is the running executable, or `target` when set.
// Only test builds of the host put `allowHttpLoopback` or `target` into the settings.
#pragma once

#include "framework/plugin.h"
#include "framework/plugins/resource_table.h"

#include <QObject>

class QNetworkAccessManager;

namespace zuv::framework::plugins {

class UpdaterPlugin final : public QObject, public Plugin {
  Q_OBJECT
 public:
  explicit UpdaterPlugin(std::shared_ptr<ResourceTable> resources) : resources_(std::move(resources)) {}
  QString name() const override { return QStringLiteral("updater"); }
  void setup(AppHandle& app) override;
  bool invoke(AppHandle& app, const QString& cmd, CallPtr call) override;

 private:
  void check(AppHandle& app, CallPtr call);
  void download_and_install(AppHandle& app, CallPtr call);
  QNetworkAccessManager* network();

  std::shared_ptr<ResourceTable> resources_;
  QNetworkAccessManager* network_ = nullptr;
};

// The file that an installed update replaces, given the updater's settings.
QString update_target_path(const QJsonObject& config);

}  // namespace zuv::framework::plugins
