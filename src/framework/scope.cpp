/*
 * Decides whether a scope permits a value, and prepares paths and folders for that decision.
 * scope_allows compares text only and does not look at the file system, so callers pass a path
 * through normalize_scope_path first. A path that can't be normalised comes back empty, which
 * scope_allows then refuses.
 */
#include "framework/scope.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace zuv::framework {

namespace {

bool is_normalized_absolute(const QString& path) { return QDir::isAbsolutePath(path) && QDir::cleanPath(path) == path; }

bool any_match(const std::vector<ScopeEntry>& entries, const QString& key, const QString& value) {
  const bool path_mode = key == QLatin1String("path");
  for (const ScopeEntry& e : entries) {
    if (e.key == key && config::glob_match(e.pattern, value, path_mode)) return true;
  }
  return false;
}

}  // namespace

bool scope_allows(const ResolvedScope& scope, const QString& key, const QString& value) {
  if (key == QLatin1String("path") && !is_normalized_absolute(value)) return false;
  // Deny is asked first, so it wins over a matching allow; with no allow entries nothing passes.
  if (any_match(scope.deny, key, value)) return false;
  return any_match(scope.allow, key, value);
}

bool usable_scope_folder(const QString& folder, const QString& home, const QStringList& own_folders) {
  if (folder.isEmpty() || folder == QLatin1String("/")) return false;
  // The added slash compares whole folder names: "/data/a" covers "/data/a/x" but not "/data/ab".
  const auto covers = [&folder](const QString& inner) {
    return inner == folder || inner.startsWith(folder + QLatin1Char('/'));
  };
  if (!home.isEmpty() && covers(home)) return false;
  for (const QString& own : own_folders) {
    if (!own.isEmpty() && covers(own)) return false;
  }
  return true;
}

QString normalize_scope_path(const QString& path) {
  if (!QDir::isAbsolutePath(path)) return {};
  QString clean = QDir::cleanPath(path);
  // Walk up to the nearest existing folder, resolve its links, then re-append the rest.
  QString tail;
  QString head = clean;
  while (!head.isEmpty()) {
    QFileInfo info(head);
    if (info.exists()) {
      const QString canon = info.canonicalFilePath();
      if (canon.isEmpty()) return {};
      return tail.isEmpty() ? canon : QDir::cleanPath(canon + QLatin1Char('/') + tail);
    }
    const qsizetype slash = head.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) break;
    const QString name = head.mid(slash + 1);
    // For "/a/b/new/f.txt" where only "/a/b" exists, tail grows to "f.txt", then "new/f.txt", and
    // the canonical form of "/a/b" goes in front.
    tail = tail.isEmpty() ? name : name + QLatin1Char('/') + tail;
    head = slash == 0 ? QStringLiteral("/") : head.left(slash);
    if (head == QLatin1String("/") && !QFileInfo(head).exists()) break;
  }
  return clean;
}

}  // namespace zuv::framework
