/*
 * Runs the application: it prepares folders, web profile and plug-ins, opens windows that each
 * hold one web view, and dispatches the commands their pages send. create() must succeed first;
 * exec() then opens the configured windows from the event loop and calls the setup hook. A page's
 * command enters through its bridge into route(), which checks permission and resolves the scope
 * before a plug-in or the host handler sees it. Windows delete themselves on close, so the label
 * map holds guarded pointers that must be tested before use. The program ends by its own rule in
 * quit_when_no_window_left(), not by Qt's last-window rule.
 */
#include "framework/application.h"

#include "framework/app_page.h"
#include "framework/app_paths.h"
#include "framework/asset_lookup.h"
#include "framework/asset_scheme.h"
#include "framework/bridge.h"
#include "framework/engine_flags.h"
#include "framework/scope.h"
#include "framework/single_instance.h"
#include "framework/startup_trace.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace zuv::framework {

// A top-level window holding one web view.
class FrameworkWindow : public QWidget {
 public:
  FrameworkWindow(const config::WindowConfig& config, QWebEngineProfile* profile, AppPage::OpenOutside open_outside)
      : config_(config) {
    // Closing frees the window, and with it the view and the page, which are its descendants.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new QWebEngineView(this);
    view_->setPage(new AppPage(profile, std::move(open_outside), view_));
    layout->addWidget(view_);
  }

  QWebEngineView* view() const { return view_; }
  const config::WindowConfig& config() const { return config_; }
  bool ever_shown() const { return ever_shown_; }

  // Called from the event loop after an accepted close, when the window itself may already be
  // gone, so it must not refer to the window.
  std::function<void()> on_closed;

  // Set before the first show. A maximised or full-screen state set on the still-hidden window
  // (configured, or restored from the saved state) does not reach the window manager (seen with
  // openbox: the window mapped unmaximised), so it is asked for again once the window is mapped,
  // which every manager follows.
  void reassert_state_when_shown(Qt::WindowStates states) {
    reassert_ = states & (Qt::WindowMaximized | Qt::WindowFullScreen);
  }

 protected:
  // Only the first show asks for the state again; later shows leave alone what the user has chosen
  // since. The zero timer waits for the event loop to turn, and it is dropped if the window is
  // destroyed before that.
  void showEvent(QShowEvent* e) override {
    if (!ever_shown_ && reassert_ != Qt::WindowNoState) {
      QTimer::singleShot(0, this, [this] {
        if (windowHandle()) windowHandle()->setWindowStates(windowState() | reassert_);
      });
    }
    ever_shown_ = true;
    QWidget::showEvent(e);
  }
  void closeEvent(QCloseEvent* e) override {
    // A window configured as not closable ignores close requests; destroy_window() still removes
    // it, since that sends no close event.
    if (!config_.closable) {
      e->ignore();
      return;
    }
    QWidget::closeEvent(e);
    // The context is qApp and not this window, which WA_DeleteOnClose may delete before the timer
    // fires. The timer holds its own copy of the callback.
    if (e->isAccepted() && on_closed) QTimer::singleShot(0, qApp, on_closed);
  }

 private:
  config::WindowConfig config_;
  QWebEngineView* view_ = nullptr;
  bool ever_shown_ = false;
  Qt::WindowStates reassert_ = Qt::WindowNoState;
};

namespace {

// Not an owner. It is set in create() before the plug-ins are set up, so they can already use the
// free functions at the end of this namespace, and it is cleared in the destructor.
Application* g_instance = nullptr;

Qt::WindowFlags flags_for(const config::WindowConfig& c) {
  Qt::WindowFlags f = Qt::Window;
  if (!c.decorations) return f | Qt::FramelessWindowHint;
  // CustomizeWindowHint switches off the default decorations, so a title-bar button appears only
  // if its hint is added below. A frameless window has returned already and gets none of them.
  f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
  if (c.closable) f |= Qt::WindowCloseButtonHint;
  if (c.minimizable) f |= Qt::WindowMinimizeButtonHint;
  if (c.maximizable) f |= Qt::WindowMaximizeButtonHint;
  return f;
}

// Frame room a window manager adds around the client area (title bar above, borders), which
// Qt cannot know before the window is first mapped.
constexpr int kFrameWidth = 16;
// Split as 40 above and 8 below the client area; the width is split as 8 on each side.
constexpr int kFrameHeight = 48;

}  // namespace

