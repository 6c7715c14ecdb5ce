/*
 * Runs whole print jobs against fake windows and a temporary folder, then checks the answer, the
 * window settings and what stays on disk. A test sets up a TestContext, chooses how the page
 * behaves, starts a job with run_print_job and spins the event loop until the callback has stored
 * an answer or a window exists. Where the page is silent, the test delivers the load outcomes by
 * hand, which lets it look at the job half-way. The outcome channel, the sweep of old files and
 * the stamp source are also tested directly, without a job.
 */
#include "fakes.h"
#include "print/print_step.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QFile>
#include <QRectF>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zuv::print {
namespace {

using testing::FakeWindow;
using testing::PageScript;
using testing::spin_until;
using testing::TestContext;

// Starts a job and waits for its answer.
std::optional<JobResult> run(TestContext& t, PrintJob job) {
  // The callback fills this while the event loop spins. The result of spin_until is ignored, so a
  // wait that runs out shows as an empty optional, which callers must check before they read it.
  std::optional<JobResult> answer;
  run_print_job(t.ctx, std::move(job), [&](JobResult r) { answer = r; });
  spin_until([&] { return answer.has_value(); }, 10000);
  return answer;
}

// No printer name but a path, so the job writes a PDF inside the test's own temporary folder. The
// default 80 x 120 mm is a valid size, for tests where the size doesn't matter.
PrintJob pdf_job(const TestContext& t, double w = 80, double h = 120) {
  return {QStringLiteral("<html><body>Olá</body></html>"), std::nullopt, t.dir.path() + QStringLiteral("/out.pdf"), w,
          h};
}

// Lists files only, and is also empty when the folder was never made, so an empty list alone
// doesn't show that a clean-up ran.
QStringList print_folder(const TestContext& t) { return QDir(t.cache() + "/print").entryList(QDir::Files); }

struct SizeCase {
  const char* name;
  double width;
  double height;
};

class InvalidSize : public ::testing::TestWithParam<SizeCase> {};

// The cache folder doesn't exist until a job makes it. Its absence, with no window settings
// recorded, shows that the size is checked before the first side effect.
TEST_P(InvalidSize, IsRefusedBeforeAnythingIsCreated) {
  TestContext t;
  auto answer = run(t, pdf_job(t, GetParam().width, GetParam().height));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->error(), QStringLiteral("Tamanho de página inválido."));
  EXPECT_FALSE(QDir(t.cache()).exists());
  EXPECT_TRUE(t.windows.print_settings.empty());
}

