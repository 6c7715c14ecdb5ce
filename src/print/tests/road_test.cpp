/*
 * Runs the print, PDF and viewer commands against CUPS queues and real Qt WebEngine windows, then
 * judges them by what came out: PDF files, the server's job list, the user's lpoptions file and
 * the windows left open. The Road fixture gives each test a fresh context and thread pool; the
 * commands answer through callbacks, so the tests run the event loop themselves until an answer
 * arrives. The queues, their output folder and the lpoptions file are shared by the tests, so
 * SetUp clears them first and the tests must run one at a time. The environment names the queues
 * and where their output lands.
 */
#include "platform/spooler/cups_spooler.h"
#include "print/commands.h"
#include "print/print_step.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

namespace zuv::print {
namespace {

// The outcome's message, or none when it succeeded: what the cases below compare.
std::optional<QString> failure(const PrintOutcome& outcome) {
  if (outcome) return std::nullopt;
  return outcome.error();
}

// Sets no page size of its own, so the size of the printed page comes from the arguments of the
// call. Tests look for "TOTAL Kz" in the PDF's text to tell real text from a picture of it.
const QString kReceipt = QStringLiteral(
    "<!doctype html><html><head><meta charset=utf-8><style>"
    "body{margin:0;font:12px monospace;background:#eee}</style></head>"
    "<body><p>TALAO FR 2026/1</p><p>TOTAL Kz 1 234,50</p>"
    "<p>Obrigado pela preferencia</p></body></html>");

// Decides whether a missing server fails the test or only skips it.
bool under_ci() { return !qEnvironmentVariableIsEmpty("CI"); }

// A macro and not a function, because FAIL and GTEST_SKIP return from the function they stand in:
// it has to be the test body that ends. It runs after SetUp, which therefore has to cope with no
// server being there. Only these two variables are checked; a test that uses another queue relies
// on the same script having set it.
#define REQUIRE_CUPS()                                                                                     \
  do {                                                                                                     \
    if (qEnvironmentVariableIsEmpty("CUPS_SERVER") || qEnvironmentVariableIsEmpty("ZUV_TEST_PDF_QUEUE")) { \
      if (under_ci()) FAIL() << "the private CUPS server is not running";                                  \
      GTEST_SKIP() << "no private CUPS server (tools/cups-test-server.sh start)";                          \
    }                                                                                                      \
  } while (0)

// An unset variable gives an empty string, which the callers test with isEmpty().
QString env(const char* name) { return qEnvironmentVariable(name); }

// Runs this thread's events while it waits, since callbacks, timers and page loads are delivered
// here and a plain sleep would hold them up. The condition is asked once more at the end, so one
// met in the last round still counts; it must therefore bear being called again after it was true.
// The limit is checked between rounds only, so a slow condition can overrun it.
template <class Ready>
bool spin_until(Ready ready, int ms) {
  QDeadlineTimer deadline(ms);
  while (!ready() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return ready();
}

// Blocks without running events. Only standard output is returned, so a tool that cannot start
// looks the same as one that printed nothing.
QString run_tool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

// The first page's size in millimetres, from pdfinfo.
QSizeF page_mm(const QString& pdf) {
  // A point is 1/72 inch: 226.77 pt x 25.4 / 72 = 80.0 mm. Without a match the result is a default
  // QSizeF, -1 x -1, which is near no expected size, so the comparison fails as it should.
  const QString info = run_tool("pdfinfo", {pdf});
  auto m = QRegularExpression(R"(Page size:\s+([\d.]+) x ([\d.]+) pts)").match(info);
  if (!m.hasMatch()) return {};
  return {m.captured(1).toDouble() * 25.4 / 72, m.captured(2).toDouble() * 25.4 / 72};
}

// The first page's size in points, from pdfinfo.
QSizeF page_points(const QString& pdf) {
  // Left in points for the A4 checks, whose tolerance is a few thousandths of a point.
  auto m = QRegularExpression(R"(Page size:\s+([\d.]+) x ([\d.]+) pts)").match(run_tool("pdfinfo", {pdf}));
  return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

// A context on CUPS and Qt WebEngine windows, the cache folder in the temporary HOME.
class Road : public ::testing::Test {
 protected:
  // Google Test calls this once for each suite, so also for UnfitQueue and DriverPaper, which
  // inherit it. release() detaches the factory from its smart pointer, so that it outlives the
  // single tests and their contexts.
  static void SetUpTestSuite() { windows_ = make_qt_window_factory().release(); }

  void SetUp() override {
    // GenericCacheLocation follows XDG_CACHE_HOME, so the commands work under a path with a space,
    // an accent and a percent sign in it.
    ctx.cache_dir = []() -> FolderResult {
      return FolderResult::ok(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                              "/com.zuvarento.desktop");
    };
    ctx.windows = windows_;
    ctx.spooler = std::make_shared<platform::spooler::CupsSpooler>();
    ctx.pool = &pool;
    ctx.ui = qApp;
    ctx.stamps = std::make_shared<StampSource>();
    // Shorter than the 90 s that call() waits, so that a print that hangs is answered by the code
    // under test and not by the helper giving up.
    ctx.timeout = std::chrono::seconds(60);
    // Options written by an earlier test would otherwise change the default printer or the paper
    // of this one.
    QFile::remove(platform::spooler::CupsSpooler::lpoptions_path());
    // The queues share one output folder: a job of an earlier test that is still on its way out
    // would otherwise land in this test's folder and be taken for its own.
    if (!env("ZUV_TEST_PDF_OUT").isEmpty()) {
      // lpstat -o lists the jobs not yet finished. After 30 s the test goes on whatever is left.
      spin_until([] { return run_tool("lpstat", {"-o"}).trimmed().isEmpty(); }, 30000);
      for (const QString& f : outputs()) QFile::remove(env("ZUV_TEST_PDF_OUT") + "/" + f);
    }
  }
  // Work a call left behind (an answer given at the limit while the spooler was still asked)
  // ends here, not in the next test with this test's pool gone.
  void TearDown() override {
    // A finished task may post an event to this thread, and handling that event may start another
    // task. Each round settles one such link, the pool first and then its events; five rounds
    // cover a chain of that many.
    for (int i = 0; i < 5; ++i) {
      pool.waitForDone();
      QCoreApplication::processEvents();
    }
  }

  // Turns a command with a callback into one that returns its outcome. A missing answer is
  // recorded as a test failure and also returned as a failed outcome, so the caller can go on
  // comparing without an empty optional.
  template <class Body, class Args>
  PrintOutcome call(Body body, Args args) {
    std::optional<PrintOutcome> out;
    body(ctx, std::move(args), [&](PrintOutcome o) { out = o; });
    EXPECT_TRUE(spin_until([&] { return out.has_value(); }, 90000));
    return out.value_or(PrintOutcome::fail(QStringLiteral("sem resposta")));
  }

  // Waits for a new PDF in the cups-pdf folder.
  QString next_output(const QStringList& before) {
    // The first name not in `before` is taken, and looked at again in each round until its content
    // is complete. Empty means that no new file appeared; if the time runs out while one is still
    // being written, its path is returned all the same.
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
  // Bare file names, without the folder: callers put the folder in front before they open or
  // remove one.
  QStringList outputs() const { return QDir(env("ZUV_TEST_PDF_OUT")).entryList({"*.pdf"}, QDir::Files); }
  // A missing file and an empty one both give an empty string.
  QString lpoptions() const {
    QFile f(platform::spooler::CupsSpooler::lpoptions_path());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  // ASSERT_TRUE needs a function that returns void, and it leaves this helper only, not the test.
  // The file is closed when the helper returns, so the text is on disk before the next call reads
  // it.
  void write_lpoptions(const QByteArray& text) {
    const QString path = platform::spooler::CupsSpooler::lpoptions_path();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }

  static WindowFactory* windows_;
  // Declared before ctx, which keeps a pointer to it, so that it is destroyed after ctx.
  QThreadPool pool;
  PrintContext ctx;
};

WindowFactory* Road::windows_ = nullptr;

TEST_F(Road, ListsTheServersPrintersDefaultFirst) {
  REQUIRE_CUPS();
  // An optional, so that "no answer yet" differs from an answer with no printers.
  std::optional<QStringList> listed;
  list_printers_with(ctx, [&](QStringList names) { listed = names; });
  ASSERT_TRUE(spin_until([&] { return listed.has_value(); }, 30000));
  const QStringList names = *listed;
  ASSERT_FALSE(names.isEmpty());
  // SetUp removed the user's own options, so the default meant here is the server's.
  EXPECT_EQ(names.first(), env("ZUV_TEST_PDF_QUEUE"));
  EXPECT_TRUE(names.contains(env("ZUV_TEST_FILE_QUEUE")));
  // The default is moved to the front, not listed a second time.
  EXPECT_EQ(names.count(env("ZUV_TEST_PDF_QUEUE")), 1);
}

TEST_F(Road, UserOptionsAreReadAndNeverWritten) {
  REQUIRE_CUPS();
  using platform::spooler::Settings;
  const QString pdfq = env("ZUV_TEST_PDF_QUEUE"), fileq = env("ZUV_TEST_FILE_QUEUE");
  // In lpoptions a "Default" line names the default printer and carries its options too, while a
  // "Dest" line carries options alone. Using one of each covers both forms.
  const QByteArray own = "Default " + pdfq.toUtf8() + " media=A4 job-sheets=none,none\nDest " + fileq.toUtf8() +
                         " sides=two-sided-long-edge\n";
  write_lpoptions(own);
  auto& sp = *ctx.spooler;
  auto h = sp.open_printer(pdfq);
  ASSERT_TRUE(h);
  EXPECT_EQ(sp.printer_info(*h)->port, QStringLiteral("cups-pdf:/"));
  EXPECT_EQ(sp.user_settings(*h),
            std::optional<std::optional<Settings>>(Settings{{"media", "A4"}, {"job-sheets", "none,none"}}));
  EXPECT_TRUE(sp.paper_per_job());
  // Setting and clearing are both refused, and the file is then compared byte for byte with what
  // the user had.
  EXPECT_FALSE(sp.set_user_settings(*h, Settings{{"media", "Custom.80x100mm"}}));
  EXPECT_FALSE(sp.set_user_settings(*h, std::nullopt));
  EXPECT_EQ(lpoptions().toUtf8(), own);
  sp.close_printer(*h);

  // What a job carries by default: the user's options and the queue's defaults.
  const Settings dest = sp.destination_options(fileq);
  // Looks for name and value together. "sides" comes from the user's line for this queue;
  // "job-sheets" stands only in the other queue's line, so here it can only come from the queue's
  // defaults.
  auto has = [&](const char* k, const char* v) {
    return std::find(dest.begin(), dest.end(), std::pair<QString, QString>(k, v)) != dest.end();
  };
  EXPECT_TRUE(has("sides", "two-sided-long-edge"));
  EXPECT_TRUE(has("job-sheets", "none,none"));
  // These names describe the queue itself and are no options of a job, so they must not travel
  // with one.
  for (const auto& [k, v] : dest) EXPECT_FALSE(k.startsWith("printer-") || k == "device-uri") << k.toStdString();
  EXPECT_EQ(sp.open_printer("NaoExiste"), std::nullopt);
}

TEST_F(Road, ReceiptPrintsAtItsSizeAsTextAndTheUserOptionsStayAlone) {
  REQUIRE_CUPS();
  // A4 on purpose: the page must still come out at 80 x 120 mm, which shows that the paper of the
  // job wins over the user's option. It is a "Dest" line, so the round with no printer named falls
  // to the server's default.
  const QByteArray own = "Dest " + env("ZUV_TEST_PDF_QUEUE").toUtf8() + " media=A4 sides=one-sided\n";
  write_lpoptions(own);

  // Named, then by default (null printer).
  for (std::optional<QString> printer : {std::optional<QString>(env("ZUV_TEST_PDF_QUEUE")), std::optional<QString>()}) {
    // cups-pdf names its files after the job's title, so each print starts from an empty folder.
    for (const QString& f : outputs()) QFile::remove(env("ZUV_TEST_PDF_OUT") + "/" + f);
    // Empty because the folder has just been cleared: the file of the second round may bear the
    // same name as that of the first, and a list taken earlier would hide it.
    const QStringList earlier;
    PrintOutcome out = call(print_html_with, PrintHtmlArgs{kReceipt, printer, 80, 120});
    ASSERT_EQ(failure(out), std::nullopt) << out.error().toStdString();
    EXPECT_EQ(lpoptions().toUtf8(), own);

    const QString pdf = next_output(earlier);
    ASSERT_FALSE(pdf.isEmpty());
    const QSizeF mm = page_mm(pdf);
    // One point is 0.353 mm, so 0.36 allows for a side rounded to a whole point: 80 mm is 226.77
    // pt, and 226 pt would be 79.73 mm.
    EXPECT_NEAR(mm.width(), 80, 0.36);
    EXPECT_NEAR(mm.height(), 120, 0.36);
    EXPECT_TRUE(run_tool("pdftotext", {pdf, "-"}).contains("TOTAL Kz"));
  }
  // The working files of the print are gone once it has been answered.
  EXPECT_TRUE(QDir(ctx.cache_dir().value() + "/print").entryList(QDir::Files).isEmpty());
}

// The server's view of its jobs on one queue: id, state and the attributes asked for.
struct ServerJob {
  // Zero stands for "no job read yet"; the server numbers its jobs from 1.
  int id = 0;
  int state = 0;
  std::map<std::string, std::string> attrs;
};

// Asks the server directly over IPP and not through the spooler class, so that the tests have a
// second witness. With no connection or no reply the list is empty, the same as for a queue
// without jobs.
std::vector<ServerJob> server_jobs(const QString& queue, std::initializer_list<const char*> names) {
  std::vector<ServerJob> out;
  http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 5000, nullptr);
  if (!http) return out;
  ipp_t* req = ippNewRequest(IPP_OP_GET_JOBS);
  char uri[HTTP_MAX_URI];
  // The host in this address only names the queue; the connection itself goes to cupsServer(). The
  // coding flag escapes characters of the queue's name that a URI cannot hold.
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                   queue.toUtf8().constData());
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  // Without "all" the server lists only unfinished jobs, and the tests need to see cancelled ones
  // too.
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  // Always asked for, because the loop below tells one job from the next by its id.
  std::vector<const char*> wanted = {"job-id", "job-state"};
  wanted.insert(wanted.end(), names);
  ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(wanted.size()), nullptr,
                wanted.data());
  // cupsDoRequest frees the request, so only the response is deleted below.
  ipp_t* resp = cupsDoRequest(http, req, "/");
  ServerJob job;
  for (ipp_attribute_t* a = resp ? ippFirstAttribute(resp) : nullptr; a; a = ippNextAttribute(resp)) {
    // The reply is one flat list in which an attribute without a name separates the groups. At
    // each separator the job collected so far is stored and a blank one begun; the separator
    // before the first job finds id 0 and stores nothing.
    if (!ippGetName(a)) {
      if (job.id) out.push_back(std::exchange(job, {}));
      continue;
    }
    const std::string name = ippGetName(a);
    if (name == "job-id")
      job.id = ippGetInteger(a, 0);
    else if (name == "job-state")
      job.state = ippGetInteger(a, 0);
    else {
      // Turns a value of whatever type into text. Anything beyond 1023 characters is cut.
      char text[1024];
      ippAttributeString(a, text, sizeof text);
      job.attrs[name] = text;
    }
  }
  // No separator follows the last job, so it is stored here.
  if (job.id) out.push_back(job);
  ippDelete(resp);
  httpClose(http);
  return out;
}

TEST_F(Road, JobCarriesTheUsersOptionsAndItsPaperAndTheOptionsFileStaysAlone) {
  REQUIRE_CUPS();
  const QString plain = env("ZUV_TEST_PLAIN_QUEUE");
  // The user's own options hold the job on the server, so that it can be looked at there.
  const QByteArray own = "Dest " + plain.toUtf8() + " media=A4 sides=two-sided-long-edge job-hold-until=indefinite\n";
  write_lpoptions(own);
  // The server also reports jobs of earlier tests, so a new job is known by an id that was not
  // there before.
  std::set<int> earlier;
  for (const ServerJob& j : server_jobs(plain, {})) earlier.insert(j.id);
  // A held job never prints, so this call is bound to run into its limit; 20 s leaves time to look
  // at the job first.
  ctx.timeout = std::chrono::seconds(20);
  const QString html = "<!doctype html><meta charset=utf-8><title>FR 2026/7 Talão</title><p>Talão</p>";

  std::optional<PrintOutcome> out;
  // Started without call(), which would return only after the job is over. Here the job has to be
  // examined while the print is still waiting for it.
  print_html_with(ctx, PrintHtmlArgs{html, plain, 80, 120}, [&](PrintOutcome o) { out = o; });
  std::optional<ServerJob> held;
  spin_until(
      [&] {
        for (const ServerJob& j : server_jobs(plain, {"job-name", "media", "sides", "job-hold-until"}))
          if (!earlier.count(j.id) && j.state == IPP_JSTATE_HELD) held = j;
        // An early answer ends the wait too: the job was then never seen held, and the assertion
        // below fails at once and not after the full time.
        return held.has_value() || out.has_value();
      },
      20000);
  ASSERT_TRUE(held.has_value());
  // The job takes its name from the document's title, with the slash and the accented letter
  // intact.
  EXPECT_EQ(held->attrs["job-name"], "FR 2026/7 Talão");
  EXPECT_EQ(held->attrs["sides"], "two-sided-long-edge");
  EXPECT_EQ(held->attrs["job-hold-until"], "indefinite");
  // The paper asked for replaces the user's media=A4, while their other options go along
  // unchanged.
  EXPECT_EQ(held->attrs["media"], "Custom.80x120mm");
  EXPECT_EQ(lpoptions().toUtf8(), own);

  // A job that does not print within the limit is no print: it is cancelled, not left to come
  // out later beside the PDF the page offers instead.
  ASSERT_TRUE(spin_until([&] { return out.has_value(); }, 30000));
  EXPECT_EQ(failure(*out), QStringLiteral("A impressora não está disponível."));
  // Zero is no IPP job state, so a job that has vanished from the list fails the check as well.
  int state = 0;
  for (const ServerJob& j : server_jobs(plain, {}))
    if (j.id == held->id) state = j.state;
  EXPECT_EQ(state, IPP_JSTATE_CANCELED);
  EXPECT_EQ(lpoptions().toUtf8(), own);
}

// `name` becomes part of the test's name, where Google Test takes only letters, digits and
// underscores. `queue_env` is the name of a variable and not its value, which is read when the
// test runs.
struct UnfitCase {
  const char* name;
  const char* queue_env;
  std::chrono::seconds limit;
  QString error;
};

class UnfitQueue : public Road, public ::testing::WithParamInterface<UnfitCase> {};

TEST_P(UnfitQueue, IsUnavailableAndLeavesNoJob) {
  REQUIRE_CUPS();
  const QString queue = env(GetParam().queue_env);
  ctx.timeout = GetParam().limit;
  const QStringList before = outputs();
  PrintOutcome out = call(print_html_with, PrintHtmlArgs{kReceipt, queue, 80, 120});
  EXPECT_EQ(failure(out), GetParam().error);
  // IPP numbers the job states so that the finished ones come last: 7 cancelled, 8 aborted, 9
  // completed. Anything from 3 (pending) to 6 (stopped) means that the job could still print.
  for (const ServerJob& j : server_jobs(queue, {}))
    EXPECT_GE(j.state, int(IPP_JSTATE_CANCELED)) << "job " << j.id << " still on " << queue.toStdString();
  // A completed job would pass the check on states, so the output folder is compared too.
  EXPECT_EQ(outputs(), before);
}

// The switched-off printer is known by the words its queue reports while the job waits: only
// they carry the server's text, the full limit of the call would answer without it.
INSTANTIATE_TEST_SUITE_P(Queues, UnfitQueue,
                         ::testing::Values(UnfitCase{"stopped", "ZUV_TEST_STOPPED_QUEUE", std::chrono::seconds(15),
                                                     QStringLiteral("A impressora não está disponível.")},
                                           UnfitCase{"switched_off_network_printer", "ZUV_TEST_OFFLINE_QUEUE",
                                                     std::chrono::seconds(PRINT_TIMEOUT_SECS),
                                                     QStringLiteral("A impressora não está disponível: a impressora "
                                                                    "está "
                                                                    "desligada ou fora da rede.")}),
                         [](const auto& row) { return std::string(row.param.name); });

// The paper that the printer behind a file: device received: the PCL XL page's paper, or the
// PDF page's size.
QString received_paper(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("nada");
  const QByteArray data = f.readAll();
  if (data.startsWith("%PDF")) {
    const QSizeF mm = page_mm(file);
    // Rounding to a tenth takes out the digits lost in the points: 226.77 pt is 79.9994 mm and
    // becomes "80". QString::number writes no trailing zero, so 80 x 1500.5 gives "80x1500.5mm".
    auto tenth = [](double v) { return QString::number(std::round(v * 10) / 10); };
    return tenth(mm.width()) + "x" + tenth(mm.height()) + "mm";
  }
  // PCL XL: a byte value (0xc0) for the MediaSize attribute (0xf8 0x25) of the page.
  static const std::map<int, QString> sizes = {{0, "Letter"},    {1, "Legal"},  {2, "A4"},
                                               {3, "Executive"}, {4, "Ledger"}, {5, "A3"}};
  // The value stands before its attribute, so the bytes c0 02 f8 25 give at = 2, the tag at 0 and
  // the value 2, "A4". Testing at < 2 covers both "not found" (-1) and a match too early to have a
  // value before it.
  const qsizetype at = data.indexOf(QByteArray("\xf8\x25", 2));
  if (at < 2 || data[at - 2] != char(0xc0)) return QStringLiteral("sem papel");
  // char may be signed; the cast keeps values from 128 up from turning negative.
  const auto it = sizes.find(static_cast<unsigned char>(data[at - 1]));
  return it == sizes.end() ? QStringLiteral("papel %1").arg(int(data[at - 1])) : it->second;
}

// `paper` and `error` exclude each other: a case either names what the printer receives or how the
// job is refused.
struct PaperCase {
  const char* name;
  const char* queue_env;  // the queue and, with "_OUT" for "_QUEUE", what its printer received
  double width_mm;
  double height_mm;
  QString paper;  // what the printer gets; empty: the job is refused with `error`
  std::optional<QString> error;
};

// The cases include sizes slightly off a listed paper: 209.5 x 297.8 mm is 0.5 and 0.8 mm away
// from A4 and has to be printed as A4, while 80 x 120 mm on the same printer is refused.
class DriverPaper : public Road, public ::testing::WithParamInterface<PaperCase> {};

TEST_P(DriverPaper, PrinterGetsThePaperAskedOrTheJobIsRefused) {
  REQUIRE_CUPS();
  const QString queue = env(GetParam().queue_env);
  // ZUV_TEST_OFFICE_QUEUE becomes ZUV_TEST_OFFICE_OUT, so a new queue needs both variables, named
  // alike.
  const QString received = env(QByteArray(GetParam().queue_env).replace("_QUEUE", "_OUT").constData());
  ASSERT_FALSE(received.isEmpty());
  // What is found there afterwards can then only come from this test's job.
  QFile::remove(received);
  std::set<int> earlier;
  for (const ServerJob& j : server_jobs(queue, {})) earlier.insert(j.id);

  PrintOutcome out = call(print_html_with, PrintHtmlArgs{kReceipt, queue, GetParam().width_mm, GetParam().height_mm});
  EXPECT_EQ(failure(out), GetParam().error);
  if (GetParam().paper.isEmpty()) {
    EXPECT_FALSE(QFile::exists(received));
    // Stricter than for an unfit queue: a refused paper must not create a job at all, not even one
    // that was cancelled.
    for (const ServerJob& j : server_jobs(queue, {})) EXPECT_TRUE(earlier.count(j.id)) << "job " << j.id;
  } else {
    // Read without waiting, so a successful outcome has to mean that the printer already has the
    // data.
    EXPECT_EQ(received_paper(received), GetParam().paper);
  }
}

// An office laser that lists A4 and Letter and takes no custom size, and an 80 mm roll that
// lists one length and takes custom ones.
INSTANTIATE_TEST_SUITE_P(
    Drivers, DriverPaper,
    ::testing::Values(PaperCase{"office_a4", "ZUV_TEST_OFFICE_QUEUE", 210, 297, "A4", std::nullopt},
                      PaperCase{"office_letter", "ZUV_TEST_OFFICE_QUEUE", 215.9, 279.4, "Letter", std::nullopt},
                      PaperCase{"office_within_a_millimetre_of_a4", "ZUV_TEST_OFFICE_QUEUE", 209.5, 297.8, "A4",
                                std::nullopt},
                      PaperCase{"office_receipt",
                                "ZUV_TEST_OFFICE_QUEUE",
                                80,
                                120,
                                {},
                                QStringLiteral("A impressora não tem papel de 80 × 120 mm.")},
                      PaperCase{"roll_receipt", "ZUV_TEST_ROLL_QUEUE", 80, 120, "80x120mm", std::nullopt},
                      PaperCase{"roll_listed_length", "ZUV_TEST_ROLL_QUEUE", 80, 200, "80x200mm", std::nullopt},
                      PaperCase{"roll_long_receipt", "ZUV_TEST_ROLL_QUEUE", 80, 1500.5, "80x1500.5mm", std::nullopt},
                      PaperCase{"roll_a4",
                                "ZUV_TEST_ROLL_QUEUE",
                                210,
                                297,
                                {},
                                QStringLiteral("A impressora não tem papel de 210 × 297 mm.")}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Road, TimedOutJobLeavesTheUserOptionsNoWindowAndNoFile) {
  REQUIRE_CUPS();
  const QString plain = env("ZUV_TEST_PLAIN_QUEUE");
  const QByteArray own = "Dest " + plain.toUtf8() + " media=A4\n";
  write_lpoptions(own);
  // Too short for any print, so the limit strikes while the work is still under way. The message
  // differs from the one for a job that the printer did not take in time.
  ctx.timeout = std::chrono::milliseconds(1);
  PrintOutcome out = call(print_html_with, PrintHtmlArgs{kReceipt, plain, 80, 120});
  EXPECT_EQ(failure(out), QStringLiteral("A impressão demorou demasiado."));
  EXPECT_EQ(lpoptions().toUtf8(), own);
  EXPECT_TRUE(QDir(ctx.cache_dir().value() + "/print").entryList(QDir::Files).isEmpty());
  EXPECT_TRUE(spin_until(
      [] {
        // Windows closed with deleteLater() go only when their DeferredDelete event is handled,
        // and processEvents() called outside a running event loop leaves those events waiting.
        // They are sent by hand here, or the windows would seem to stay.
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
  EXPECT_EQ(failure(out), QStringLiteral("A impressora não está disponível."));
  QThread::msleep(1500);  // a job sent by mistake would have reached the folder by now
  EXPECT_EQ(outputs(), before);
  // Looks at all queues, since a job sent to another printer by mistake would not show in the PDF
  // folder.
  EXPECT_TRUE(run_tool("lpstat", {"-o"}).trimmed().isEmpty());
}

TEST_F(Road, FilePrinterGetsThePdfStraightAndNoForm) {
  REQUIRE_CUPS();
  const QString target = env("ZUV_TEST_FILE_OUT");
  QFile::remove(target);
  PrintOutcome out = call(print_html_with, PrintHtmlArgs{kReceipt, env("ZUV_TEST_FILE_QUEUE"), 80, 150.5});
  ASSERT_EQ(failure(out), std::nullopt) << out.error().toStdString();
  ASSERT_TRUE(QFile::exists(target));
  const QSizeF mm = page_mm(target);
  // The engine lays PDF pages out in whole points (0.35 mm).
  EXPECT_NEAR(mm.width(), 80, 0.36);
  EXPECT_NEAR(mm.height(), 150.5, 0.36);
  // SetUp removed the file, so this shows that the print did not create one for its odd paper
  // size.
  EXPECT_TRUE(lpoptions().isEmpty());
}

TEST_F(Road, PdfOfAnA4PageOpensInTheViewer) {
  REQUIRE_CUPS();
  const QString html = "<!doctype html><meta charset=utf-8><h1>Relatório de vendas</h1>";
  PrintOutcome out = call(pdf_html_with, PdfHtmlArgs{html, 210, 297, "Relatório 15/12/2026"});
  ASSERT_EQ(failure(out), std::nullopt) << out.error().toStdString();
  const QString path = out.value().toString();
  // A slash cannot stand in a file name, so those of the title turn into hyphens.
  EXPECT_EQ(QFileInfo(path).fileName(), "Relatório 15-12-2026.pdf");
  // Exactly A4 (595.28 x 841.89 pt), so that the file printed later is neither shrunk nor clipped.
  const QSizeF pt = page_points(path);
  EXPECT_NEAR(pt.width(), 210 * 72 / 25.4, 0.005);
  EXPECT_NEAR(pt.height(), 297 * 72 / 25.4, 0.005);
  EXPECT_TRUE(run_tool("pdfinfo", {path}).contains("pts (A4)"));
  EXPECT_TRUE(run_tool("pdftotext", {path, "-"}).contains("Relatório de vendas"));

  PrintOutcome opened = call(open_pdf_window_with, OpenPdfWindowArgs{path, "Relatório"});
  ASSERT_EQ(failure(opened), std::nullopt);
  QWebEngineView* viewer = nullptr;
  // The viewer is found by the title passed to the call and by the prefix of its object name,
  // which sets it apart from the "print-" windows.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowTitle() == "Relatório" && w->objectName().startsWith("pdf-"))
      viewer = qobject_cast<QWebEngineView*>(w);
  ASSERT_NE(viewer, nullptr);
  spin_until([&] { return !viewer->url().isEmpty(); }, 10000);
  // fromLocalFile escapes the percent sign, so the "%41" in the cache folder's name has to reach
  // the viewer as those three characters and not as the letter "A".
  EXPECT_EQ(viewer->url(), QUrl::fromLocalFile(QFileInfo(path).canonicalFilePath()));
  EXPECT_TRUE(viewer->settings()->testAttribute(QWebEngineSettings::PdfViewerEnabled));
  viewer->close();

  // This path leads two levels above the PDF's own folder; the answer is the one for a file that
  // is not there.
  EXPECT_EQ(failure(call(open_pdf_window_with, OpenPdfWindowArgs{path + "/../../../x.pdf", "x"})),
            QStringLiteral("O PDF não foi encontrado."));
}

TEST_F(Road, LargeDocumentsAndJobsAtOnce) {
  REQUIRE_CUPS();
  // About 6.3 million characters, well above the 2 MB that setHtml() of Qt WebEngine can take. The
  // filler is hidden, so only "Grande" is on the page.
  const QString big = "<!doctype html><p>Grande</p><div hidden>" + QString(6 << 20, u'x') + "</div>";
  std::optional<PrintOutcome> a, b;
  // Both calls are made before any event runs, so the two jobs overlap.
  pdf_html_with(ctx, PdfHtmlArgs{big, 210, 297, "grande"}, [&](PrintOutcome o) { a = o; });
  pdf_html_with(ctx, PdfHtmlArgs{kReceipt, 80, 100, "pequeno"}, [&](PrintOutcome o) { b = o; });
  ASSERT_TRUE(spin_until([&] { return a && b; }, 90000));
  EXPECT_EQ(failure(*a), std::nullopt);
  EXPECT_EQ(failure(*b), std::nullopt);
  EXPECT_TRUE(run_tool("pdftotext", {a->value().toString(), "-"}).contains("Grande"));
  EXPECT_TRUE(QDir(ctx.cache_dir().value() + "/print").entryList(QDir::Files).isEmpty());
}

TEST_F(Road, TwoPdfsAtOnceWithOneNameAreTwoFilesEachWithItsOwnDocument) {
  REQUIRE_CUPS();
  // The first one long enough to render that the second starts while it is under way.
  const QString first = "<!doctype html><p>Primeiro</p><div hidden>" + QString(4 << 20, u'x') + "</div>";
  std::optional<PrintOutcome> a, b;
  pdf_html_with(ctx, PdfHtmlArgs{first, 210, 297, "Relatório 15/12/2026"}, [&](PrintOutcome o) { a = o; });
  pdf_html_with(ctx, PdfHtmlArgs{"<!doctype html><p>Segundo</p>", 210, 297, "Relatório 15/12/2026"},
                [&](PrintOutcome o) { b = o; });
  ASSERT_TRUE(spin_until([&] { return a && b; }, 90000));
  ASSERT_EQ(failure(*a), std::nullopt);
  ASSERT_EQ(failure(*b), std::nullopt);
  // With the same title, the later PDF must neither replace the earlier one nor be given its path.
  EXPECT_NE(a->value().toString(), b->value().toString());
  EXPECT_TRUE(run_tool("pdftotext", {a->value().toString(), "-"}).contains("Primeiro"));
  EXPECT_TRUE(run_tool("pdftotext", {b->value().toString(), "-"}).contains("Segundo"));
  for (const PrintOutcome* o : {&*a, &*b}) {
    const QSizeF pt = page_points(o->value().toString());
    EXPECT_NEAR(pt.width(), 210 * 72 / 25.4, 0.005);
    EXPECT_NEAR(pt.height(), 297 * 72 / 25.4, 0.005);
  }
}

// The engine draws content up to 0.4 % + 0.5 mm taller than its CSS size. The page stays exactly
// the size asked; content that leaves the layouts' room for that (the receipt's length does)
// stays on that one page.
TEST_F(Road, PageIsExactlyAsAskedAndContentWithinTheLayoutsRoomStaysOnIt) {
  REQUIRE_CUPS();
  // From a short receipt to 2.5 m of paper, with one fractional height among them.
  for (double height : {50.0, 120.0, 137.0, 211.3, 297.0, 1000.0, 2500.0}) {
    SCOPED_TRACE(height);
    // The growth solved backwards: for 120 mm, (120 - 0.5) / 1.004 = 119.02 mm, which drawn at its
    // tallest is 119.02 x 1.004 + 0.5 = 120 mm. It is the tallest content that still has to fit.
    const double content = (height - 0.5) / 1.004;
    const QString html = QStringLiteral(
                             "<!doctype html><style>@page{size:80mm %1mm;margin:0}html,body{margin:0}"
                             "div{height:%2mm;background:#000}</style><div></div>")
                             .arg(height)
                             .arg(content);
    PrintOutcome out = call(pdf_html_with, PdfHtmlArgs{html, 80, height, "altura"});
    ASSERT_EQ(failure(out), std::nullopt);
    const QString info = run_tool("pdfinfo", {out.value().toString()});
    // The line end in the pattern keeps 10 or 12 pages from passing as 1.
    EXPECT_TRUE(info.contains(QRegularExpression(R"(Pages:\s+1\n)"))) << info.toStdString();
    const QSizeF mm = page_mm(out.value().toString());
    // Far tighter than the 0.36 mm of the printed receipts, because here a page rounded to whole
    // points would be wrong.
    EXPECT_NEAR(mm.width(), 80, 0.01);
    EXPECT_NEAR(mm.height(), height, 0.01);
  }
}

TEST_F(Road, PrintWindowRunsNoScriptAndLoadsNothingButTheDocument) {
  REQUIRE_CUPS();
  QTcpServer remote;
  ASSERT_TRUE(remote.listen(QHostAddress::LocalHost));
  int asked = 0;
  // A connection alone counts, whatever it would have asked for, and is dropped at once.
  QObject::connect(&remote, &QTcpServer::newConnection, [&] {
    ++asked;
    delete remote.nextPendingConnection();
  });
  // A folder apart from those the commands use, so the picture is a local file that the document
  // has no claim to.
  QTemporaryDir elsewhere;
  QImage dot(8, 8, QImage::Format_RGB32);
  dot.fill(Qt::red);
  const QString local = elsewhere.path() + "/privado.png";
  ASSERT_TRUE(dot.save(local));
  // The same picture goes inside the document itself. It has to appear, which shows that pictures
  // do print and that the other two are absent because they were not loaded.
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  dot.save(&buffer, "PNG");

  const QString html = QStringLiteral(
                           "<!doctype html><meta charset=utf-8><p>Estático</p>"
                           "<script>document.write('CORREU UM SCRIPT')</script>"
                           "<img src=\"%1\"><img src=\"http://127.0.0.1:%2/logo.png\">"
                           "<img src=\"data:image/png;base64,%3\">")
                           .arg(QUrl::fromLocalFile(local).toString())
                           .arg(remote.serverPort())
                           .arg(QString::fromLatin1(png.toBase64()));
  PrintOutcome out = call(pdf_html_with, PdfHtmlArgs{html, 80, 100, "janela"});
  ASSERT_EQ(failure(out), std::nullopt);
  const QString pdf = out.value().toString();
  const QString text = run_tool("pdftotext", {pdf, "-"});
  EXPECT_TRUE(text.contains("Estático"));
  EXPECT_FALSE(text.contains("CORREU"));
  // The local and the remote picture (both 8 x 8 like the inlined one) are not on the page,
  // only the engine's broken-picture marks in their places.
  const QString images = run_tool("pdfimages", {"-list", pdf});
  EXPECT_EQ(images.count(QRegularExpression(R"(image\s+8\s+8\s)")), 1) << images.toStdString();
  // A connection is only counted when its event runs, so pending ones are delivered before the
  // count is read.
  QCoreApplication::processEvents();
  EXPECT_EQ(asked, 0);
}

// Job after job in windows built ahead: each PDF holds its own document alone, at its own size,
// the window loads nothing but the document of its job, and only the next job's window remains.
TEST_F(Road, WindowsBuiltAheadPrintEachDocumentAloneAndLoadNothingElse) {
  REQUIRE_CUPS();
  // The naming function holds its own share of the stamp source. The "print-" prefix it gives is
  // what the count of windows at the end goes by.
  ctx.ready = std::make_shared<ReadyPrintWindow>(
      windows_, [stamps = ctx.stamps] { return QStringLiteral("print-") + stamp_text(stamps->next()); });
  ctx.ready->prepare();
  QTemporaryDir elsewhere;
  QImage dot(8, 8, QImage::Format_RGB32);
  dot.fill(Qt::red);
  const QString local = elsewhere.path() + "/privado.png";
  ASSERT_TRUE(dot.save(local));
  const QString picture = QStringLiteral("<img src=\"%1\">").arg(QUrl::fromLocalFile(local).toString());
  // `own` is a word found in that job's document alone. It serves as the title too.
  const struct {
    QString html;
    double height;
    const char* own;
  } jobs[] = {{"<!doctype html><meta charset=utf-8><p>Primeiro talão</p>", 100, "Primeiro"},
              {"<!doctype html><meta charset=utf-8><p>Segundo talão</p>" + picture, 140, "Segundo"},
              {"<!doctype html><meta charset=utf-8><p>Terceiro talão</p>", 90, "Terceiro"}};
  for (const auto& job : jobs) {
    SCOPED_TRACE(job.own);
    // Without this wait a job could start before its window is ready, and the test would not show
    // that a window built ahead is used.
    ASSERT_TRUE(spin_until([&] { return ctx.ready->ready(); }, 30000));
    PrintOutcome out = call(pdf_html_with, PdfHtmlArgs{job.html, 80, job.height, job.own});
    ASSERT_EQ(failure(out), std::nullopt);
    const QString pdf = out.value().toString();
    const QString text = run_tool("pdftotext", {pdf, "-"});
    // Compares addresses, so the word must be present for the job itself and absent for the other
    // two: text left over from the job before would show here.
    for (const auto& other : jobs) EXPECT_EQ(text.contains(other.own), &other == &job) << text.toStdString();
    EXPECT_NEAR(page_mm(pdf).height(), job.height, 0.01);
    // Only the second document has a picture, a local file, and it must not be loaded there
    // either.
    EXPECT_EQ(run_tool("pdfimages", {"-list", pdf}).count(QRegularExpression(R"(image\s+8\s+8\s)")), 0);
  }
  ASSERT_TRUE(spin_until([&] { return ctx.ready->ready(); }, 30000));
  // The condition is never true: this just runs events for 200 ms, so that windows on their way
  // out can close before they are counted.
  spin_until([] { return false; }, 200);
  int windows = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) windows += w->objectName().startsWith("print-");
  EXPECT_EQ(windows, 1);
  EXPECT_TRUE(QDir(ctx.cache_dir().value() + "/print").entryList(QDir::Files).isEmpty());
}

// A queue's own lists are read once for it, its state at every job: one spooler that goes from
// queue to queue gives each its own paper, and a queue stopped after it was read takes no job.
TEST_F(Road, EachQueueGivesItsOwnPaperAndAQueueStoppedSinceIsToldAtOnce) {
  REQUIRE_CUPS();
  using platform::spooler::QueueState;
  // One spooler for the whole test, since what it remembers of each queue is the thing tested; the
  // second round asks again for queues it already knows.
  platform::spooler::CupsSpooler sp;
  const QString office = env("ZUV_TEST_OFFICE_QUEUE"), roll = env("ZUV_TEST_ROLL_QUEUE");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // A listed paper is given by its standard name, and a size the roll does not list as a Custom
    // one.
    EXPECT_EQ(sp.queue_paper(office, 210, 297).media, QStringLiteral("iso_a4_210x297mm"));
    EXPECT_EQ(sp.queue_paper(office, 80, 120).state, QueueState::NoSuchPaper);
    EXPECT_EQ(sp.queue_paper(roll, 80, 120).media, QStringLiteral("Custom.80x120mm"));
  }
  ASSERT_EQ(QProcess::execute("cupsdisable", {roll}), 0);
  // Kept in a variable and checked only after the queue is enabled again, so that the roll is
  // running for later tests whatever the answer was.
  const QueueState stopped = sp.queue_paper(roll, 80, 120).state;
  ASSERT_EQ(QProcess::execute("cupsenable", {roll}), 0);
  EXPECT_EQ(stopped, QueueState::Unavailable);
  EXPECT_EQ(sp.queue_paper(roll, 80, 120).state, QueueState::Ready);
}

// Needs no CUPS server, so it also runs where the other tests are skipped.
TEST_F(Road, HungServerAnswersWithinTheLimitAndTheInterfaceKeepsRunning) {
  // A server that takes connections and never answers.
  QTcpServer hung;
  ASSERT_TRUE(hung.listen(QHostAddress::LocalHost));
  // The sockets are kept because dropping one would close its connection, and the client would get
  // an error at once and not silence. Declared after the server, which is their parent, so that
  // they are deleted before it.
  std::vector<std::unique_ptr<QTcpSocket>> held;
  QObject::connect(&hung, &QTcpServer::newConnection, [&] { held.emplace_back(hung.nextPendingConnection()); });
  const QByteArray saved = qgetenv("CUPS_SERVER");
  qputenv("CUPS_SERVER", QByteArray("127.0.0.1:") + QByteArray::number(hung.serverPort()));
  // Created after CUPS_SERVER is changed, with a limit of its own of 1 s. The call's limit stays
  // at 60 s, so an answer within the 30 s waited below must come from the spooler's limit.
  ctx.spooler = std::make_shared<platform::spooler::CupsSpooler>(std::chrono::milliseconds(1000));
  ctx.timeout = std::chrono::seconds(60);

  // Counts how often this thread gets to its events. A call that blocked it would stop the count.
  int ticks = 0;
  QTimer beat;
  QObject::connect(&beat, &QTimer::timeout, [&] { ++ticks; });
  beat.start(50);
  std::optional<QStringList> listed;
  list_printers_with(ctx, [&](QStringList names) { listed = names; });
  std::optional<PrintOutcome> printed;
  print_html_with(ctx, PrintHtmlArgs{kReceipt, std::nullopt, 80, 120}, [&](PrintOutcome o) { printed = o; });
  EXPECT_TRUE(spin_until([&] { return listed && printed; }, 30000));
  // The workers may still be reading CUPS_SERVER, so they must end before it is put back; a late
  // one could otherwise turn to the other server.
  pool.waitForDone();
  if (saved.isEmpty())
    qunsetenv("CUPS_SERVER");
  else
    qputenv("CUPS_SERVER", saved);

  // Shows that the requests did reach the hung server, and did not fail for some other reason
  // before.
  EXPECT_GT(held.size(), 0u);
  EXPECT_EQ(listed.value_or(QStringList{"sem resposta"}), QStringList());
  ASSERT_TRUE(printed);
  EXPECT_EQ(failure(*printed), QStringLiteral("A impressora não está disponível."));
  // The interface thread went on with its events the whole time.
  EXPECT_GT(ticks, 10);
}

}  // namespace
}  // namespace zuv::print
