/*
 * Checks the configured service address and reduces it to a bare origin that can be placed in the
 * page policy. service_origin_from picks the environment value or the build's default, and
 * service_origin does the checking: a rough shape test, then the URL parser, then host, scheme and
 * port rules, and last a comparison with the text as given.
 */
#include "config/service_address.h"

#include "config/build_settings.h"

#include <QRegularExpression>
#include <QUrl>

namespace zuv::config {

namespace {

bool is_loopback_host(const QString& host) {
  // QUrl::host() returns an IPv6 address without brackets, hence "::1" here and the brackets put
  // back when the origin is composed.
  if (host == QLatin1String("localhost") || host == QLatin1String("::1")) return true;
  static const QRegularExpression quad(QStringLiteral("^127\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
  const auto m = quad.match(host);
  if (!m.hasMatch()) return false;
  for (int i = 1; i <= 3; ++i) {
    if (m.captured(i).toInt() > 255) return false;
  }
  return true;
}

// Plain DNS names and dotted IPv4 only: nothing that could end a policy source or hide a host.
bool is_plain_host(const QString& host) {
  // The lookahead limits the whole name to 253 characters and each label to 63. Lower case is
  // enough because QUrl lowers the host.
  static const QRegularExpression name(
      QStringLiteral("^(?=.{1,253}$)[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?)*$"));
  return name.match(host).hasMatch();
}

}  // namespace

std::optional<QString> service_origin(const QString& address) {
  static const QRegularExpression shape(QStringLiteral("^https?://[A-Za-z0-9.\\-\\[\\]:]+/?$"));
  if (!shape.match(address).hasMatch()) return std::nullopt;
  const QUrl url(address, QUrl::StrictMode);
  if (!url.isValid() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) return std::nullopt;
  if (!url.path().isEmpty() && url.path() != QLatin1String("/")) return std::nullopt;
  const QString scheme = url.scheme();
  const QString host = url.host();
  if (host.isEmpty()) return std::nullopt;
  const bool loopback = is_loopback_host(host);
  if (host != QLatin1String("::1") && !is_plain_host(host)) return std::nullopt;
  static const QRegularExpression numeric(QStringLiteral("^[0-9.]+$"));
  if (!loopback && numeric.match(host).hasMatch()) return std::nullopt;
  if (scheme == QLatin1String("http") && !loopback) return std::nullopt;
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
  QString origin = scheme + QLatin1String("://") +
                   (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host);
  // port() is -1 when the address names none, so the origin then has no port part.
  if (url.port() == 0) return std::nullopt;
  if (url.port() > 0) origin += QLatin1Char(':') + QString::number(url.port());
  // Only the address as written: forms the parser rewrites ("2130706433", "127.1", "07001") are refused.
  QString written = address;
  if (written.endsWith(QLatin1Char('/'))) written.chop(1);
  if (origin.compare(written, Qt::CaseInsensitive) != 0) return std::nullopt;
  return origin;
}

Outcome<QString> service_origin_from(const QProcessEnvironment& env) {
  const QString given = env.value(QLatin1String(kServiceUrlVariable));
  // A variable set to nothing counts as unset. An invalid one is an error and does not fall back
  // to the default.
  if (given.isEmpty()) return Outcome<QString>::ok(QString::fromLatin1(build::kCloudFunctionsOrigin));
  if (auto origin = service_origin(given)) return Outcome<QString>::ok(*origin);
  return Outcome<QString>::fail(
      QStringLiteral("endereço do serviço inválido em %1: %2 (use http://127.0.0.1:PORTA ou um endereço https)")
          .arg(QLatin1String(kServiceUrlVariable), given));
}

}  // namespace zuv::config