constexpr double kInf = std::numeric_limits<double>::infinity();
// Each row gets past some simpler check: NaN is false in every comparison, so "width <= 0" would
// let it through; infinity is above zero; -0.0 equals 0. One bad side is enough, whichever it is.
// The names become test names, where gtest takes only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, InvalidSize,
                         ::testing::Values(SizeCase{"zero", 0, 100}, SizeCase{"minus_zero", 80, -0.0},
                                           SizeCase{"negative", -80, 100}, SizeCase{"nan", std::nan(""), 100},
                                           SizeCase{"infinite", 80, kInf}, SizeCase{"minus_infinite", -kInf, 100}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(PrintJobRunner, RendersTheFileAndCleansUp) {
  TestContext t;
  const QString html = QStringLiteral("<p>Obrigado pela preferência</p>");
  std::optional<QByteArray> written;
  // Read the temporary file while the page loads, before the clean-up removes it.
  t.windows.script = PageScript::Silent;
  std::optional<JobResult> answer;
  PrintJob job = pdf_job(t, 0.5, 297);  // tiny but positive passes this test
  job.html = html;
  // Not through run(): that waits for the answer, and this silent page would give none until the
  // time limit.
  run_print_job(t.ctx, job, [&](JobResult r) { answer = r; });
  ASSERT_TRUE(spin_until([&] { return !t.windows.windows.empty(); }));
  const auto& s = t.windows.print_settings.at(0);
  const QString file = s.url.toLocalFile();
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  written = f.readAll();
  f.close();
  // This load, delivered by hand, is what lets the job print, answer and remove its file, so the
  // file has to be read before it.
  t.windows.windows[0]->load(PageLoad::Finished);
  ASSERT_TRUE(spin_until([&] { return answer.has_value(); }));

  EXPECT_TRUE(*answer);
  // The document as given, then the rule of the job's page (after any of its own).
  EXPECT_EQ(*written, (html + page_size_rule(0.5, 297)).toUtf8());
  // One stamp names both: "print-<digits>" and "<digits>.html".
  ASSERT_TRUE(s.label.startsWith("print-"));
  // "print-" has six characters, so mid(6) leaves the digits: the label "print-42" goes with
  // "42.html".
  EXPECT_EQ(QFileInfo(file).fileName(), s.label.mid(6) + ".html");
  EXPECT_EQ(QFileInfo(file).absolutePath(), QDir(t.cache() + "/print").absolutePath());
  // Far off the screen, without frame, taskbar entry or focus, so that a job doesn't show or take
  // the keyboard from the user.
  EXPECT_EQ(s.position, QPoint(-32000, -32000));
  EXPECT_EQ(s.inner_size, QSize(320, 800));
  EXPECT_FALSE(s.decorations || s.taskbar || s.focused);
  EXPECT_TRUE(s.title.isEmpty());
  const auto& w = *t.windows.windows[0];
  EXPECT_TRUE(w.hidden);
  EXPECT_TRUE(w.destroyed);
  EXPECT_TRUE(print_folder(t).isEmpty());
  // One layout means the page was printed once. Its full size is the job's own in millimetres with
  // no margins, so nothing is taken off a 0.5 mm width.
  ASSERT_EQ(w.layouts.size(), 1u);
  EXPECT_EQ(w.layouts[0].fullRect(QPageLayout::Millimeter).size(), QSizeF(0.5, 297));
  EXPECT_EQ(w.layouts[0].margins(), QMarginsF(0, 0, 0, 0));
}

// Only a finished load prints. The two finished loads come back to back, with no turn of the event
// loop between them, so the job must already know at the second one that it has printed.
TEST(PrintJobRunner, StartedLoadAloneWaitsAndSecondFinishedLoadPrintsNothingMore) {
  TestContext t;
  t.windows.script = PageScript::Silent;
  std::optional<JobResult> answer;
  run_print_job(t.ctx, pdf_job(t), [&](JobResult r) { answer = r; });
  ASSERT_TRUE(spin_until([&] { return !t.windows.windows.empty(); }));
  auto w = t.windows.windows[0];
  w->load(PageLoad::Started);
  EXPECT_TRUE(w->layouts.empty());
  w->load(PageLoad::Finished);
  w->load(PageLoad::Finished);
  ASSERT_TRUE(spin_until([&] { return answer.has_value(); }));
  EXPECT_EQ(w->layouts.size(), 1u);
}

TEST(PrintJobRunner, NoOutcomeEndsByTheLimitWithEverythingRemoved) {
  TestContext t;
  // Far below the wait in run(), so the answer comes from the job's own limit and not from the
  // test giving up.
  t.ctx.timeout = std::chrono::milliseconds(200);
  t.windows.script = PageScript::Silent;
  auto answer = run(t, pdf_job(t));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->error(), QStringLiteral("A impressão demorou demasiado."));
  EXPECT_TRUE(t.windows.windows.at(0)->destroyed);
  EXPECT_TRUE(print_folder(t).isEmpty());
  // A late outcome finds nobody waiting and changes nothing.
  t.windows.windows[0]->destroyed = false;
  t.windows.windows[0]->load(PageLoad::Finished);
  // Lets anything the late load queued run now. The callback refers to a local of run() that no
  // longer exists, so it must not be called a second time.
  QCoreApplication::processEvents();
}

