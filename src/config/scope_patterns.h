// Scopes as the permission table writes them and the plug-ins receive them, and the glob match
// their patterns and the grants' window labels use.
#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace zuv::config {

// One allow or deny entry of a scope: {"url": pattern} or {"path": pattern}. Once resolved for a
// call, path variables ("$APPCACHE", "$DOWNLOAD", ...) are expanded to absolute folders.
struct ScopeEntry {
  QString key;      // "url" or "path"
  QString pattern;  // "https://*", "/home/ana/.cache/com.zuvarento.desktop/**"
};

struct ResolvedScope {
  std::vector<ScopeEntry> allow;
  std::vector<ScopeEntry> deny;
};

// Glob match. '*' matches any run of characters; with `path_mode` it stops at '/', and '**'
// matches across folders. No other character is special, so expanded folder names match
// literally.
bool glob_match(QStringView pattern, QStringView text, bool path_mode);

}  // namespace zuv::config
