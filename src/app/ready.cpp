/*
 * Replaces the splash window with the main one through a single routine, app_ready, whichever
 * trigger arrives. setup arms the fallback timer, and on_second_instance runs the same routine
 * before it raises the window. MAIN_SHOWN is the shared state that lets the first arrival do the
 * showing.
 */
#include "app/ready.h"

#include "app/auth_popups.h"
#include "framework/application.h"
#include "framework/startup_trace.h"
#include "print/print_commands.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QWebEngineView>
#include <QWidget>

namespace zuv::app {

std::atomic<bool> MAIN_SHOWN{false};

namespace {

Q_LOGGING_CATEGORY(lcStartup, "zuv.startup", QtWarningMsg)

const QString kMain = QStringLiteral("main");
const QString kSplash = QStringLiteral("splashscreen");

void focus(framework::Application& app, QWidget* w) {
  w->raise();
  w->activateWindow();
  if (QWebEngineView* v = app.view(kMain)) v->setFocus();
}

}  // namespace

void setup(framework::Application& app) {
  if (QWebEngineView* main = app.view(kMain)) {
    enable_auth_popups(main);
    QObject::connect(main, &QWebEngineView::loadFinished, main,
                     [](bool ok) { qCInfo(lcStartup) << "main loaded" << ok; });
  }
  // A timer of the event loop: it fires once and runs the same routine as the page's call.
  QPointer<framework::Application> guard(&app);
  // 8 * 1000 gives 8000 ms. If main is already shown by then, app_ready stops at the MAIN_SHOWN
  // test.
  QTimer::singleShot(SPLASH_FALLBACK_SECS * 1000, &app, [guard] {
    if (guard) app_ready(*guard);
  });
}

void app_ready(framework::Application& app) {
  app.destroy_window(kSplash);
  // exchange returns the former value: the first caller gets false and goes on, later ones get
  // true and leave.
  if (MAIN_SHOWN.exchange(true)) return;
  if (QWidget* w = app.window(kMain)) {
    w->show();
    focus(app, w);
    qCInfo(lcStartup) << "main shown";
    framework::startup_trace::mark(QStringLiteral("main shown"));
    framework::startup_trace::mark_page_timings(app.view(kMain)->page(), QStringLiteral("main page"));
  }
  // Once the page has had its start to itself.
  QTimer::singleShot(PRINT_WINDOW_DELAY_MS, &app, [] { print::prepare_print_window(); });
}

void on_second_instance(framework::Application& app, const QStringList&, const QString&) {
  app_ready(app);
  if (QWidget* w = app.window(kMain)) {
    // Clears the minimized bit alone, so a maximized window comes back maximized.
    w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->show();
    focus(app, w);
  }
}

}  // namespace zuv::app