// A failed rendering ends the job like a printed one does: the window is destroyed and the
// temporary file removed, and only the answer differs.
TEST(PrintJobRunner, FailedRenderingGivesItsText) {
  TestContext t;
  t.windows.script = PageScript::RenderFails;
  auto answer = run(t, pdf_job(t));
  EXPECT_EQ(answer->error(), QStringLiteral("A impressão falhou."));
  EXPECT_TRUE(t.windows.windows.at(0)->destroyed);
  EXPECT_TRUE(print_folder(t).isEmpty());
}

TEST(OutcomeChannel, FirstMessageCountsAndAnEarlyOneWaitsForTheReceiver) {
  OutcomeChannel ch;
  ch.send(JobResult::fail(QStringLiteral("primeira")));
  ch.send(success());
  std::optional<JobResult> got;
  // Both messages were sent before anyone received. The channel keeps the first, so the receiver
  // gets "primeira" and the later success is lost.
  ch.receive(qApp, [&](JobResult r) { got = r; });
  ASSERT_TRUE(spin_until([&] { return got.has_value(); }));
  EXPECT_EQ(got->error(), QStringLiteral("primeira"));

  OutcomeChannel closed;
  closed.close();
  closed.send(success());  // dropped without effect
}

TEST(PrintJobRunner, RefusedWindowLeavesNoFile) {
  TestContext t;
  t.windows.refuse = true;
  auto answer = run(t, pdf_job(t));
  ASSERT_TRUE(answer && !*answer);
  // The job's own words come first, then the reason the window system gave.
  EXPECT_EQ(answer->error(), QStringLiteral("Não foi possível abrir a impressão: recusada"));
  EXPECT_TRUE(print_folder(t).isEmpty());
}

TEST(PrintJobRunner, FolderFailuresCarryTheirTexts) {
  TestContext t;
  // A file where the cache folder should be: the print folder cannot be made.
  QDir().mkpath(QFileInfo(t.cache()).absolutePath());
  QFile blocker(t.cache());
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  auto answer = run(t, pdf_job(t));
  ASSERT_FALSE(*answer);
  // Only the start is compared, because the rest is the reason for the failure and can differ
  // between systems.
  EXPECT_TRUE(answer->error().startsWith("Não foi possível preparar a impressão: ")) << answer->error().toStdString();

  // When the cache folder itself can't be found, its text reaches the user unchanged, without the
  // prefix of the case above.
  t.ctx.cache_dir = []() -> FolderResult { return FolderResult::fail(QStringLiteral("sem pasta")); };
  EXPECT_EQ(run(t, pdf_job(t))->error(), QStringLiteral("sem pasta"));
  EXPECT_TRUE(t.windows.print_settings.empty());
}

TEST(PrintJobRunner, UnwritableFileCarriesItsText) {
  TestContext t;
  QDir().mkpath(t.cache() + "/print");
  // The stamp is fixed, so its file name is known and can be taken by a folder.
  t.ctx.stamps = std::make_shared<StampSource>([] { return __int128(42); });
  QDir().mkpath(t.cache() + "/print/42.html");
  // The job wants to write 42.html, but a folder has that name, so opening the file fails even for
  // a user with full rights.
  auto answer = run(t, pdf_job(t));
  ASSERT_FALSE(*answer);
  EXPECT_TRUE(answer->error().startsWith("Não foi possível gravar o talão: ")) << answer->error().toStdString();
}

