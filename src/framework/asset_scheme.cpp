/*
 * Makes the embedded assets reachable under the application's own URL scheme. The scheme is
 * registered once at startup, and the handler then answers each request the web engine passes it.
 * It checks host and method, leaves the lookup to serve_asset and ends each job with exactly one
 * reply or failure.
 */
#include "framework/asset_scheme.h"

#include "framework/asset_lookup.h"
#include "framework/startup_trace.h"

#include <QBuffer>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace zuv::framework {

namespace {
Q_LOGGING_CATEGORY(lcScheme, "zuv.scheme")
}

// Must run before any web engine class is created, as the engine ignores later registrations.
void register_app_scheme() {
  QWebEngineUrlScheme scheme(kScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // LocalScheme would cut the pages off from every remote address.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

bool is_own_page(const QUrl& url) {
  return url.scheme() == QLatin1String(kScheme) && url.host() == QLatin1String(kAppHost);
}

QUrl app_url(const QString& page) {
  QUrl url;
  url.setScheme(QLatin1String(kScheme));
  url.setHost(QLatin1String(kAppHost));
  // `page` comes without a leading slash: "a.html" gives the path "/a.html".
  url.setPath(QLatin1Char('/') + page);
  return url;
}

AssetSchemeHandler::AssetSchemeHandler(const EmbeddedAssets& assets, config::CspPolicy policy, QString service_origin,
                                       QObject* parent)
    : QWebEngineUrlSchemeHandler(parent),
      assets_(assets),
      policy_(std::move(policy)),
      service_origin_(std::move(service_origin)) {}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (startup_trace::enabled()) startup_trace::mark(QStringLiteral("request ") + url.path());
  if (url.host() != QLatin1String(kAppHost)) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  if (job->requestMethod() != "GET" && job->requestMethod() != "HEAD") {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  // The path is passed still encoded because asset_candidates decodes it. Decoding twice would
  // turn "/a%2541" into "/aA" instead of "/a%41". The nonce source draws from the system's random
  // generator.
  const Outcome<ServedAsset> result = serve_asset(
      assets_, policy_, url.path(QUrl::FullyEncoded).toUtf8(), [] { return QRandomGenerator::system()->generate64(); },
      service_origin_);
  if (!result) {
    qCWarning(lcScheme).noquote() << result.error();
    // The page sees the same error for a missing, damaged or mismatched file; only the log tells
    // them apart.
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // The job reads the buffer after this function has returned, so the buffer belongs to the job
  // and is deleted with it.
  auto* body = new QBuffer(job);
  body->setData(result.value().body);
  job->reply(result.value().mime, body);
}

}  // namespace zuv::framework
