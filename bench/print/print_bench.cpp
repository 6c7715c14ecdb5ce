// Time from the command's call to the job in the queue (receipt) or to its answer (A4 PDF), beside
// the bare road: Qt WebEngine's printToPdf of the same HTML, then `lp` or the file written. The
// receipt's answer comes later, once the job has printed; its time is printed too.
#include "platform/spooler/cups_spooler.h"
#include "print/commands.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <cups/cups.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace zuv::print;

namespace {

const QString kReceipt = QStringLiteral(
    "<!doctype html><html><head><meta charset=utf-8><style>body{margin:0;width:72mm;"
    "font:11px monospace}</style></head><body><h3>Loja Central</h3><p>NIF 5000000000</p>"
    "<p>Factura-recibo FR 2026/123 · Original</p>%1<p>TOTAL Kz 12 345,00</p>"
    "<p>Obrigado pela preferência</p></body></html>");

QString receipt_html() {
  QString lines;
  for (int i = 0; i < 12; ++i) lines += QStringLiteral("<p>Artigo %1<br>2 x 1 000,00 = 2 000,00</p>").arg(i);
  return kReceipt.arg(lines);
}

QString a4_html() {
  QString rows;
  for (int i = 0; i < 40; ++i)
    rows += QStringLiteral("<tr><td>%1</td><td>Produto %1</td><td>1 000,00</td></tr>").arg(i);
  return "<!doctype html><meta charset=utf-8><style>body{font:12px sans-serif}</style>"
         "<h1>Relatório de vendas</h1><table>" +
         rows + "</table>";
}

template <class Ready>
void spin(Ready ready) {
  QDeadlineTimer d(120000);
  while (!ready() && !d.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Lets deferred deletions and late events of the previous road finish outside the timings, and
// the next window built ahead load its empty page.
void settle(const PrintContext& ctx) {
  QDeadlineTimer d(100);
  while (!d.hasExpired()) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  if (ctx.ready) spin([&] { return ctx.ready->ready(); });
}

// The jobs the queue holds or has held: a new one is the job of the road under way.
int job_count(const QByteArray& queue) {
  cups_job_t* jobs = nullptr;
  const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.constData(), 0, CUPS_WHICHJOBS_ALL);
  cupsFreeJobs(n, jobs);
  return n;
}

// Watches the queue from its own thread (the road's thread stays the road's) and gives the time
// from start() to the first new job.
class QueueWatch {
 public:
  explicit QueueWatch(QString queue) : queue_(queue.toUtf8()) {}
  void start() {
    const int before = job_count(queue_);
    timer_.start();
    seen_ = -1;
    thread_ = std::thread([this, before] {
      while (job_count(queue_) <= before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      seen_ = double(timer_.nsecsElapsed()) / 1e6;
    });
  }
  double wait() {
    thread_.join();
    return seen_;
  }

 private:
  QByteArray queue_;
  QElapsedTimer timer_;
  std::atomic<double> seen_{-1};
  std::thread thread_;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The bare road: a page on the same HTML file, printToPdf, then the printer or the file.
double bare(QWebEngineProfile* profile, const QString& html, double w, double h, const QString& queue,
            const QString& pdf_path, const QString& dir) {
  QElapsedTimer t;
  t.start();
  const QString file = dir + "/bare.html";
  QFile f(file);
  f.open(QIODevice::WriteOnly);
  f.write(html.toUtf8());
  f.close();
  QWebEnginePage page(profile);
  bool loaded = false, done = false;
  QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
  page.load(QUrl::fromLocalFile(file));
  spin([&] { return loaded; });
  const QPageLayout layout(QPageSize(QSizeF(w, h), QPageSize::Millimeter, {}, QPageSize::ExactMatch),
                           QPageLayout::Portrait, QMarginsF());
  if (queue.isEmpty()) {
    QObject::connect(&page, &QWebEnginePage::pdfPrintingFinished, [&] { done = true; });
    page.printToPdf(pdf_path, layout);
    spin([&] { return done; });
  } else {
    QByteArray pdf;
    page.printToPdf(
        [&](const QByteArray& b) {
          pdf = b;
          done = true;
        },
        layout);
    spin([&] { return done; });
    QFile out(dir + "/bare.pdf");
    out.open(QIODevice::WriteOnly);
    out.write(pdf);
    out.close();
    QProcess::execute("lp",
                      {"-s", "-d", queue, "-o", QStringLiteral("media=Custom.%1x%2mm").arg(w).arg(h), out.fileName()});
  }
  QFile::remove(file);
  return t.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
  QApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
  const QString queue = qEnvironmentVariable("ZUV_TEST_PDF_QUEUE");
  if (queue.isEmpty()) {
    std::fprintf(stderr, "start tools/cups-test-server.sh first\n");
    return 1;
  }

  // One profile for both roads, as the program has: the engine keeps a spare renderer for
  // the profile used last, and two profiles would hand it to the other road every time.
  auto* profile = new QWebEngineProfile(&app);
  auto windows = make_qt_window_factory(profile);
  QThreadPool pool;
  PrintContext ctx;
  ctx.cache_dir = []() -> FolderResult {
    return FolderResult::ok(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/zuv");
  };
  ctx.windows = windows.get();
  ctx.spooler = std::make_shared<zuv::platform::spooler::CupsSpooler>();
  ctx.pool = &pool;
  ctx.ui = &app;
  ctx.stamps = std::make_shared<StampSource>();
  // The program's road: each job takes the window built ahead of it.
  ctx.ready = std::make_shared<ReadyPrintWindow>(
      windows.get(), [stamps = ctx.stamps] { return QStringLiteral("print-") + stamp_text(stamps->next()); });
  ctx.ready->prepare();

  auto ours = [&](auto body, auto args) {
    QElapsedTimer t;
    t.start();
    std::optional<PrintOutcome> out;
    body(ctx, args, [&](PrintOutcome o) { out = o; });
    spin([&] { return out.has_value(); });
    if (!*out) std::fprintf(stderr, "error: %s\n", qPrintable(out->error()));
    return t.nsecsElapsed() / 1e6;
  };
  QueueWatch watch(queue);
  // The receipt's roads to the job in the queue; `answered` gets the command's answer.
  auto queued = [&](auto road, double* answered) {
    watch.start();
    const double ms = road();
    if (answered) *answered = ms;
    return watch.wait();
  };

  const QString receipt = receipt_html(), a4 = a4_html();
  // One warm-up of each road: the engine's first page pays its start-up.
  ours(print_html_with, PrintHtmlArgs{receipt, queue, 80, 160});
  bare(profile, receipt, 80, 160, queue, {}, home.path());

  std::vector<double> r_ours, r_answer, r_bare, p_ours, p_bare;
  for (int i = 0; i < runs; ++i) {
    settle(ctx);
    double answered = 0;
    r_ours.push_back(queued([&] { return ours(print_html_with, PrintHtmlArgs{receipt, queue, 80, 160}); }, &answered));
    r_answer.push_back(answered);
    settle(ctx);
    r_bare.push_back(queued([&] { return bare(profile, receipt, 80, 160, queue, {}, home.path()); }, nullptr));
    settle(ctx);
    p_ours.push_back(ours(pdf_html_with, PdfHtmlArgs{a4, 210, 297, "bench"}));
    settle(ctx);
    p_bare.push_back(bare(profile, a4, 210, 297, {}, home.path() + "/bare-a4.pdf", home.path()));
  }
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("runs: %d (median ms); load %.2f %.2f %.2f\n", runs, load[0], load[1], load[2]);
  std::printf("print_html 80mm receipt to the job in the queue: %.1f  bare printToPdf+lp: %.1f  ratio %.2f\n",
              median(r_ours), median(r_bare), median(r_ours) / median(r_bare));
  std::printf("print_html 80mm receipt to its answer (the job printed): %.1f\n", median(r_answer));
  std::printf("pdf_html A4 page:        %.1f  bare printToPdf:    %.1f  ratio %.2f\n", median(p_ours), median(p_bare),
              median(p_ours) / median(p_bare));
  return 0;
}