// Shrinks first, then moves. A 1400x900 window at 0,0 on a 1366x768 screen becomes 1350x720 and
// moves to 8,40, so it ends at 1357,759, exactly the right and bottom limits.
QRect fit_rect_on_screen(const QRect& window, const QRect& available) {
  const int max_w = std::max(1, available.width() - kFrameWidth);
  const int max_h = std::max(1, available.height() - kFrameHeight);
  QRect r(window.topLeft(), QSize(std::min(window.width(), max_w), std::min(window.height(), max_h)));
  // The whole frame inside the screen: the title bar never above the top, nothing past an edge.
  const int left = available.left() + kFrameWidth / 2;
  const int top = available.top() + kFrameHeight - kFrameWidth / 2;
  const int right = available.right() - kFrameWidth / 2;
  const int bottom = available.bottom() - kFrameWidth / 2;
  if (r.right() > right) r.moveRight(right);
  if (r.bottom() > bottom) r.moveBottom(bottom);
  // Left and top come last so that they win on an area too small for the margins, which keeps the
  // title bar reachable.
  if (r.left() < left) r.moveLeft(left);
  if (r.top() < top) r.moveTop(top);
  return r;
}

namespace {

void fit_on_screen(QWidget* w) {
  // The off-screen platform's screen is a fixed stand-in that no window is ever shown on.
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) return;
  // The centre may lie on no screen, for example when a restored position belongs to a monitor
  // that is gone; the primary screen is used then.
  QScreen* screen = QGuiApplication::screenAt(w->geometry().center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect fitted = fit_rect_on_screen(w->geometry(), screen->availableGeometry());
  if (fitted == w->geometry()) return;
  // Equal limits mean setFixedSize was used. They have to be changed before setGeometry, which
  // cannot go below the minimum size.
  const bool fixed = w->minimumSize() == w->maximumSize();
  if (fixed) {
    w->setFixedSize(fitted.size());
  } else {
    // A minimum larger than the screen would hold the window past its edges.
    w->setMinimumSize(w->minimumSize().boundedTo(fitted.size()));
  }
  w->setGeometry(fitted);
}

// The script runs when the document is created, before the page's own scripts, and in the same
// JavaScript world, so what it defines is there when they start. Subframes do not get it.
QWebEngineScript make_script(const QString& name, const QString& source) {
  QWebEngineScript s;
  s.setName(name);
  s.setSourceCode(own_documents_only(source));
  s.setInjectionPoint(QWebEngineScript::DocumentCreation);
  s.setWorldId(QWebEngineScript::MainWorld);
  s.setRunsOnSubFrames(false);
  return s;
}

// Empty (so its scope entries are dropped) when the folder is not one a scope may stand for.
// A real probe: permission bits say nothing about a read-only file system or an ACL.
bool folder_is_writable(const QString& folder) {
  // The name is made unique, and QTemporaryFile removes the file when `probe` goes out of scope,
  // so nothing stays behind.
  QTemporaryFile probe(folder + QStringLiteral("/.zuv-probe-XXXXXX"));
  return probe.open();
}

// A call the framework makes on its own behalf; the answer only goes to the log.
class InternalCall final : public Call {
 public:
  InternalCall(QString command, QJsonObject args, ResolvedScope scope)
      : command_(std::move(command)), args_(std::move(args)), scope_(std::move(scope)) {}
  const QString& command() const override { return command_; }
  const QJsonObject& args() const override { return args_; }
  const QString& window_label() const override { return label_; }
  const ResolvedScope& scope() const override { return scope_; }
  void resolve(const QJsonValue&) override {}
  void reject(const QString& message) override {
    std::fprintf(stderr, "%s: %s\n", qPrintable(command_), qPrintable(message));
  }
  bool send(const QJsonValue&, const QJsonValue&) override { return false; }

