// The update manifest (latest.json) and the choice of this computer's package in it.
#pragma once

#include "base/outcome.h"
#include "framework/plugins/semver.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace zuv::framework::plugins {

inline constexpr const char* kUpdatePlatform = "linux-x86_64";

struct UpdateManifest {
  QString version;  // as written, without a leading "v"
  SemVer semver;
  QString notes;      // may be empty
  QString pub_date;   // may be empty
  QString url;        // this platform's package
  QString signature;  // Base64 of the minisign signature file
  QJsonObject raw;
};

// Fails when the text is no manifest or has no usable entry for `platform`.
Outcome<UpdateManifest> parse_update_manifest(const QByteArray& json,
                                              const QString& platform = QLatin1String(kUpdatePlatform));

// http only for 127.0.0.1 and only when `allow_http_loopback`; https otherwise.
bool update_url_allowed(const QString& url, bool allow_http_loopback);

}  // namespace zuv::framework::plugins
