// The application's configuration record: built once at start, read-only afterwards.
#pragma once

#include "base/outcome.h"
#include "config/csp.h"
#include "config/permissions.h"
#include "config/window_config.h"

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zuv::config {

struct PackageInfo {
  QString name;
  QString version;
  QString description;
  QString build_name;
};

struct AppConfig {
  QString product_name;
  QString version;
  QString identifier;
  std::vector<WindowConfig> windows;  // main, splashscreen
  CspPolicy csp;
  CspPolicy dev_csp;       // only for pages of the development server
  QString service_origin;  // the cloud service, "http://127.0.0.1:7001" unless ZUV_SERVICE_URL says otherwise
  QString dev_url;
  QString frontend_dist;
  QStringList icons;
  QJsonObject plugins;  // {"updater": {...}}
  PackageInfo package;
  const PermissionTable* permissions = nullptr;
};

// Builds the record. `env` holds the updater's test overrides, which only test builds of the
// host pass (the shipped program passes an empty one): ZUV_UPDATER_PUBKEY,
// ZUV_UPDATER_ENDPOINTS (comma-separated), ZUV_UPDATER_ALLOW_HTTP_LOOPBACK=1 and
// ZUV_UPDATER_TARGET (the file an update replaces). `settings` gives the service address
// ZUV_SERVICE_URL. A bad value fails the build.
Outcome<AppConfig> build_app_config(const QProcessEnvironment& env,
                                    const QProcessEnvironment& settings = QProcessEnvironment::systemEnvironment());

WindowConfig main_window_config();
WindowConfig splash_window_config();

// The updater's public key: Base64 of a comment line and a minisign Ed25519 key line.
bool is_valid_updater_pubkey(const QString& base64);
// https anywhere; http only on the loopback host (a local update server under test).
bool is_valid_updater_endpoint(const QString& url);

}  // namespace zuv::config
