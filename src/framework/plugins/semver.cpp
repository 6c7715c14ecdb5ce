/*
 * Reads version texts into numbers and pre-release identifiers, and ranks two of them.
 * parse_semver checks the overall form with a pattern and then the rules the pattern does not
 * cover: leading zeros and numbers too big for 64 bits. compare_semver relies on that, since it
 * converts numeric identifiers without checking for failure.
 */
#include "framework/plugins/semver.h"

#include <QRegularExpression>

namespace zuv::framework::plugins {

namespace {
// isDigit also accepts digits of other scripts, hence the limit to ASCII.
bool numeric(const QString& id) {
  if (id.isEmpty()) return false;
  for (const QChar c : id) {
    if (!c.isDigit() || c.unicode() > 127) return false;
  }
  return true;
}

std::optional<std::uint64_t> number(const QString& s) {
  // "0" is accepted, "01" is not.
  if (!numeric(s) || (s.size() > 1 && s.startsWith(QLatin1Char('0')))) return std::nullopt;
  bool ok = false;
  const std::uint64_t v = s.toULongLong(&ok);
  if (!ok) return std::nullopt;
  return v;
}
}  // namespace

std::optional<SemVer> parse_semver(const QString& text) {
  static const QRegularExpression form(QStringLiteral(
      R"(^v?([0-9]+)\.([0-9]+)\.([0-9]+)(?:-([0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*))?(?:\+[0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*)?$)"));
  const auto m = form.match(text.trimmed());
  if (!m.hasMatch()) return std::nullopt;
  SemVer v;
  const auto major = number(m.captured(1)), minor = number(m.captured(2)), patch = number(m.captured(3));
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  if (m.hasCaptured(4) && !m.captured(4).isEmpty()) {
    v.prerelease = m.captured(4).split(QLatin1Char('.'));
    for (const QString& id : v.prerelease) {
      // "1.2.3-01" fails here, while "1.2.3-0a" passes because its identifier is not numeric. A
      // numeric identifier above 64 bits fails too.
      if (numeric(id) && !number(id)) return std::nullopt;  // leading zero
    }
  }
  return v;
}

int compare_semver(const SemVer& a, const SemVer& b) {
  // Compares instead of subtracting, because an unsigned difference would wrap around.
  auto cmp = [](std::uint64_t x, std::uint64_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // A release ranks above any of its pre-releases.
  if (a.prerelease.isEmpty() || b.prerelease.isEmpty()) {
    // Two releases are equal here; otherwise 1.0.0 against 1.0.0-beta gives 1.
    return a.prerelease.isEmpty() == b.prerelease.isEmpty() ? 0 : (a.prerelease.isEmpty() ? 1 : -1);
  }
  const qsizetype n = std::min(a.prerelease.size(), b.prerelease.size());
  for (qsizetype i = 0; i < n; ++i) {
    const QString& x = a.prerelease[i];
    const QString& y = b.prerelease[i];
    const bool xn = numeric(x), yn = numeric(y);
    if (xn && yn) {
      if (int c = cmp(x.toULongLong(), y.toULongLong())) return c;
    } else if (xn != yn) {
      return xn ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    } else if (int c = QString::compare(x, y, Qt::CaseSensitive)) {
      return c < 0 ? -1 : 1;
    }
  }
  // With all shared identifiers equal, the longer list wins: 1.0.0-alpha ranks below
  // 1.0.0-alpha.1.
  return cmp(static_cast<std::uint64_t>(a.prerelease.size()), static_cast<std::uint64_t>(b.prerelease.size()));
}

}  // namespace zuv::framework::plugins
