// The page of every framework window: main-frame navigations stay on the application's own
// origin. A link or script that would take the window elsewhere is refused, and an http or
// https address goes to the computer's browser instead, so no remote document ever lands in
// a window that holds the command bridge.
#pragma once

#include <QUrl>
#include <QWebEnginePage>

#include <functional>

namespace zuv::framework {

enum class Navigation { Allow, OpenOutside, Refuse };

// `type` as Qt reports it. The host's own load() ("typed") may open any page (print and PDF
// windows show local files); everything the page or a remote page starts must stay on
// zuvarento://localhost.
Navigation navigation_verdict(const QUrl& url, QWebEnginePage::NavigationType type, bool main_frame);

// Wraps a script the host puts into pages so that it runs only in the application's own
// documents (never in a remote page or an error page that ends up in the window).
QString own_documents_only(const QString& source);

class AppPage final : public QWebEnginePage {
 public:
  using OpenOutside = std::function<void(const QUrl&)>;
  AppPage(QWebEngineProfile* profile, OpenOutside open_outside, QObject* parent);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool main_frame) override;

 private:
  OpenOutside open_outside_;
};

}  // namespace zuv::framework
