#include "platform/spooler/cups_spooler.h"
#include "print/commands.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace zuv::print {
namespace {

const QString kReceipt = QStringLiteral(
    "<!doctype html><html><head><meta charset=utf-8><style>"
    "body{margin:0;font:12px monospace;background:#eee}</style></head>"
    "<body><p>TALAO FR 2026/1</p><p>TOTAL Kz 1 234,50</p>"
    "<p>Obrigado pela preferencia</p></body></html>");

bool under_ci() { return !qEnvironmentVariableIsEmpty("CI"); }

#define REQUIRE_CUPS()                                                                                     \
  do {                                                                                                     \
    if (qEnvironmentVariableIsEmpty("CUPS_SERVER") || qEnvironmentVariableIsEmpty("ZUV_TEST_PDF_QUEUE")) { \
      if (under_ci()) FAIL() << "the private CUPS server is not running";                                  \
      GTEST_SKIP() << "no private CUPS server (tools/cups-test-server.sh start)";                          \
    }                                                                                                      \
  } while (0)

QString env(const char* name) { return qEnvironmentVariable(name); }

template <class Ready>
bool spin_until(Ready ready, int ms) {
  QDeadlineTimer deadline(ms);
  while (!ready() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return ready();
}

QString run_tool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

// The first page's size in millimetres, from pdfinfo.
QSizeF page_mm(const QString& pdf) {
  const QString info = run_tool("pdfinfo", {pdf});
  auto m = QRegularExpression(R"(Page size:\s+([\d.]+) x ([\d.]+) pts)").match(info);
  if (!m.hasMatch()) return {};
  return {m.captured(1).toDouble() * 25.4 / 72, m.captured(2).toDouble() * 25.4 / 72};
}

// A context on CUPS and Qt WebEngine windows, the cache folder in the temporary HOME.
class Road : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { windows_ = make_qt_window_factory().release(); }

  void SetUp() override {
    ctx.cache_dir = []() -> FolderResult {
      return {QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/com.zuvarento.desktop", {}};
    };
    ctx.windows = windows_;
    ctx.spooler = std::make_shared<platform::spooler::CupsSpooler>();
    ctx.pool = &pool;
    ctx.ui = qApp;
    ctx.stamps = std::make_shared<StampSource>();
    ctx.timeout = std::chrono::seconds(60);
    QFile::remove(platform::spooler::CupsSpooler::lpoptions_path());
    // The queues share one output folder: a job of an earlier test that is still on its way out
    // would otherwise land in this test's folder and be taken for its own.
    if (!env("ZUV_TEST_PDF_OUT").isEmpty()) {
      spin_until([] { return run_tool("lpstat", {"-o"}).trimmed().isEmpty(); }, 30000);
      for (const QString& f : outputs()) QFile::remove(env("ZUV_TEST_PDF_OUT") + "/" + f);
    }
  }
  void TearDown() override { pool.waitForDone(); }

  template <class Body, class Args>
  PrintOutcome call(Body body, Args args) {
    std::optional<PrintOutcome> out;
    body(ctx, std::move(args), [&](PrintOutcome o) { out = o; });
    EXPECT_TRUE(spin_until([&] { return out.has_value(); }, 90000));
    return out.value_or(PrintOutcome{QJsonValue(), QStringLiteral("sem resposta")});
  }

  // Waits for a new PDF in the cups-pdf folder.
  QString next_output(const QStringList& before) {
    QString found;
    spin_until(
        [&] {
          for (const QString& f : QDir(env("ZUV_TEST_PDF_OUT")).entryList({"*.pdf"}, QDir::Files))
            if (!before.contains(f)) {
              found = env("ZUV_TEST_PDF_OUT") + "/" + f;
              // cups-pdf writes then closes; a complete PDF ends with its trailer.
              QFile file(found);
              return file.open(QIODevice::ReadOnly) && file.readAll().trimmed().endsWith("%%EOF");
            }
          return false;
        },
        30000);
    return found;
  }
  QStringList outputs() const { return QDir(env("ZUV_TEST_PDF_OUT")).entryList({"*.pdf"}, QDir::Files); }
  QString lpoptions() const {
    QFile f(platform::spooler::CupsSpooler::lpoptions_path());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  void write_lpoptions(const QByteArray& text) {
    const QString path = platform::spooler::CupsSpooler::lpoptions_path();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }

  static WindowFactory* windows_;
  QThreadPool pool;
  PrintContext ctx;
};

WindowFactory* Road::windows_ = nullptr;

TEST_F(Road, ListsTheServersPrintersDefaultFirst) {
  REQUIRE_CUPS();
  const QStringList names = list_printers_with(ctx);
  ASSERT_FALSE(names.isEmpty());
  EXPECT_EQ(names.first(), env("ZUV_TEST_PDF_QUEUE"));
  EXPECT_TRUE(names.contains(env("ZUV_TEST_FILE_QUEUE")));
  EXPECT_EQ(names.count(env("ZUV_TEST_PDF_QUEUE")), 1);
}

TEST_F(Road, UserOptionsEntryIsRewrittenInPlace) {
  REQUIRE_CUPS();
  using platform::spooler::Settings;
  const QString pdfq = env("ZUV_TEST_PDF_QUEUE"), fileq = env("ZUV_TEST_FILE_QUEUE");
  const QByteArray other = "Dest " + fileq.toUtf8() + " sides=two-sided-long-edge";
  write_lpoptions("Default " + pdfq.toUtf8() + " media=A4 job-sheets=none,none\n" + other + "\n");
  auto& sp = *ctx.spooler;
  auto h = sp.open_printer(pdfq);
  ASSERT_TRUE(h);
  EXPECT_EQ(sp.printer_info(*h)->port, QStringLiteral("cups-pdf:/"));
  EXPECT_EQ(sp.user_settings(*h),
            std::optional<std::optional<Settings>>(Settings{{"media", "A4"}, {"job-sheets", "none,none"}}));

  const Settings job = {{"media", "Custom.80x100mm"}, {"note", "dois \"a\" b"}};
  ASSERT_TRUE(sp.set_user_settings(*h, job));
  EXPECT_EQ(sp.user_settings(*h)->value(), job);
  EXPECT_TRUE(lpoptions().startsWith("Default " + pdfq + " "));
  EXPECT_TRUE(lpoptions().contains(other));

  // No options of the user's own: the Default line stays, so the user's default printer does.
  ASSERT_TRUE(sp.set_user_settings(*h, std::nullopt));
  EXPECT_EQ(lpoptions(), "Default " + pdfq + "\n" + other + "\n");
  EXPECT_EQ(sp.user_settings(*h)->has_value(), false);
  EXPECT_EQ(sp.default_printer(), pdfq);
  sp.close_printer(*h);

  // A Dest entry with nothing left goes away.
  auto f = sp.open_printer(fileq);
  ASSERT_TRUE(sp.set_user_settings(*f, std::nullopt));
  EXPECT_EQ(lpoptions(), "Default " + pdfq + "\n");
  EXPECT_EQ(sp.open_printer("NaoExiste"), std::nullopt);
}

TEST_F(Road, ReceiptPrintsAtItsSizeAsTextAndTheUserOptionsComeBack) {
  REQUIRE_CUPS();
  const QByteArray own = "Dest " + env("ZUV_TEST_PDF_QUEUE").toUtf8() + " media=A4 sides=one-sided\n";
  write_lpoptions(own);

  // Named, then by default (null printer).
  for (std::optional<QString> printer : {std::optional<QString>(env("ZUV_TEST_PDF_QUEUE")), std::optional<QString>()}) {
    // cups-pdf names its files after the job's title, so each print starts from an empty folder.
    for (const QString& f : outputs()) QFile::remove(env("ZUV_TEST_PDF_OUT") + "/" + f);
    const QStringList earlier;
    PrintOutcome out = call(print_html_with, PrintHtmlArgs{kReceipt, printer, 80, 120});
    ASSERT_EQ(out.error, std::nullopt) << out.error->toStdString();
    EXPECT_EQ(lpoptions().toUtf8(), own);

    const QString pdf = next_output(earlier);
    ASSERT_FALSE(pdf.isEmpty());
    const QSizeF mm = page_mm(pdf);
    EXPECT_NEAR(mm.width(), 80, 0.36);
    EXPECT_NEAR(mm.height(), 120, 0.36);
    EXPECT_TRUE(run_tool("pdftotext", {pdf, "-"}).contains("TOTAL Kz"));
  }
  EXPECT_TRUE(QDir(ctx.cache_dir().folder.value() + "/print").entryList(QDir::Files).isEmpty());
}

// CUPS with a look at the user's options file at the moment a job is handed over.
class RecordingSpooler : public platform::spooler::CupsSpooler {
 public:
  platform::spooler::SubmitStatus submit_pdf(const QString& printer, const QString& title, const QByteArray& pdf,
                                             const platform::spooler::Settings& options) override {
    QFile f(lpoptions_path());
    at_submit = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    return CupsSpooler::submit_pdf(printer, title, pdf, options);
  }
  QString at_submit;
};

TEST_F(Road, OrdinaryPrinterHasThePaperFormDuringTheJobAndTheUserOptionsAfter) {
  REQUIRE_CUPS();
  const QString plain = env("ZUV_TEST_PLAIN_QUEUE");
  auto recording = std::make_shared<RecordingSpooler>();
  ctx.spooler = recording;
  for (const QByteArray& own : {"Dest " + plain.toUtf8() + " media=A4 sides=one-sided\n", QByteArray()}) {
    SCOPED_TRACE(own.toStdString());
    QFile::remove(platform::spooler::CupsSpooler::lpoptions_path());
    if (!own.isEmpty()) write_lpoptions(own);
    for (const QString& f : outputs()) QFile::remove(env("ZUV_TEST_PDF_OUT") + "/" + f);

    PrintOutcome out = call(print_html_with, PrintHtmlArgs{kReceipt, plain, 80, 120});
    ASSERT_EQ(out.error, std::nullopt) << out.error->toStdString();
    EXPECT_TRUE(recording->at_submit.contains("media=Custom.80x120mm"));
    EXPECT_TRUE(recording->at_submit.contains("orientation-requested=3"));
    EXPECT_EQ(lpoptions().toUtf8(), own);

    // The raw queue's backend lays everything on its own paper; only the delivery counts here.
    EXPECT_FALSE(next_output({}).isEmpty());
  }
}

TEST_F(Road, TimedOutJobRestoresTheUserOptionsAndLeavesNoWindowOrFile) {
  REQUIRE_CUPS();
  const QString plain = env("ZUV_TEST_PLAIN_QUEUE");
  const QByteArray own = "Dest " + plain.toUtf8() + " media=A4\n";
  write_lpoptions(own);
  ctx.timeout = std::chrono::milliseconds(1);
  PrintOutcome out = call(print_html_with, PrintHtmlArgs{kReceipt, plain, 80, 120});
  EXPECT_EQ(out.error, QStringLiteral("A impressão demorou demasiado."));
  EXPECT_EQ(lpoptions().toUtf8(), own);
  EXPECT_TRUE(QDir(ctx.cache_dir().folder.value() + "/print").entryList(QDir::Files).isEmpty());
  EXPECT_TRUE(spin_until(
      [] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QWidget* w : QApplication::topLevelWidgets())
          if (w->objectName().startsWith("print-")) return false;
        return true;
      },
      5000));
}

TEST_F(Road, MissingPrinterPrintsNothingAnywhere) {
  REQUIRE_CUPS();
  const QStringList before = outputs();
  PrintOutcome out = call(print_html_with, PrintHtmlArgs{kReceipt, QString("NaoExiste"), 80, 120});
  EXPECT_EQ(out.error, QStringLiteral("A impressora não está disponível."));
  QThread::msleep(1500);  // a job sent by mistake would have reached the folder by now
  EXPECT_EQ(outputs(), before);
  EXPECT_TRUE(run_tool("lpstat", {"-o"}).trimmed().isEmpty());
}

TEST_F(Road, FilePrinterGetsThePdfStraightAndNoForm) {
  REQUIRE_CUPS();
  const QString target = env("ZUV_TEST_FILE_OUT");
  QFile::remove(target);
  PrintOutcome out = call(print_html_with, PrintHtmlArgs{kReceipt, env("ZUV_TEST_FILE_QUEUE"), 80, 150.5});
  ASSERT_EQ(out.error, std::nullopt) << out.error->toStdString();
  ASSERT_TRUE(QFile::exists(target));
  const QSizeF mm = page_mm(target);
  // The engine lays PDF pages out in whole points (0.35 mm).
  EXPECT_NEAR(mm.width(), 80, 0.36);
  EXPECT_NEAR(mm.height(), 150.5, 0.36);
  EXPECT_TRUE(lpoptions().isEmpty());
}

TEST_F(Road, PdfOfAnA4PageOpensInTheViewer) {
  REQUIRE_CUPS();
  const QString html = "<!doctype html><meta charset=utf-8><h1>Relatório de vendas</h1>";
  PrintOutcome out = call(pdf_html_with, PdfHtmlArgs{html, 210, 297, "Relatório 15/12/2026"});
  ASSERT_EQ(out.error, std::nullopt) << out.error->toStdString();
  const QString path = out.value.toString();
  EXPECT_EQ(QFileInfo(path).fileName(), "Relatório 15-12-2026.pdf");
  const QSizeF mm = page_mm(path);
  EXPECT_NEAR(mm.width(), 210, 0.2);
  EXPECT_NEAR(mm.height(), 297, 0.2);
  EXPECT_TRUE(run_tool("pdftotext", {path, "-"}).contains("Relatório de vendas"));

  PrintOutcome opened = call(open_pdf_window_with, OpenPdfWindowArgs{path, "Relatório"});
  ASSERT_EQ(opened.error, std::nullopt);
  QWebEngineView* viewer = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowTitle() == "Relatório" && w->objectName().startsWith("pdf-"))
      viewer = qobject_cast<QWebEngineView*>(w);
  ASSERT_NE(viewer, nullptr);
  spin_until([&] { return !viewer->url().isEmpty(); }, 10000);
  EXPECT_EQ(viewer->url(), QUrl::fromLocalFile(QFileInfo(path).canonicalFilePath()));
  EXPECT_TRUE(viewer->settings()->testAttribute(QWebEngineSettings::PdfViewerEnabled));
  viewer->close();

