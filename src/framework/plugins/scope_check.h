// Scope checks of the fs and opener plug-ins over the framework's matcher.
#pragma once

#include "framework/plugin.h"
#include "base/outcome.h"

namespace zuv::framework::plugins {

// The "path" patterns with their literal folder prefix resolved like a checked value
// (symbolic links followed), so that a scope folder reached through a link still matches.
ResolvedScope with_real_path_patterns(const ResolvedScope& scope);

// Resolves `path` (see resolve_real_path) and accepts it when the scope allows it or the save
// dialog added that very file. The value is the path to write to.
Outcome<QString> allowed_fs_path(const ResolvedScope& scope, const AppHandle& app, const QString& path);

Status allowed_url(const ResolvedScope& scope, const QString& url);

}  // namespace zuv::framework::plugins
