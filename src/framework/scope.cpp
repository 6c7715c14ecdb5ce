#include "framework/scope.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace zuv::framework {

namespace {

// Recursive matcher: patterns hold a few stars at most, so backtracking stays cheap, and it
// stays correct when a '*' follows a '**' ("/a/**/*.pdf").
bool match_from(QStringView p, QStringView t, bool path_mode) {
  while (!p.isEmpty() && p.front() != u'*') {
    if (t.isEmpty() || p.front() != t.front()) return false;
    p = p.mid(1);
    t = t.mid(1);
  }
  if (p.isEmpty()) return t.isEmpty();
  const bool crosses = !path_mode || (p.size() > 1 && p[1] == u'*');
  const QStringView rest = p.mid(path_mode && crosses ? 2 : 1);
  for (qsizetype k = 0; k <= t.size(); ++k) {
    if (match_from(rest, t.mid(k), path_mode)) return true;
    if (k < t.size() && !crosses && t[k] == u'/') return false;
  }
  return false;
}

bool is_normalized_absolute(const QString& path) { return QDir::isAbsolutePath(path) && QDir::cleanPath(path) == path; }

bool any_match(const std::vector<ScopeEntry>& entries, const QString& key, const QString& value) {
  const bool path_mode = key == QLatin1String("path");
  for (const ScopeEntry& e : entries) {
    if (e.key == key && glob_match(e.pattern, value, path_mode)) return true;
  }
  return false;
}

}  // namespace

bool glob_match(QStringView pattern, QStringView text, bool path_mode) { return match_from(pattern, text, path_mode); }

bool scope_allows(const ResolvedScope& scope, const QString& key, const QString& value) {
  if (key == QLatin1String("path") && !is_normalized_absolute(value)) return false;
  if (any_match(scope.deny, key, value)) return false;
  return any_match(scope.allow, key, value);
}

bool usable_scope_folder(const QString& folder, const QString& home, const QStringList& own_folders) {
  if (folder.isEmpty() || folder == QLatin1String("/")) return false;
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
    tail = tail.isEmpty() ? name : name + QLatin1Char('/') + tail;
    head = slash == 0 ? QStringLiteral("/") : head.left(slash);
    if (head == QLatin1String("/") && !QFileInfo(head).exists()) break;
  }
  return clean;
}

}  // namespace zuv::framework
