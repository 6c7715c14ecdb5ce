#include "framework/plugins/app_plugin.h"

#include <QCoreApplication>

namespace zuv::framework::plugins {

namespace {
// Installed by the Debian package under /usr; anything else is a build or a copy.
QJsonValue bundle_type() {
  if (QCoreApplication::applicationFilePath().startsWith(QLatin1String("/usr/"))) return QStringLiteral("deb");
  return QJsonValue::Null;
}
}  // namespace

bool AppPlugin::invoke(AppHandle& app, const QString& cmd, CallPtr call) {
  if (cmd == QLatin1String("version")) {
    call->resolve(app.version());
  } else if (cmd == QLatin1String("name")) {
    call->resolve(app.name());
  } else if (cmd == QLatin1String("identifier")) {
    call->resolve(app.identifier());
  } else if (cmd == QLatin1String("bundle_type")) {
    call->resolve(bundle_type());
  } else if (cmd == QLatin1String("supports_multiple_windows")) {
    call->resolve(true);
  } else {
    return false;
  }
  return true;
}

}  // namespace zuv::framework::plugins
