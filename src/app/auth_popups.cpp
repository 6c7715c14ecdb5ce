#include "app/auth_popups.h"

#include "config/build_settings.h"
#include "framework/window.h"

#include <QApplication>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <array>

namespace zuv::app {

namespace {

const std::array<const char*, 8> AUTH_POPUP_HOSTS = {
    config::build::kGoogleWebHost,           config::build::kGoogleScriptHost,   config::build::kGoogleAccountsHost,
    config::build::kGoogleVideoAccountsHost, config::build::kCaptchaHost,        config::build::kCaptchaAltHost,
    config::build::kHostingWebApp,           config::build::kHostingFirebaseApp,
};

QString ascii_lower(QStringView s) {
  QString out = s.toString();
  for (QChar& c : out) {
    if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
  }
  return out;
}

void open_popup(QWebEngineNewWindowRequest& request) {
  auto* view = new QWebEngineView();
  view->setAttribute(Qt::WA_DeleteOnClose);
  // Same profile: the pop-up shares the sign-in state with the page that opened it.
  auto* page = new QWebEnginePage(framework::profile(), view);
  view->setPage(page);
  QObject::connect(page, &QWebEnginePage::windowCloseRequested, view, &QWidget::close);
  // Pages must be gone before the profile they use is destroyed at exit.
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, view, [view] { delete view; });
  const QRect geometry = request.requestedGeometry();
  view->resize(geometry.width() > 0 ? geometry.width() : 500, geometry.height() > 0 ? geometry.height() : 640);
  request.openIn(page);
  view->show();
}

}  // namespace

bool is_auth_popup_url(QStringView url) {
  const qsizetype sep = url.indexOf(u"://");
  if (sep < 0) return false;
  const QStringView scheme = url.left(sep);
  QStringView authority = url.mid(sep + 3);
  for (qsizetype i = 0; i < authority.size(); ++i) {
    if (authority[i] == u'/' || authority[i] == u'?' || authority[i] == u'#') {
      authority = authority.left(i);
      break;
    }
  }
  // User information would put an allowed name before the real host
  // ("https://accounts.google.com:x@evil.example"); sign-in addresses never carry it.
  if (authority.contains(u'@')) return false;
  const qsizetype colon = authority.indexOf(u':');
  const QString host = ascii_lower(colon < 0 ? authority : authority.left(colon));
  if (scheme == u"http") {
    return (host == u"localhost" || host == u"127.0.0.1") && authority.endsWith(u":9099");
  }
  if (scheme == u"https") {
    for (const char* allowed : AUTH_POPUP_HOSTS) {
      if (host == QLatin1String(allowed)) return true;
    }
  }
  return false;
}

void enable_auth_popups(QWebEngineView* main) {
  // Requests are answered inside the signal: Qt offers no deferral, and a request that is
  // not opened in a page is refused.
  QObject::connect(main->page(), &QWebEnginePage::newWindowRequested, main, [](QWebEngineNewWindowRequest& request) {
    if (is_auth_popup_url(request.requestedUrl().toString(QUrl::FullyEncoded))) {
      open_popup(request);
    }
  });
}

}  // namespace zuv::app
