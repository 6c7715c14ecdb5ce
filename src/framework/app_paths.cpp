/*
 * Derives the program's cache and configuration folders by appending the application identifier to
 * the platform's per-user locations.
 */
#include "framework/app_paths.h"

#include "config/build_settings.h"

#include <QDir>
#include <QStandardPaths>

namespace zuv::framework {

namespace {
// Only computes a cleaned path; the folder may not exist yet, and Application::create makes it.
QString under(QStandardPaths::StandardLocation base) {
  // GenericCacheLocation/GenericConfigLocation follow XDG_* variables and HOME.
  return QDir::cleanPath(QStandardPaths::writableLocation(base) + QLatin1Char('/') +
                         QLatin1String(config::build::kAppIdentifier));
}
}  // namespace

QString app_cache_dir() { return under(QStandardPaths::GenericCacheLocation); }

QString app_config_dir() { return under(QStandardPaths::GenericConfigLocation); }

}  // namespace zuv::framework