 private:
  QString command_;
  QJsonObject args_;
  // Commands the framework starts itself are presented as coming from the main window.
  QString label_ = QStringLiteral("main");
  ResolvedScope scope_;
};

void trace_window(QWebEngineView* view, const QString& label) {
  QObject::connect(view, &QWebEngineView::loadStarted, view,
                   [label] { startup_trace::mark(label + QStringLiteral(" navigation start")); });
  QObject::connect(view, &QWebEngineView::loadFinished, view,
                   [label] { startup_trace::mark(label + QStringLiteral(" loaded")); });
}

// Returns an empty string for a folder that is missing or fails the scope test against the home
// folder and the program's own folders. The permission code then drops the scope entries that use
// its variable.
QString user_folder(QStandardPaths::StandardLocation where, const QStringList& own_folders) {
  const QString folder = QStandardPaths::writableLocation(where);
  if (folder.isEmpty()) return {};
  const QString real = normalize_scope_path(folder);
  const QString home = normalize_scope_path(QDir::homePath());
  return usable_scope_folder(real, home, own_folders) ? real : QString();
}

}  // namespace

// Has to run before the first web profile exists, because the engine reads its switches at that
// moment. A language already given is kept; other switches stay and the new one is appended after
// a space.
void use_portuguese_engine() {
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  if (!flags.contains("--lang=")) {
    flags = flags.isEmpty() ? QByteArray("--lang=pt-PT") : flags + " --lang=pt-PT";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
  }
}

Application::Application(config::AppConfig config, std::vector<std::unique_ptr<Plugin>> plugins)
    : config_(std::move(config)), plugins_(std::move(plugins)) {}

// Every failure returns null with a reason in `error`, which must not be null. Both folders are
// created and probed before the profile, since the profile stores its data under the cache folder.
std::unique_ptr<Application> Application::create(config::AppConfig config, const EmbeddedAssets& assets,
                                                 std::vector<std::unique_ptr<Plugin>> plugins, QString* error) {
  if (const QString why = asset_table_error(assets); !why.isEmpty()) {
    *error = why;
    return nullptr;
  }
  std::unique_ptr<Application> app(new Application(std::move(config), std::move(plugins)));
  const QString cache = app_cache_dir();
  for (const QString& folder : {cache, app_config_dir()}) {
    if (!QDir().mkpath(folder)) {
      *error = QStringLiteral("não foi possível criar a pasta %1").arg(folder);
      return nullptr;
    }
    if (!folder_is_writable(folder)) {
      *error = QStringLiteral("não é possível escrever na pasta %1").arg(folder);
      return nullptr;
    }
  }
  const QStringList own = {normalize_scope_path(cache), normalize_scope_path(app_config_dir())};
  // PathVariables is filled by position: cache, download, documents, desktop. own[0] must
  // therefore remain the cache folder.
  app->path_vars_ = {own[0], user_folder(QStandardPaths::DownloadLocation, own),
                     user_folder(QStandardPaths::DocumentsLocation, own),
                     user_folder(QStandardPaths::DesktopLocation, own)};

  // A named profile keeps IndexedDB and local storage across runs. The first profile starts the
  // web engine, which reads its switches then.
  QWebEngineProfile* profile = nullptr;
  {
    const EngineFlags flags;
    profile = new QWebEngineProfile(QStringLiteral("zuvarento"), app.get());
  }
  profile->setPersistentStoragePath(cache + QStringLiteral("/webview"));
  profile->setCachePath(cache + QStringLiteral("/webview-cache"));
  profile->setHttpAcceptLanguage(QStringLiteral("pt-AO,pt-PT;q=0.9,pt;q=0.8"));
  profile->installUrlSchemeHandler(
      kScheme, new AssetSchemeHandler(assets, app->config_.csp, app->config_.service_origin, profile));
  app->profile_ = profile;
  g_instance = app.get();
  startup_trace::mark(QStringLiteral("profile created"));

  for (auto& plugin : app->plugins_) plugin->setup(*app);
  startup_trace::mark(QStringLiteral("plug-ins set up"));
  return app;
}

