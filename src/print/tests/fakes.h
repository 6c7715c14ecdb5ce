// Test doubles for the print windows, and helpers to run the event loop until an answer.
#pragma once

#include "print/print_job.h"
#include "print/print_windows.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <optional>
#include <vector>

namespace zuv::print::testing {

// What the fake page does once the runner has built the window.
enum class PageScript {
  LoadAndRender,  // a started and a finished load at once; renders succeed
  Silent,         // no load events: the test drives the hook
  RenderFails,    // loads; renders fail
};

class FakeWindow : public PrintWindow, public std::enable_shared_from_this<FakeWindow> {
 public:
  bool load(const QUrl& url, std::function<void(PrintWindow&, PageLoad)> on_page_load) override {
    if (destroyed) return false;
    urls.push_back(url);
    hook = std::move(on_page_load);
    if (reports_loads) report_loads();
    return true;
  }
  // A started and a finished load, queued, as a real page reports its loads after the call.
  void report_loads() {
    std::weak_ptr<FakeWindow> self = weak_from_this();
    QMetaObject::invokeMethod(
        qApp,
        [self] {
          auto w = self.lock();
          if (!w || w->destroyed) return;
          w->load(PageLoad::Started);
          w->load(PageLoad::Finished);
        },
        Qt::QueuedConnection);
  }
  bool hide() override {
    hidden = true;
    return true;
  }
  bool destroy() override {
    destroyed = true;
    return true;
  }
  QString document_title() const override { return title; }
  void render_pdf(const QPageLayout& layout, std::function<void(QByteArray)> done) override {
    layouts.push_back(layout);
    if (destroyed) return;
    done(fail_render ? QByteArray() : QByteArray("%PDF-1.4 fake"));
  }
  void render_pdf_file(const QString& path, const QPageLayout& layout, std::function<void(bool)> done) override {
    layouts.push_back(layout);
    pdf_files.push_back(path);
    if (destroyed) return;
    if (fail_render) return done(false);
    QFile f(path);
    done(f.open(QIODevice::WriteOnly) && f.write("%PDF-1.4 fake") > 0);
  }
  void load(PageLoad kind) {
    if (hook) hook(*this, kind);
  }

  std::function<void(PrintWindow&, PageLoad)> hook;
  bool reports_loads = false;
  std::vector<QUrl> urls;  // every address loaded, the first one included
  QString title;
  bool hidden = false;
  bool destroyed = false;
  bool fail_render = false;
  std::vector<QPageLayout> layouts;
  std::vector<QString> pdf_files;
};

class FakeWindows : public WindowFactory {
 public:
  BuiltPrintWindow build_print_window(PrintWindowSettings s) override {
    print_settings.push_back(s);
    if (refuse) return BuiltPrintWindow::fail(QStringLiteral("recusada"));
    auto w = std::make_shared<FakeWindow>();
    w->hook = s.on_page_load;
    w->fail_render = script == PageScript::RenderFails;
    w->title = document_title;
    w->urls.push_back(s.url);
    w->reports_loads = script != PageScript::Silent;
    windows.push_back(w);
    if (w->reports_loads) w->report_loads();
    return BuiltPrintWindow::ok(w);
  }
  std::optional<QString> build_pdf_window(PdfWindowSettings s) override {
    pdf_settings.push_back(s);
    if (refuse) return QStringLiteral("recusada");
    return std::nullopt;
  }

  PageScript script = PageScript::LoadAndRender;
  bool refuse = false;
  QString document_title;  // the title element of the documents the windows load
  std::vector<PrintWindowSettings> print_settings;
  std::vector<std::shared_ptr<FakeWindow>> windows;
  std::vector<PdfWindowSettings> pdf_settings;
};

// Runs the event loop until `ready()` or a few seconds have passed.
template <class Ready>
bool spin_until(Ready ready, int ms = 5000) {
  QDeadlineTimer deadline(ms);
  while (!ready() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
  return ready();
}

// A context over a temporary cache folder, fake windows and the given spooler.
struct TestContext {
  QTemporaryDir dir;
  FakeWindows windows;
  QThreadPool pool;
  PrintContext ctx;

  explicit TestContext(platform::spooler::SpoolerPtr sp = nullptr) {
    ctx.cache_dir = [path = cache()]() -> FolderResult { return FolderResult::ok(path); };
    ctx.windows = &windows;
    ctx.spooler = std::move(sp);
    ctx.pool = &pool;
    ctx.ui = qApp;
    ctx.stamps = std::make_shared<StampSource>();
    ctx.timeout = std::chrono::milliseconds(3000);
  }
  ~TestContext() {
    for (int i = 0; i < 5; ++i) {
      pool.waitForDone();
      QCoreApplication::processEvents();
    }
  }
  QString cache() const { return dir.path() + QStringLiteral("/cache/com.zuvarento.desktop"); }
};

}  // namespace zuv::print::testing
