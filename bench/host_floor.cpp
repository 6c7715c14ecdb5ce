// The floor of the start-up benchmark: the least a Qt WebEngine program must do to start the same
// page the way the host does. It registers the app's scheme (same name, syntax and flags), serves
// the built files of the page from disk, keeps a named on-disk profile (the page needs IndexedDB
// that survives a restart), starts the web engine with the host's switches (a hidden page's timers
// unthrottled, the engine in Portuguese), loads index.html in a hidden window and shows it when the
// page sends `app_ready` over a web channel. The page's other host calls get the answers of an empty store:
// null for a secret, "not found" for the rest.
//   host_floor <page folder>
// Prints "ready <ms>" (since process start) once `app_ready` has shown the window; with
// ZUV_TRACE_STARTUP=1 also "zuv-trace <ms> <phase>" lines in the host's format.
#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Milliseconds on CLOCK_BOOTTIME, the clock of the process start time in /proc.
double boot_ms() {
  timespec t{};
  clock_gettime(CLOCK_BOOTTIME, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double process_start_ms() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return boot_ms();
  // Fields after the command name; the start time is field 22 of the line, the 20th here.
  std::size_t at = close + 2;
  for (int field = 3; field < 22 && at != std::string::npos; ++field) at = stat.find(' ', at) + 1;
  return double(std::stoull(stat.substr(at))) * 1e3 / double(sysconf(_SC_CLK_TCK));
}

const double kStart = process_start_ms();
const bool kTrace = qEnvironmentVariable("ZUV_TRACE_STARTUP") == QLatin1String("1");

double since_start() { return boot_ms() - kStart; }

void trace_at(double ms, const QString& phase) {
  if (!kTrace) return;
  std::fprintf(stderr, "zuv-trace %8.1f %s\n", ms, phase.toUtf8().constData());
  std::fflush(stderr);
}
void trace(const QString& phase) { trace_at(since_start(), phase); }

class FileSchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  explicit FileSchemeHandler(QString root, QObject* parent)
      : QWebEngineUrlSchemeHandler(parent), root_(std::move(root)) {}

  void requestStarted(QWebEngineUrlRequestJob* job) override {
    QString path = job->requestUrl().path();
    if (path.isEmpty() || path == QLatin1String("/")) path = QStringLiteral("/index.html");
    trace(QStringLiteral("request ") + path);
    QFile file(root_ + QDir::cleanPath(path));
    if (!file.open(QIODevice::ReadOnly)) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    auto* body = new QBuffer(job);
    body->setData(file.readAll());
    job->reply(mimes_.mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().toUtf8(), body);
  }

 private:
  QString root_;
  QMimeDatabase mimes_;
};

// The page side of the bridge, in the shape the page expects at `window.__ZUV_HOST__`.
const char* const kPageScript = R"JS(
  var pending = new Map(), queue = [], bridge = null, next = 1;
  function connect() {
    if (!(window.qt && window.qt.webChannelTransport)) { setTimeout(connect, 5); return; }
    new QWebChannel(window.qt.webChannelTransport, function (channel) {
      bridge = channel.objects.floor;
      bridge.answered.connect(function (id, ok, json) {
        var p = pending.get(id);
        if (!p) return;
        pending.delete(id);
        var value = JSON.parse(json)[0];
        if (ok) p.resolve(value === undefined ? null : value); else p.reject(String(value));
      });
      queue.splice(0).forEach(function (send) { send(bridge); });
    });
  }
  Object.defineProperty(window, '__ZUV_HOST__', { enumerable: false, value: Object.freeze({
    label: 'main',
    invoke: function (cmd, args) {
      return new Promise(function (resolve, reject) {
        var id = String(next++);
        pending.set(id, { resolve: resolve, reject: reject });
        var text = JSON.stringify(args == null ? {} : args);
        var send = function (b) { b.invoke(id, String(cmd), text); };
        if (bridge) send(bridge); else queue.push(send);
      });
    },
    createChannel: function () { return '__CHANNEL__:' + (next++); }
  }) });
  connect();
)JS";

class FloorBridge : public QObject {
  Q_OBJECT
 public:
  std::function<void()> on_ready;

