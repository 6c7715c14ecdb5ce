// Used only while the framework library is absent from the build: the argument error and a
// plain glob matcher ("*" within one path component, "**" across them; any character for urls).
#include "framework/plugin.h"

#include <QRegularExpression>

namespace zuv::framework {

QString argument_error(const QString& command, const QString& key, const QString& why) {
  return QStringLiteral("invalid args `%1` for command `%2`: %3").arg(key, command, why);
}

namespace {
bool glob_match(const QString& pattern, const QString& value, bool path) {
  QString re = QStringLiteral("^");
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    const QChar c = pattern[i];
    if (c == QLatin1Char('*')) {
      const bool twice = i + 1 < pattern.size() && pattern[i + 1] == QLatin1Char('*');
      if (twice) ++i;
      re += (twice || !path) ? QStringLiteral(".*") : QStringLiteral("[^/]*");
    } else {
      re += QRegularExpression::escape(QString(c));
    }
  }
  re += QLatin1Char('$');
  return QRegularExpression(re).match(value).hasMatch();
}

bool any(const std::vector<ScopeEntry>& entries, const QString& key, const QString& value) {
  for (const ScopeEntry& e : entries) {
    if (e.key == key && glob_match(e.pattern, value, key == QLatin1String("path"))) return true;
  }
  return false;
}
}  // namespace

bool scope_allows(const ResolvedScope& scope, const QString& key, const QString& value) {
  return !any(scope.deny, key, value) && any(scope.allow, key, value);
}

}  // namespace zuv::framework