Application::~Application() {
  for (const auto& w : windows_) delete w.data();
  g_instance = nullptr;
}

Application* Application::instance() { return g_instance; }

int Application::exec() {
  // Qt's rule would end the program while a window is still waiting hidden for its first show, so
  // quitting is left to quit_when_no_window_left().
  QApplication::setQuitOnLastWindowClosed(false);
  // Queued here and run once the event loop has started. Windows are created in configured order,
  // and the setup hook runs after the last one, so it can look up any of them by label.
  QTimer::singleShot(0, this, [this] {
    startup_trace::mark(QStringLiteral("event loop running"));
    for (const config::WindowConfig& w : config_.windows) {
      QString error;
      if (!create_window(w, &error).window) {
        std::fprintf(stderr, "Failed to setup app: %s\n", qPrintable(error));
        // _Exit runs no destructors and need not flush streams, so the message is flushed first.
        std::fflush(stderr);
        std::_Exit(101);
      }
    }
    if (setup_) setup_(*this);
  });
  return QApplication::exec();
}

// The order matters: size and flags, then bridge and scripts, then registration under the label,
// then the plug-ins, then fitting and state, and only then loading and showing. On failure the
// handle is empty and `error`, if given, holds the reason.
WindowHandle Application::create_window(const config::WindowConfig& c, QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return WindowHandle{};
  };
  if (c.label.isEmpty()) return fail(QStringLiteral("a window needs a label"));
  // The map's pointer reads null once its window is deleted, so a stale entry does not block the
  // label.
  if (windows_.value(c.label)) return fail(QStringLiteral("a window labelled %1 already exists").arg(c.label));

  auto* w = new FrameworkWindow(c, profile_, [this](const QUrl& url) { open_outside(url); });
  if (startup_trace::enabled()) startup_trace::mark(c.label + QStringLiteral(" view created"));
  w->setWindowFlags(flags_for(c));
  w->setWindowTitle(c.title);
  const QSize size(qRound(c.width), qRound(c.height));
  if (c.resizable) {
    w->resize(size);
  } else {
    w->setFixedSize(size);
  }
  // A limit that is not configured becomes 0, which means no minimum in that direction.
  if (c.min_width || c.min_height) w->setMinimumSize(qRound(c.min_width.value_or(0)), qRound(c.min_height.value_or(0)));
  if (c.center) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect r(QPoint(), w->size());
      // Centred with the size set above: an 800x600 window on an available area of 1920x1080 at
      // 0,0 goes to 560,240.
      r.moveCenter(screen->availableGeometry().center());
      w->move(r.topLeft());
    }
  }
  if (!c.focus) w->setAttribute(Qt::WA_ShowWithoutActivating);
  if (c.offscreen) w->setAttribute(Qt::WA_DontShowOnScreen);

  QWebEnginePage* page = w->view()->page();
  page->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, c.pdf_viewer);
  page->settings()->setAttribute(QWebEngineSettings::PdfViewerEnabled, c.pdf_viewer);

  auto* bridge = new HostBridge(
      c.label, page,
      [this](HostBridge& b, const QString& id, const QString& command, const QJsonValue& args) {
        route(b, id, command, args);
      },
      page);
  // The channel and the scripts must be installed before load() below; scripts added later would
  // miss the creation of the first document. The bridge and the channel belong to the page and go
  // with it.
  auto* channel = new QWebChannel(page);
  channel->registerObject(QStringLiteral("zuvHost"), bridge);
  page->setWebChannel(channel, QWebEngineScript::MainWorld);
  page->scripts().insert(make_script(QStringLiteral("zuv-host"), bridge->page_script()));
  for (const auto& plugin : plugins_) {
    const QString source = plugin->init_script();
    if (!source.isEmpty()) page->scripts().insert(make_script(QStringLiteral("zuv-plugin-") + plugin->name(), source));
  }

  // Registered before the plug-ins are told, so that window_created() can find the window by its
  // label.
  windows_.insert(c.label, w);
  order_.append(c.label);
  const QString label = c.label;
  // Guarded pointers are already null when destroyed() is emitted. A non-null value under this
  // label therefore belongs to a successor, whose entry must stay.
  connect(w, &QObject::destroyed, this, [this, label] {
    // The label may already belong to a newer window (destroy_window frees it at once).
    if (windows_.value(label).isNull()) {
      windows_.remove(label);
      order_.removeAll(label);
    }
    quit_when_no_window_left();
  });
  w->on_closed = [this] { quit_when_no_window_left(); };

  // The configured maximised state applies only when no plug-in restored a saved geometry:
  // leaving the maximised state afterwards would put back the pre-maximise geometry over
  // the restored one.
  const QRect before = w->geometry();
  const Qt::WindowStates state_before = w->windowState();
  for (const auto& plugin : plugins_) plugin->window_created(*this, c.label, w);
  Qt::WindowStates states = w->windowState();
  // Unchanged geometry and state are taken as "nothing restored", also when a plug-in restores
  // exactly the configured values.
  if (c.maximized && w->geometry() == before && states == state_before) states |= Qt::WindowMaximized;
  if (!c.offscreen) {
    // A saved geometry from a larger screen, or a window configured larger than this one; the
    // geometry set here is the one the window leaves its maximised state for.
    fit_on_screen(w);
    w->reassert_state_when_shown(states);
  }
  if (w->windowState() != states) w->setWindowState(states);
  if (startup_trace::enabled()) trace_window(w->view(), c.label);
  if (startup_trace::enabled()) startup_trace::mark(c.label + QStringLiteral(" set up"));
  // The host's own load counts as typed, so navigation_verdict() lets it through whatever the
  // address. An empty url loads nothing.
  if (!c.url.isEmpty()) w->view()->load(app_url(c.url));
  // Off-screen windows are shown too, regardless of `visible`: the attribute set above keeps them
  // from being mapped while the view still counts as visible and renders.
  if (c.visible || c.offscreen) {
    w->show();
    startup_trace::mark(c.label + QStringLiteral(" shown"));
  }
  return {w, w->view()};
}

