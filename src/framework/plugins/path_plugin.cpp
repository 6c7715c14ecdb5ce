/*
 * Answers the page's path commands: one branch maps a directory name or number to a real folder,
 * the others pass text to the lexical helpers. The commands return paths or facts about them and
 * do not create or open anything. An unknown command returns false with the call unanswered.
 */
#include "framework/plugins/path_plugin.h"

#include "config/build_settings.h"
#include "framework/app_paths.h"
#include "framework/args.h"
#include "framework/plugins/path_rules.h"

#include <QDir>
#include <QStandardPaths>

#include <array>
#include <utility>

namespace zuv::framework::plugins {

namespace {
// This table is what makes a directory reachable from the page. A new enum value needs an entry
// here, a larger array size and a case in base_directory_path.
constexpr std::array<std::pair<const char*, BaseDirectory>, 7> kDirectories{{
    {"AppCache", BaseDirectory::AppCache},
    {"AppConfig", BaseDirectory::AppConfig},
    {"AppLocalData", BaseDirectory::AppLocalData},
    {"Download", BaseDirectory::Download},
    {"Document", BaseDirectory::Document},
    {"Desktop", BaseDirectory::Desktop},
    {"Temp", BaseDirectory::Temp},
}};

// Qt returns an empty string when it cannot determine the location, and cleanPath leaves it empty.
QString standard(QStandardPaths::StandardLocation where) {
  return QDir::cleanPath(QStandardPaths::writableLocation(where));
}

// An element that is not a string turns into empty text, which both join_paths and resolve_paths
// skip.
QStringList string_list(const QJsonArray& a) {
  QStringList out;
  for (const QJsonValue& v : a) out << v.toString();
  return out;
}
}  // namespace

std::optional<BaseDirectory> parse_base_directory(const QJsonValue& value) {
  for (const auto& [text, dir] : kDirectories) {
    if (value.isString() && value.toString() == QLatin1String(text)) return dir;
    if (value.isDouble() && value.toDouble() == static_cast<double>(dir)) return dir;
  }
  return std::nullopt;
}

QString base_directory_path(BaseDirectory dir) {
  switch (dir) {
    case BaseDirectory::AppCache:
      return app_cache_dir();
    case BaseDirectory::AppConfig:
      return app_config_dir();
    case BaseDirectory::AppLocalData:
      return QDir::cleanPath(standard(QStandardPaths::GenericDataLocation) + QLatin1Char('/') +
                             QLatin1String(config::build::kAppIdentifier));
    case BaseDirectory::Download:
      return standard(QStandardPaths::DownloadLocation);
    case BaseDirectory::Document:
      return standard(QStandardPaths::DocumentsLocation);
    case BaseDirectory::Desktop:
      return standard(QStandardPaths::DesktopLocation);
    case BaseDirectory::Temp:
      return QDir::cleanPath(QDir::tempPath());
  }
  // Reached only with a value outside the enum. The switch has no default, so compilers can warn
  // when a new value lacks its case.
  return {};
}

bool PathPlugin::invoke(AppHandle&, const QString& cmd, CallPtr call) {
  if (cmd == QLatin1String("resolve_directory")) {
    // Tested apart from the value, so that an absent key and an unknown directory get different
    // messages.
    if (!call->args().contains(QLatin1String("directory"))) {
      call->reject(argument_error(call->command(), QStringLiteral("directory"),
                                  QStringLiteral("missing required key directory")));
      return true;
    }
    const auto dir = parse_base_directory(call->args().value(QLatin1String("directory")));
    if (!dir) {
      call->reject(argument_error(call->command(), QStringLiteral("directory"), QStringLiteral("unknown directory")));
      return true;
    }
    QString path = base_directory_path(*dir);
    const auto sub = call->args().value(QLatin1String("path"));
    // The sub-path is appended even when it starts with "/": with the folder /tmp, "/a" gives
    // /tmp/a. Any ".." in it is then resolved as text.
    if (sub.isString() && !sub.toString().isEmpty()) path = join_paths({path, sub.toString()});
    call->resolve(path);
  } else if (cmd == QLatin1String("join") || cmd == QLatin1String("resolve")) {
    const auto parts = string_array_arg(*call, QStringLiteral("paths"));
    if (!parts) return true;
    // The two differ on absolute parts: for "/a" and "/b", join gives /a/b and resolve gives /b.
    // Relative parts of resolve start at the process's current folder.
    call->resolve(cmd == QLatin1String("join") ? join_paths(string_list(*parts))
                                               : resolve_paths(string_list(*parts), QDir::currentPath()));
  } else if (cmd == QLatin1String("normalize") || cmd == QLatin1String("dirname") || cmd == QLatin1String("extname") ||
             cmd == QLatin1String("basename") || cmd == QLatin1String("is_absolute")) {
    const auto path = string_arg(*call, QStringLiteral("path"));
    if (!path) return true;
    if (cmd == QLatin1String("normalize")) {
      call->resolve(normalize_path(*path));
    } else if (cmd == QLatin1String("dirname")) {
      call->resolve(path_dirname(*path));
    } else if (cmd == QLatin1String("extname")) {
      call->resolve(path_extname(*path));
    } else if (cmd == QLatin1String("basename")) {
      // A missing or non-string `ext` reads as empty text, which strips nothing.
      call->resolve(path_basename(*path, call->args().value(QLatin1String("ext")).toString()));
    } else {
      call->resolve(path_is_absolute(*path));
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace zuv::framework::plugins
