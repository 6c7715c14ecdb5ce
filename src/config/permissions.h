// The resolved command permission table and the check made before any command runs.
#pragma once

#include "config/scope_patterns.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace zuv::config {

struct Grant {
  QStringList windows;       // window-label patterns ('*' wildcard)
  bool local_only = true;    // only the application's own pages
  std::optional<int> scope;  // command scope number
};

// Unexpanded scope: patterns may start with a path variable ("$APPCACHE/**").
using ScopeSpec = ResolvedScope;

struct AppPermission {
  QString identifier;  // "allow-app-ready"
  QString command;     // "app_ready"
};

struct PermissionTable {
  QHash<QString, std::vector<Grant>> allowed;  // command key -> grants
  std::map<int, ScopeSpec> command_scopes;
  std::map<QString, ScopeSpec> global_scopes;  // plug-in name -> scope
  std::vector<AppPermission> app_manifest;     // the host's own manifest, "__app-acl__"
};

// The one table of this program, built once.
const PermissionTable& permission_table();

struct AclDecision {
  bool allowed = false;
  std::vector<int> scopes;  // command scopes of every matching grant
};

// `own_page`: the calling page's URL is one of the application's own (zuvarento://localhost).
AclDecision check_command(const PermissionTable& table, const QString& command, const QString& window_label,
                          bool own_page);

// Folders the path variables stand for (already normalised).
struct PathVariables {
  QString app_cache, download, document, desktop;
};

// The command scopes of the decision with the plug-in's global scope, variables expanded.
ResolvedScope resolve_scope(const PermissionTable& table, const QString& plugin, const AclDecision& decision,
                            const PathVariables& vars);

// "plugin:fs|write_file" -> "fs"; empty for a host command.
QString plugin_of(const QString& command);

}  // namespace zuv::config
