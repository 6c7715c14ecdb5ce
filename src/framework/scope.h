// Scope matching for plug-in commands: does a resolved scope allow this path or address?
// (The glob match itself: config/scope_patterns.h.)
// Pure functions apart from normalize_scope_path, which looks at the file system.
#pragma once

#include "framework/plugin.h"

#include <QString>

namespace zuv::framework {

// True when `value` matches an allow entry of `key` and no deny entry. For key "path" the value
// must already be absolute and normalised (see normalize_scope_path); anything else is refused.
bool scope_allows(const ResolvedScope& scope, const QString& key, const QString& value);

// Absolute form of a path with ".", ".." and symbolic links resolved, also for a file that does
// not exist yet (the nearest existing folder is resolved, the rest appended). Empty for a
// relative path.
QString normalize_scope_path(const QString& path);

// A user folder (Downloads, Documents, Desktop) may stand for a file scope only when it is not
// "/", not the home folder or above it, and holds none of `own_folders` (the program's cache
// and config folders). xdg-user-dirs writes "$HOME/" for a missing Desktop, which would
// otherwise put the whole home folder in scope. All paths absolute and normalised.
bool usable_scope_folder(const QString& folder, const QString& home, const QStringList& own_folders);

}  // namespace zuv::framework