void Application::open_outside(const QUrl& url) {
  // Through the opener plug-in and its own scope, like a link the page opens outside.
  const QString command = QStringLiteral("plugin:opener|open_url");
  for (const auto& p : plugins_) {
    if (p->name() != QLatin1String("opener")) continue;
    // The decision carries no scope numbers, so only the global scope of `opener` applies: mailto,
    // tel, http and https. If that plug-in is not installed, nothing is opened.
    config::AclDecision decision;
    decision.allowed = true;
    auto call = std::make_shared<InternalCall>(
        command, QJsonObject{{QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}},
        config::resolve_scope(*config_.permissions, p->name(), decision, path_vars_));
    p->invoke(*this, QStringLiteral("open_url"), call);
    return;
  }
}

// Two kinds of window keep the program alive: one visible on screen, and an on-screen one not
// shown yet. A window that was shown and then hidden does not count, nor does an off-screen one.
void Application::quit_when_no_window_left() {
  // A window created hidden that was never shown (main before the hand-over) keeps the
  // program running, so closing the splash early does not end it.
  for (const auto& w : windows_) {
    if (!w) continue;
    if (w->isVisible() && !w->testAttribute(Qt::WA_DontShowOnScreen)) return;
    if (!w->ever_shown() && !w->config().offscreen) return;
  }
  QCoreApplication::quit();
}

QWebEngineView* Application::view(const QString& label) const {
  const auto w = windows_.value(label);
  return w ? w->view() : nullptr;
}

// The label is free on return, but the window is deleted later from the event loop, so a command
// handler may destroy the very window whose page called it. The quit check follows from the
// destroyed() signal.
void Application::destroy_window(const QString& label) {
  const QPointer<FrameworkWindow> w = windows_.take(label);
  order_.removeAll(label);
  if (!w) return;
  w->hide();
  w->deleteLater();
}

QWidget* Application::window(const QString& label) const { return windows_.value(label).data(); }