TEST(PrintJobRunner, TwoJobsRunTogetherEachToItsOwnAnswer) {
  TestContext t;
  t.windows.script = PageScript::Silent;
  std::optional<JobResult> first, second;
  run_print_job(t.ctx, pdf_job(t), [&](JobResult r) { first = r; });
  run_print_job(t.ctx, pdf_job(t), [&](JobResult r) { second = r; });
  ASSERT_TRUE(spin_until([&] { return t.windows.windows.size() == 2; }));
  EXPECT_NE(t.windows.print_settings[0].label, t.windows.print_settings[1].label);
  // One job answers while the other still waits (either may have built its window first).
  t.windows.windows[1]->load(PageLoad::Finished);
  ASSERT_TRUE(spin_until([&] { return first.has_value() || second.has_value(); }));
  // Gives the other job a chance to answer by mistake before the next line checks that exactly one
  // of the two has.
  QCoreApplication::processEvents();
  EXPECT_NE(first.has_value(), second.has_value());
  t.windows.windows[0]->load(PageLoad::Finished);
  ASSERT_TRUE(spin_until([&] { return first && second; }));
  EXPECT_TRUE(*first && *second);
}

TEST(PrintLeftovers, OldDocumentsAndUnfinishedPdfsGoAndEverythingElseStays) {
  QTemporaryDir dir;
  const QString cache = dir.path();
  QDir().mkpath(cache + "/print");
  QDir().mkpath(cache + "/pdf");
  const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-3600);
  // ASSERT inside the lambda leaves only the lambda, so a file that can't be made fails the test
  // without stopping it.
  auto make = [&](const QString& path, bool aged) {
    QFile f(cache + path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    // The byte must reach the disk before the time is set: a write left for closing would make the
    // file new again.
    f.flush();
    if (aged) {
      ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
  };
  make("/print/1765800000123456789.html", true);   // a job killed mid-way
  make("/print/1765800000999999999.html", false);  // a job running now
  make("/pdf/Talão.pdf.1765800000123456789.part", true);
  make("/pdf/Talão.pdf", true);  // a finished PDF is the user's
  make("/pdf/notas.txt", true);
  // The aged files are 3600 s old and the limit is 180 s. The two stamps in /print lie less than a
  // second apart, yet only one file goes, so age is read from the modification time and not from
  // the name.
  sweep_print_leftovers(cache, std::chrono::seconds(180));
  EXPECT_EQ(QDir(cache + "/print").entryList(QDir::Files), QStringList{"1765800000999999999.html"});
  QStringList pdfs = QDir(cache + "/pdf").entryList(QDir::Files);
  // Puts the names in a fixed order, by character code: "T" comes before "n".
  pdfs.sort();
  EXPECT_EQ(pdfs, QStringList({"Talão.pdf", "notas.txt"}));
}

TEST(JobStamp, ClockBefore1970GivesZeroAndTheSameNanosecondStaysUnique) {
  StampSource early([] { return __int128(-5); });
  EXPECT_EQ(stamp_text(early.next()), QStringLiteral("0"));
  // A clock that stands still: the first stamp is its value, ending in 789, and the second is one
  // higher, ending in 790, so two jobs never share a file name.
  StampSource fixed([] { return __int128(1765800000123456789LL); });
  EXPECT_EQ(stamp_text(fixed.next()), QStringLiteral("1765800000123456789"));
  EXPECT_EQ(stamp_text(fixed.next()), QStringLiteral("1765800000123456790"));
  // Two to the power of 100 doesn't fit in 64 bits, so the text must be made from the full 128-bit
  // value.
  EXPECT_EQ(stamp_text(Stamp(1) << 100), QStringLiteral("1267650600228229401496703205376"));
}

TEST(PrintJobRunner, ClockBefore1970NamesTheJobZero) {
  TestContext t;
  // The clock's -1 becomes stamp 0, which must still name both the window and the file.
  t.ctx.stamps = std::make_shared<StampSource>([] { return __int128(-1); });
  run(t, pdf_job(t));
  EXPECT_EQ(t.windows.print_settings.at(0).label, QStringLiteral("print-0"));
  EXPECT_EQ(QFileInfo(t.windows.print_settings[0].url.toLocalFile()).fileName(), "0.html");
}

}  // namespace
}  // namespace zuv::print
