// `path`: the application's and the user's folders, and lexical path helpers.
//
// `resolve_directory` takes {directory} as a name or as our own number:
//   "AppCache" 1, "AppConfig" 2, "AppLocalData" 3, "Download" 4, "Document" 5, "Desktop" 6, "Temp" 7.
// The numbers are this program's own; the page sends the names.
#pragma once

#include "framework/plugin.h"

#include <optional>

namespace zuv::framework::plugins {

enum class BaseDirectory { AppCache = 1, AppConfig, AppLocalData, Download, Document, Desktop, Temp };

std::optional<BaseDirectory> parse_base_directory(const QJsonValue& value);
QString base_directory_path(BaseDirectory dir);

class PathPlugin final : public Plugin {
 public:
  QString name() const override { return QStringLiteral("path"); }
  bool invoke(AppHandle& app, const QString& cmd, CallPtr call) override;
};

}  // namespace zuv::framework::plugins