// In order of creation, leaving out entries whose window has already been deleted.
QStringList Application::window_labels() const {
  QStringList out;
  for (const QString& l : order_) {
    if (windows_.value(l)) out << l;
  }
  return out;
}

QJsonObject Application::plugin_config(const QString& plugin) const { return config_.plugins.value(plugin).toObject(); }

// Adds one exact path; allowing a folder does not allow the files in it. The lock lets this and
// fs_path_allowed() be called from different threads.
void Application::allow_fs_path(const QString& absolute_path) {
  const QString normalized = normalize_scope_path(absolute_path);
  if (normalized.isEmpty()) return;
  QMutexLocker lock(&fs_mutex_);
  fs_allowed_.insert(normalized);
}

bool Application::fs_path_allowed(const QString& normalized_path) const {
  // The argument is compared as it stands, so the caller must normalise it the same way as
  // allow_fs_path() does.
  QMutexLocker lock(&fs_mutex_);
  return fs_allowed_.contains(normalized_path);
}

void Application::restart() {
  // The next copy must find no first copy listening, or it would hand over and end.
  if (single_instance_) single_instance_->release();
  // mid(1) drops the program name, which startDetached takes separately. The new process starts
  // before this one leaves its event loop.
  QProcess::startDetached(QCoreApplication::applicationFilePath(), SingleInstance::process_arguments().mid(1));
  QCoreApplication::quit();
}

// Permission is tested before the arguments, so a refused caller learns nothing about their
// expected form. The call object is shared, which lets a handler keep it and answer after this
// function has returned.
void Application::route(HostBridge& bridge, const QString& id, const QString& command, const QJsonValue& args) {
  if (startup_trace::enabled()) startup_trace::mark(QStringLiteral("command %1 from %2").arg(command, bridge.label()));
  // Uses the page's address at the time of the call, not the one the window was opened with. A
  // bridge without a page does not count as the application's own.
  const bool own = bridge.page() && is_own_page(bridge.page()->url());
  const config::AclDecision decision = config::check_command(*config_.permissions, command, bridge.label(), own);
  const QString plugin = config::plugin_of(command);
  // A refused command gets an empty scope. toObject() turns a non-object into an empty object,
  // which is why the check below looks at the original `args`.
  auto call = std::make_shared<BridgeCall>(
      bridge, id, command, args.toObject(),
      decision.allowed ? config::resolve_scope(*config_.permissions, plugin, decision, path_vars_) : ResolvedScope{});
  if (!decision.allowed) {
    call->reject(QStringLiteral("Command %1 not allowed by ACL").arg(command));
    return;
  }
  if (!args.isObject()) {
    call->reject(QStringLiteral("invalid args for command `%1`: expected an object").arg(command));
    return;
  }
  const QString not_found = QStringLiteral("Command %1 not found").arg(command);
  // An exception derived from std::exception becomes a rejection, so the page gets an answer and
  // the exception does not travel into Qt's event handling.
  try {
    if (!plugin.isEmpty()) {
      // "plugin:fs|mkdir" leaves "mkdir"; the plug-in sees the bare command name.
      const QString cmd = command.mid(command.indexOf(QLatin1Char('|')) + 1);
      for (const auto& p : plugins_) {
        if (p->name() == plugin) {
          // A false result means the plug-in does not know the command; failures inside a known
          // command are reported through the call itself.
          if (!p->invoke(*this, cmd, call)) call->reject(not_found);
          return;
        }
      }
      call->reject(not_found);
      return;
    }
    if (!handler_ || !handler_(*this, call)) call->reject(not_found);
  } catch (const std::exception& e) {
    call->reject(QString::fromUtf8(e.what()));
  }
}

// Gives an empty handle when no application exists, and drops the reason if creation fails; use
// the member function to get it.
WindowHandle create_window(const config::WindowConfig& config) {
  Application* app = Application::instance();
  return app ? app->create_window(config) : WindowHandle{};
}

QWebEngineProfile* profile() {
  Application* app = Application::instance();
  return app ? app->profile() : nullptr;
}

}  // namespace zuv::framework
