/*
 * Turns the text of an update manifest into a checked structure for one platform, and decides
 * which addresses may be contacted. Parsing stops at the first missing essential, in the order
 * JSON object, version, package address, signature, so a successful result has all of them. The
 * address itself is not judged while parsing; callers ask update_url_allowed() before each
 * request.
 */
#include "framework/plugins/update_manifest.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrl>

namespace zuv::framework::plugins {

Outcome<UpdateManifest> parse_update_manifest(const QByteArray& json, const QString& platform) {
  using R = Outcome<UpdateManifest>;
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject()) {
    return R::fail(QStringLiteral("manifesto de actualização não é JSON válido"));
  }
  const QJsonObject root = doc.object();
  UpdateManifest m;
  m.raw = root;
  const auto version = parse_semver(root.value(QLatin1String("version")).toString());
  if (!version) return R::fail(QStringLiteral("manifesto de actualização sem versão válida"));
  m.semver = *version;
  m.version = root.value(QLatin1String("version")).toString().trimmed();
  // "v0.2.0" is stored as "0.2.0", the form shown to the page.
  if (m.version.startsWith(QLatin1Char('v'))) m.version.remove(0, 1);
  m.notes = root.value(QLatin1String("notes")).toString();
  m.pub_date = root.value(QLatin1String("pub_date")).toString();
  // A missing key or a wrong type gives an empty object at each step, so a manifest without this
  // platform ends in the empty address refused below.
  const QJsonObject entry = root.value(QLatin1String("platforms")).toObject().value(platform).toObject();
  m.url = entry.value(QLatin1String("url")).toString();
  m.signature = entry.value(QLatin1String("signature")).toString();
  if (m.url.isEmpty()) return R::fail(QStringLiteral("manifesto de actualização sem pacote para %1").arg(platform));
  // The package is there; what is missing is what proves it is ours.
  if (m.signature.isEmpty()) {
    return R::fail(QStringLiteral("manifesto de actualização sem a assinatura do pacote para %1").arg(platform));
  }
  return R::ok(m);
}

bool update_url_allowed(const QString& url, bool allow_http_loopback) {
  const QUrl u(url, QUrl::StrictMode);
  if (!u.isValid() || u.host().isEmpty()) return false;
  if (u.scheme() == QLatin1String("https")) return true;
  // The host is compared as text, so "localhost" is refused even with the permission.
  return allow_http_loopback && u.scheme() == QLatin1String("http") && u.host() == QLatin1String("127.0.0.1");
}

}  // namespace zuv::framework::plugins