  EXPECT_EQ(call(open_pdf_window_with, OpenPdfWindowArgs{path + "/../../../x.pdf", "x"}).error,
            QStringLiteral("O PDF não foi encontrado."));
}

TEST_F(Road, LargeDocumentsAndJobsAtOnce) {
  REQUIRE_CUPS();
  const QString big = "<!doctype html><p>Grande</p><div hidden>" + QString(6 << 20, u'x') + "</div>";
  std::optional<PrintOutcome> a, b;
  pdf_html_with(ctx, PdfHtmlArgs{big, 210, 297, "grande"}, [&](PrintOutcome o) { a = o; });
  pdf_html_with(ctx, PdfHtmlArgs{kReceipt, 80, 100, "pequeno"}, [&](PrintOutcome o) { b = o; });
  ASSERT_TRUE(spin_until([&] { return a && b; }, 90000));
  EXPECT_EQ(a->error, std::nullopt);
  EXPECT_EQ(b->error, std::nullopt);
  EXPECT_TRUE(run_tool("pdftotext", {a->value.toString(), "-"}).contains("Grande"));
  EXPECT_TRUE(QDir(ctx.cache_dir().folder.value() + "/print").entryList(QDir::Files).isEmpty());
}

}  // namespace
}  // namespace zuv::print
