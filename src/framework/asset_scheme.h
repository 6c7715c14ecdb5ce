// The application's own origin, zuvarento://localhost, served from the embedded assets.
#pragma once

#include "config/csp.h"
#include "framework/embedded_assets.h"

#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

namespace zuv::framework {

inline constexpr const char* kScheme = "zuvarento";
inline constexpr const char* kAppHost = "localhost";

// Must run before the application object exists.
void register_app_scheme();

// One of the application's own pages: scheme zuvarento, host localhost.
bool is_own_page(const QUrl& url);

// "index.html" -> zuvarento://localhost/index.html
QUrl app_url(const QString& page);

class AssetSchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  // Pages get the policy and, when not empty, the service's origin as <meta name="zuv-service">.
  AssetSchemeHandler(const EmbeddedAssets& assets, config::CspPolicy policy, QString service_origin, QObject* parent);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  const EmbeddedAssets& assets_;
  config::CspPolicy policy_;
  QString service_origin_;
};

}  // namespace zuv::framework
