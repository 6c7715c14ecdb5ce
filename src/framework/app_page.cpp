/*
 * Decides where a navigation may go and carries out the decision for a window's page.
 * navigation_verdict holds the rules without touching any page; acceptNavigationRequest applies
 * them, handing web addresses to a callback and cancelling the load in the window.
 */
#include "framework/app_page.h"

#include "framework/asset_scheme.h"

#include <QLoggingCategory>

namespace zuv::framework {

namespace {
Q_LOGGING_CATEGORY(lcNavigation, "zuv.navigation")
}

Navigation navigation_verdict(const QUrl& url, QWebEnginePage::NavigationType type, bool main_frame) {
  if (!main_frame || is_own_page(url)) return Navigation::Allow;
  if (type == QWebEnginePage::NavigationTypeTyped) return Navigation::Allow;
  const QString scheme = url.scheme();
  const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
  // A redirect, reload or history step to a remote page was never asked for by the user.
  const bool asked = type == QWebEnginePage::NavigationTypeLinkClicked ||
                     type == QWebEnginePage::NavigationTypeFormSubmitted || type == QWebEnginePage::NavigationTypeOther;
  // A clicked https link opens outside, while a clicked mailto: link or a redirect to https is
  // refused.
  return web && asked ? Navigation::OpenOutside : Navigation::Refuse;
}

// The newline before the closing brace keeps a trailing line comment in `source` from swallowing
// it. Inside the block, `let` and `const` declarations are not visible to other scripts.
QString own_documents_only(const QString& source) {
  return QStringLiteral("if (location.protocol === '%1:' && location.host === '%2') {\n")
             .arg(QLatin1String(kScheme), QLatin1String(kAppHost)) +
         source + QStringLiteral("\n}\n");
}

AppPage::AppPage(QWebEngineProfile* profile, OpenOutside open_outside, QObject* parent)
    : QWebEnginePage(profile, parent), open_outside_(std::move(open_outside)) {}

bool AppPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool main_frame) {
  switch (navigation_verdict(url, type, main_frame)) {
    case Navigation::Allow:
      return true;
    case Navigation::OpenOutside:
      // Without a callback the navigation is still cancelled.
      if (open_outside_) open_outside_(url);
      return false;
    case Navigation::Refuse:
      qCWarning(lcNavigation).noquote() << "navegação recusada:" << url.toString(QUrl::RemoveUserInfo);
      return false;
  }
  return false;
}

}  // namespace zuv::framework
