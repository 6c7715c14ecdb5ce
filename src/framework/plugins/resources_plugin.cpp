/*
 * Answers `close` by erasing the page's number from the shared table.
 */
#include "framework/plugins/resources_plugin.h"

#include "framework/args.h"

namespace zuv::framework::plugins {

bool ResourcesPlugin::invoke(AppHandle&, const QString& cmd, CallPtr call) {
  if (cmd != QLatin1String("close")) return false;
  const auto rid = integer_arg(*call, QStringLiteral("rid"));
  if (!rid) return true;
  // A second close of the same number finds nothing left to erase, so it is rejected.
  if (!table_->close(*rid)) {
    call->reject(QStringLiteral("recurso inexistente: %1").arg(*rid));
    return true;
  }
  call->resolve(QJsonValue::Null);
  return true;
}

}  // namespace zuv::framework::plugins
