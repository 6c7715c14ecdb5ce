/*
 * Holds one resolver that asks the file system about each component and a set of helpers that only
 * rework text. normalize_path is the last step of both joining functions, and the extension is
 * taken from the base name. The two kinds differ on "..": the resolver steps up from a link's
 * target, the text helpers just drop the name before it.
 */
#include "framework/plugins/path_rules.h"

#include <QDir>
#include <QFileInfo>

namespace zuv::framework::plugins {

// While `missing` is 0, `current` is an existing canonical path. If /a links to /x/y, which has no
// "new", then /a/new/f becomes /x/y, then /x/y/new with `missing` 1, then /x/y/new/f with
// `missing` 2.
Outcome<QString> resolve_real_path(const QString& path) {
  if (!path_is_absolute(path)) {
    return Outcome<QString>::fail(QStringLiteral("caminho não absoluto: %1").arg(path));
  }
  QString current = QStringLiteral("/");
  // Components at the end of `current` that do not exist yet. Once ".." has climbed back
  // over all of them, `current` is an existing canonical folder again and the links of the
  // components that follow count once more ("missing/../link/f" goes through `link`).
  int missing = 0;
  const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  for (const QString& part : parts) {
    if (part == QLatin1String(".")) continue;
    if (part == QLatin1String("..")) {
      // Dropping the last name as text gives the real parent, because links in `current` have
      // already been replaced by their targets.
      current = QFileInfo(current).path();  // "/" stays "/"
      if (missing > 0) --missing;
      continue;
    }
    current = current == QLatin1String("/") ? current + part : current + QLatin1Char('/') + part;
    if (missing > 0) {
      ++missing;
      continue;
    }
    // exists() follows links, so it is false for a dangling one. Without the isSymLink test such a
    // link would pass as a name not made yet.
    const QFileInfo info(current);
    if (info.exists()) {
      current = info.canonicalFilePath();
    } else if (info.isSymLink()) {
      return Outcome<QString>::fail(QStringLiteral("ligação simbólica sem destino: %1").arg(path));
    } else {
      missing = 1;
    }
  }
  return Outcome<QString>::ok(current);
}

// Checking single UTF-16 units is enough, since the refused characters all lie below U+10000. An
// empty name passes.
bool is_plain_file_name(QStringView name) {
  for (const QChar c : name) {
    const char16_t u = c.unicode();
    const bool control = u < 0x20 || (u >= 0x7F && u <= 0x9F);
    const bool reorders = u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
                          (u >= 0x2066 && u <= 0x2069);
    if (control || reorders) return false;
  }
  return true;
}

QString normalize_path(const QString& path) {
  if (path.isEmpty()) return QStringLiteral(".");
  const bool absolute = path.startsWith(QLatin1Char('/'));
  QStringList out;
  for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (part == QLatin1String(".")) continue;
    if (part == QLatin1String("..")) {
      // A ".." cancels a name but not another "..": "a/../../b" becomes "../b", while "/../a"
      // becomes "/a".
      if (!out.isEmpty() && out.last() != QLatin1String("..")) {
        out.removeLast();
      } else if (!absolute) {
        out.append(part);  // a relative path may climb above its start
      }
      continue;
    }
    out.append(part);
  }
  const QString joined = out.join(QLatin1Char('/'));
  if (absolute) return QLatin1Char('/') + joined;
  return joined.isEmpty() ? QStringLiteral(".") : joined;
}

QString join_paths(const QStringList& parts) {
  QStringList kept;
  for (const QString& p : parts) {
    // An empty first part would otherwise put a "/" in front and make a relative result absolute.
    if (!p.isEmpty()) kept.append(p);
  }
  return normalize_path(kept.join(QLatin1Char('/')));
}

QString resolve_paths(const QStringList& parts, const QString& cwd) {
  QString acc = cwd;
  for (const QString& p : parts) {
    if (p.isEmpty()) continue;
    acc = path_is_absolute(p) ? p : acc + QLatin1Char('/') + p;
  }
  return normalize_path(acc);
}

QString path_basename(const QString& path, const QString& strip_ext) {
  QString p = path;
  while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
  QString base = p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
  // The name must be longer than the suffix, so stripping ".txt" from a file called ".txt" leaves
  // it whole.
  if (!strip_ext.isEmpty() && base.size() > strip_ext.size() && base.endsWith(strip_ext)) {
    base.chop(strip_ext.size());
  }
  return base;
}

QString path_dirname(const QString& path) {
  QString p = path;
  while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
  // "/a/b/" gives "/a", "/a" gives "/" and "a" gives ".".
  const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
  if (slash < 0) return QStringLiteral(".");
  if (slash == 0) return QStringLiteral("/");
  return p.left(slash);
}

QString path_extname(const QString& path) {
  const QString base = path_basename(path);
  const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
  if (dot <= 0) return {};  // ".bashrc" has no extension
  return base.mid(dot + 1);
}

bool path_is_absolute(const QString& path) { return path.startsWith(QLatin1Char('/')); }

}  // namespace zuv::framework::plugins
