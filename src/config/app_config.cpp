/*
 * Builds the one configuration record that the host starts from. build_app_config takes the
 * built-in updater settings, lets the given environments replace them, validates the result and
 * then fills in the windows, content policies and plug-in settings. Checks come before the record
 * is filled, so a bad value yields an error message and no partial record. The two window
 * functions supply fixed descriptions, main first.
 */
#include "config/app_config.h"

#include "config/build_settings.h"
#include "config/service_address.h"

#include <QJsonArray>
#include <QUrl>

namespace zuv::config {

namespace {

// Literal concatenation: "%2F" must not meet QString::arg.
QStringList default_endpoints() {
  // %2F is the encoded slash of the object name "desktop/latest.json", which the storage service
  // expects as a single path segment.
  return {QLatin1String("https://") + QLatin1String(build::kIdentityStorageHost) + QLatin1String("/v0/b/") +
              QLatin1String(build::kStorageBucket) + QLatin1String("/o/desktop%2Flatest.json?alt=media"),
          QLatin1String("https://") + QLatin1String(build::kWebSiteHost) + QLatin1String("/desktop/latest.json")};
}

}  // namespace

WindowConfig main_window_config() {
  WindowConfig w;
  w.label = QStringLiteral("main");
  w.url = QStringLiteral("index.html");
  w.title = QStringLiteral("Zuvarento");
  w.width = 1280;
  w.height = 800;
  w.min_width = 1024;
  w.min_height = 680;
  w.center = true;
  // Starts hidden: app_ready shows it once the splash window has been removed.
  w.visible = false;
  w.maximized = true;
  return w;
}

WindowConfig splash_window_config() {
  WindowConfig w;
  w.label = QStringLiteral("splashscreen");
  w.url = QStringLiteral("splash.html");
  w.title = QStringLiteral("Zuvarento");
  w.width = 440;
  w.height = 280;
  w.center = true;
  // The splash is the window visible from the start, covering the time in which main is still
  // hidden.
  w.visible = true;
  w.resizable = false;
  w.maximizable = false;
  w.minimizable = false;
  w.decorations = false;
  w.focus = false;
  return w;
}

bool is_valid_updater_pubkey(const QString& base64) {
  // The abort option makes a stray character an error; the default decoding would skip it and
  // accept a damaged key.
  const auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || base64.trimmed() != base64 || base64.isEmpty()) return false;
  QList<QByteArray> lines = decoded.decoded.split('\n');
  // A final line break leaves an empty last piece: "a\nb\n" splits into three and is cut back to
  // two.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  if (lines.size() != 2 || !lines[0].startsWith("untrusted comment:")) return false;
  // The size test below is the sum of the parts: 2 + 8 + 32 = 42 bytes.
  const auto key = QByteArray::fromBase64Encoding(lines[1].trimmed(), QByteArray::AbortOnBase64DecodingErrors);
  // "Ed", an 8-byte key number, a 32-byte Ed25519 public key.
  return key && key.decoded.size() == 42 && key.decoded.startsWith("Ed");
}

bool is_valid_updater_endpoint(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return false;
  if (url.scheme() == QLatin1String("https")) return true;
  return url.scheme() == QLatin1String("http") &&
         (url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("localhost"));
}

Outcome<AppConfig> build_app_config(const QProcessEnvironment& env, const QProcessEnvironment& settings) {
  QString pubkey = QString::fromLatin1(build::kUpdaterPubkey);
  // Tests for presence, not content: an override set to empty text replaces the built-in key and
  // then fails the check, instead of quietly falling back.
  if (env.contains(QStringLiteral("ZUV_UPDATER_PUBKEY"))) pubkey = env.value(QStringLiteral("ZUV_UPDATER_PUBKEY"));
  if (!is_valid_updater_pubkey(pubkey)) return Outcome<AppConfig>::fail(QStringLiteral("invalid updater pubkey"));

  QStringList endpoints = default_endpoints();
  if (env.contains(QStringLiteral("ZUV_UPDATER_ENDPOINTS"))) {
    // An override replaces the defaults entirely. "a, ,b" gives a and b, while "," leaves nothing
    // and fails at the empty-list check.
    endpoints.clear();
    for (const QString& e : env.value(QStringLiteral("ZUV_UPDATER_ENDPOINTS")).split(QLatin1Char(','))) {
      if (!e.trimmed().isEmpty()) endpoints << e.trimmed();
    }
  }
  if (endpoints.isEmpty()) return Outcome<AppConfig>::fail(QStringLiteral("no updater endpoint"));
  // One bad address fails the whole build, even when the others are good.
  for (const QString& e : endpoints) {
    if (!is_valid_updater_endpoint(e))
      return Outcome<AppConfig>::fail(QStringLiteral("invalid updater endpoint: ") + e);
  }

  const Outcome<QString> service = service_origin_from(settings);
  if (!service) return Outcome<AppConfig>::fail(service.error());

  AppConfig c;
  c.product_name = QStringLiteral("Zuvarento");
  c.version = QStringLiteral("0.1.3");
  c.identifier = QString::fromLatin1(build::kAppIdentifier);
  c.windows = {main_window_config(), splash_window_config()};
  c.service_origin = service.value();
  // Both policies use the same origin that goes into service_origin, so the page may connect to
  // the address it is given.
  c.csp = production_csp(service.value());
  c.dev_csp = development_csp(service.value());
  c.dev_url = QStringLiteral("http://localhost:1420");
  c.frontend_dist = QStringLiteral("../frontend/dist-desktop");
  c.icons = {QStringLiteral("icons/32x32.png"), QStringLiteral("icons/128x128.png"),
             QStringLiteral("icons/128x128@2x.png"), QStringLiteral("icons/icon.icns"),
             QStringLiteral("icons/icon.ico")};
  c.plugins = QJsonObject{{QStringLiteral("updater"),
                           QJsonObject{{QStringLiteral("endpoints"), QJsonArray::fromStringList(endpoints)},
                                       {QStringLiteral("pubkey"), pubkey},
                                       {QStringLiteral("windows"),
                                        QJsonObject{{QStringLiteral("installMode"), QStringLiteral("passive")}}}}}};
  // Either override adds the test entries; without them the updater object keeps its three usual
  // entries.
  if (env.value(QStringLiteral("ZUV_UPDATER_ALLOW_HTTP_LOOPBACK")) == QLatin1String("1") ||
      env.contains(QStringLiteral("ZUV_UPDATER_TARGET"))) {
    // toObject gives a separate object, so the changes take effect only when it is inserted again
    // below.
    QJsonObject updater = c.plugins.value(QStringLiteral("updater")).toObject();
    // Written as false when ZUV_UPDATER_TARGET alone brought us here.
    updater.insert(QStringLiteral("allowHttpLoopback"),
                   env.value(QStringLiteral("ZUV_UPDATER_ALLOW_HTTP_LOOPBACK")) == QLatin1String("1"));
    if (const QString target = env.value(QStringLiteral("ZUV_UPDATER_TARGET")); !target.isEmpty()) {
      updater.insert(QStringLiteral("target"), target);
    }
    c.plugins.insert(QStringLiteral("updater"), updater);
  }
  c.package = {QStringLiteral("Zuvarento"), QStringLiteral("0.1.3"), QStringLiteral("Zuvarento para Windows"),
               QStringLiteral("zuvarento")};
  // The record keeps a pointer to the table and does not own it.
  c.permissions = &permission_table();
  return Outcome<AppConfig>::ok(std::move(c));
}

}  // namespace zuv::config
