#include "framework/plugins/fs_plugin.h"

#include "framework/plugins/atomic_file.h"
#include "framework/plugins/call_args.h"
#include "framework/plugins/path_rules.h"
#include "framework/plugins/scope_check.h"

#include <QDir>
#include <QFileInfo>

namespace zuv::framework::plugins {

namespace {
void write_file(AppHandle& app, Call& call) {
  const auto path = string_arg(call, QStringLiteral("path"));
  if (!path) return;
  const auto data = string_arg(call, QStringLiteral("data"));
  if (!data) return;
  if (!optional_object_arg(call, QStringLiteral("options"))) return;
  auto bytes = QByteArray::fromBase64Encoding(data->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!bytes) {
    call.reject(argument_error(call.command(), QStringLiteral("data"), QStringLiteral("expected Base64 text")));
    return;
  }
  const auto target = allowed_fs_path(call.scope(), app, *path);
  if (!target) {
    call.reject(target.error());
    return;
  }
  if (!QFileInfo(path_dirname(target.value())).isDir()) {
    call.reject(QStringLiteral("a pasta de %1 não existe").arg(*path));
    return;
  }
  if (QFileInfo(target.value()).isDir()) {
    call.reject(QStringLiteral("%1 é uma pasta").arg(*path));
    return;
  }
  if (auto written = atomic_write(target.value(), *bytes); !written) {
    call.reject(written.error());
    return;
  }
  call.resolve(QJsonValue::Null);
}

void make_dir(AppHandle& app, Call& call) {
  const auto path = string_arg(call, QStringLiteral("path"));
  if (!path) return;
  const auto options = optional_object_arg(call, QStringLiteral("options"));
  if (!options) return;
  const bool recursive = options->value(QLatin1String("recursive")).toBool(false);
  const auto target = allowed_fs_path(call.scope(), app, *path);
  if (!target) {
    call.reject(target.error());
    return;
  }
  const QFileInfo info(target.value());
  bool ok = false;
  if (recursive) {
    ok = info.isDir() || QDir().mkpath(target.value());
  } else if (info.exists()) {
    call.reject(QStringLiteral("já existe: %1").arg(*path));
    return;
  } else {
    ok = QDir().mkdir(target.value());
  }
  if (!ok) {
    call.reject(QStringLiteral("não foi possível criar a pasta %1").arg(*path));
    return;
  }
  call.resolve(QJsonValue::Null);
}
}  // namespace

bool FsPlugin::invoke(AppHandle& app, const QString& cmd, CallPtr call) {
  if (cmd == QLatin1String("write_file")) {
    write_file(app, *call);
  } else if (cmd == QLatin1String("mkdir")) {
    make_dir(app, *call);
  } else {
    return false;
  }
  return true;
}

}  // namespace zuv::framework::plugins
