#include "framework/plugins/process_plugin.h"

namespace zuv::framework::plugins {

bool ProcessPlugin::invoke(AppHandle& app, const QString& cmd, CallPtr call) {
  if (cmd != QLatin1String("restart")) return false;
  call->resolve(QJsonValue::Null);  // answered first: the restart ends this page
  app.restart();
  return true;
}

}  // namespace zuv::framework::plugins