  Q_INVOKABLE void invoke(const QString& id, const QString& command, const QString&) {
    trace(QStringLiteral("command %1 from main").arg(command));
    if (command == QLatin1String("app_ready")) {
      if (on_ready) on_ready();
      emit answered(id, true, QStringLiteral("[null]"));
    } else if (command == QLatin1String("plugin:secrets|get")) {
      emit answered(id, true, QStringLiteral("[null]"));
    } else {
      const QJsonArray text{QStringLiteral("Command %1 not found").arg(command)};
      emit answered(id, false, QString::fromUtf8(QJsonDocument(text).toJson(QJsonDocument::Compact)));
    }
  }

 signals:
  void answered(const QString& id, bool ok, const QString& json);
};

// The page's own timings (navigation timing and the boot's marks), on the trace's clock.
const char* const kTimingScript = R"JS(
  (function () {
    var n = performance.getEntriesByType('navigation')[0] || {};
    var out = { origin: performance.timeOrigin, now: performance.now(),
      responseEnd: n.responseEnd, domContentLoaded: n.domContentLoadedEventStart, load: n.loadEventStart };
    performance.getEntriesByType('mark').forEach(function (m) { out[m.name] = m.startTime; });
    return JSON.stringify(out);
  })()
)JS";

void trace_page(QWebEnginePage* page) {
  if (!kTrace) return;
  page->runJavaScript(QString::fromLatin1(kTimingScript), [](const QVariant& v) {
    const QJsonObject t = QJsonDocument::fromJson(v.toString().toUtf8()).object();
    // timeOrigin is wall-clock time; put it on the trace's clock.
    const double wall_at_start = double(QDateTime::currentMSecsSinceEpoch()) - since_start();
    const double offset = t.value(QStringLiteral("origin")).toDouble() - wall_at_start;
    for (auto it = t.begin(); it != t.end(); ++it) {
      if (it.key() == QLatin1String("origin") || it.key() == QLatin1String("now") || !it.value().isDouble()) continue;
      if (it.value().toDouble() <= 0) continue;
      trace_at(offset + it.value().toDouble(), QStringLiteral("main page ") + it.key());
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  trace(QStringLiteral("main entered"));
  if (argc != 2) {
    std::fprintf(stderr, "usage: host_floor <page folder>\n");
    return 2;
  }
  // The host's engine switches: without them the hidden page's boot timers wait for Chromium's
  // one wake-up a second of background pages.
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  flags += QByteArrayLiteral(" --disable-background-timer-throttling --lang=pt-PT");
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());

  QWebEngineUrlScheme scheme("zuvarento");
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);

  QApplication app(argc, argv);
  trace(QStringLiteral("QApplication"));
  const QString root = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();

  const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                        QStringLiteral("/zuv-floor");
  QDir().mkpath(cache);
  auto* profile = new QWebEngineProfile(QStringLiteral("floor"), &app);
  profile->setPersistentStoragePath(cache + QStringLiteral("/webview"));
  profile->setCachePath(cache + QStringLiteral("/webview-cache"));
  profile->installUrlSchemeHandler("zuvarento", new FileSchemeHandler(root, profile));
  trace(QStringLiteral("profile created"));

  QWebEngineView view;
  auto* page = new QWebEnginePage(profile, &view);
  view.setPage(page);
  view.resize(1280, 800);

  FloorBridge bridge;
  auto* channel = new QWebChannel(page);
  channel->registerObject(QStringLiteral("floor"), &bridge);
  page->setWebChannel(channel, QWebEngineScript::MainWorld);
  QFile client(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  client.open(QIODevice::ReadOnly);
  QWebEngineScript script;
  script.setName(QStringLiteral("floor-bridge"));
  script.setSourceCode(QStringLiteral("(function () {\n") + QString::fromUtf8(client.readAll()) +
                       QString::fromLatin1(kPageScript) + QStringLiteral("\n})();\n"));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  page->scripts().insert(script);

  bool shown = false;
  bridge.on_ready = [&] {
    if (shown) return;
    shown = true;
    view.show();
    const double at = since_start();
    trace_at(at, QStringLiteral("main shown"));
    std::printf("ready %.0f\n", at);
    std::fflush(stdout);
    trace_page(page);
  };
  QObject::connect(page, &QWebEnginePage::loadStarted, [] { trace(QStringLiteral("main navigation start")); });
  QObject::connect(page, &QWebEnginePage::loadFinished,
                   [](bool ok) { trace(ok ? QStringLiteral("main loaded") : QStringLiteral("main failed to load")); });
  view.load(QUrl(QStringLiteral("zuvarento://localhost/index.html")));
  return app.exec();
}

#include "host_floor.moc"
