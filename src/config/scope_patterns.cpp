#include "config/scope_patterns.h"

namespace zuv::config {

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

}  // namespace

bool glob_match(QStringView pattern, QStringView text, bool path_mode) { return match_from(pattern, text, path_mode); }

}  // namespace zuv::config
