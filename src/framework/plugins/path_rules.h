// Path functions of the path and fs plug-ins. The lexical ones never touch the disk;
// `resolve_real_path` follows the file system so that a scope check sees where a write lands.
#pragma once

#include "base/outcome.h"

#include <QString>
#include <QStringList>

namespace zuv::framework::plugins {

// Absolute path with "." and ".." resolved component by component the way the kernel does
// ("link/.." is the parent of the link's target) and every existing symbolic link followed;
// components that do not exist yet are kept as written. Relative paths and dangling symbolic
// links are refused.
Outcome<QString> resolve_real_path(const QString& path);

// False for a name holding a control character or a character that reorders text
// (bidirectional embeddings, overrides, isolates and marks), which would show a file under a
// name other than its own ("factura\u202Efdp.exe").
bool is_plain_file_name(QStringView name);

// Lexical functions, "/" separated, as the page's path helpers expect.
QString normalize_path(const QString& path);                          // "a//b/../c/" -> "a/c"; "" -> "."
QString join_paths(const QStringList& parts);                         // concatenation, then normalize_path
QString resolve_paths(const QStringList& parts, const QString& cwd);  // an absolute part restarts
QString path_basename(const QString& path, const QString& strip_ext = {});
QString path_dirname(const QString& path);
QString path_extname(const QString& path);  // "a/b.tar.gz" -> "gz"; no leading dot
bool path_is_absolute(const QString& path);

}  // namespace zuv::framework::plugins
