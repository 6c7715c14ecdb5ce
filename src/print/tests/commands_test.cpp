/*
 * Runs the printing commands against an in-memory spooler and fake windows, and checks the answer
 * together with the traces left behind: jobs, spooler calls, printer settings, windows and files.
 * The commands answer through a callback, so a test starts one, waits in spin_until until the
 * callback has stored the outcome, and only then looks at the records. A page script decides how
 * the fake window behaves, and single spooler operations can be made to fail or to run a hook
 * first.
 */
#include "fakes.h"
#include "platform/spooler/memory_spooler.h"
#include "print/commands.h"
#include "print/paper_form.h"
#include "print/pdf_names.h"
#include "print/print_step.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

namespace zuv::print {
namespace {

// The outcome's message, or none when it succeeded: what the cases below compare.
std::optional<QString> failure(const PrintOutcome& outcome) {
  if (outcome) return std::nullopt;
  return outcome.error();
}

using platform::spooler::MemorySpooler;
using platform::spooler::Op;
using platform::spooler::Settings;
using testing::PageScript;
using testing::spin_until;
using testing::TestContext;

// The settings most printers here start with. A4 is not the paper of any receipt, so settings that
// were not put back show up in a comparison.
const Settings kOwn = {{"media", "A4"}};
// The paper of a 120 mm job on a queue that names no size of its own: exactly as asked.
const QString kMedia120 = QStringLiteral("Custom.80x120mm");

// A receipt printer (the default), a second printer and a PDF printer writing to a file.
struct PrintFixture {
  // Declared before `t`, whose initializer uses it; members are built in the order of their
  // declaration.
  std::shared_ptr<MemorySpooler> sp = std::make_shared<MemorySpooler>();
  TestContext t{sp};
  QString pdf_port_file;

  PrintFixture() {
    sp->add_printer("Caixa", {"Epson TM-T20", "usb://Epson", kOwn, kOwn, {}});
    // This one starts without user settings, so restoring it means bringing back their absence,
    // not an empty list.
    sp->add_printer("Escritorio", {"HP LaserJet", "ipp://hp", std::nullopt, Settings{}, {}});
    pdf_port_file = t.dir.path() + "/porta.pdf";
    sp->add_printer("PDF", {"CUPS-PDF", "file://" + pdf_port_file, kOwn, kOwn, {}});
    sp->set_default(QStringLiteral("Caixa"));
  }

  PrintOutcome call(PrintHtmlArgs args) {
    std::optional<PrintOutcome> out;
    // The callback writes to a local by reference, which is why the call waits for the answer
    // before it returns.
    print_html_with(t.ctx, std::move(args), [&](PrintOutcome o) { out = o; });
    EXPECT_TRUE(spin_until([&] { return out.has_value(); }, 10000));
    // After a wait that ran out, this failure stands in for the answer, so the caller's checks
    // fail instead of reading an empty optional.
    return out.value_or(PrintOutcome::fail(QStringLiteral("sem resposta")));
  }
};

// A job of 80 x 120 mm, the size behind kMedia120. Tests that need another size change the
// returned value.
PrintHtmlArgs receipt(std::optional<QString> printer) {
  return {QStringLiteral("<p>Talão</p>"), std::move(printer), 80, 120};
}

// One way of naming the printer and the queue that must get both the form and the job.
struct ChoiceCase {
  const char* name;
  std::optional<QString> printer;
  QString queue;  // where the job was submitted
  QString form_on;
};

class PrinterChoice : public ::testing::TestWithParam<ChoiceCase> {};

// Here the spooler does not take the paper with each job, so the command has to change the
// printer's own settings around the submission and put them back.
TEST_P(PrinterChoice, PicksThePrinterSetsItsPaperAndRestores) {
  PrintFixture f;
  PrintOutcome out = f.call(receipt(GetParam().printer));
  EXPECT_EQ(failure(out), std::nullopt);
  EXPECT_TRUE(out.value().isNull());

  auto jobs = f.sp->jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].printer, GetParam().queue);
  // The job's own paper replaces any the destination had: job_options drops "media" and then
  // appends these three in this order.
  const Settings media = {{"media", kMedia120}, {"PageSize", kMedia120}, {"orientation-requested", "3"}};
  EXPECT_EQ(jobs[0].options, media);
  const QStringList calls = f.sp->calls();
  EXPECT_TRUE(calls.contains("set_form " + GetParam().form_on));
  // The form is set before the job is submitted and the settings are back after it.
  EXPECT_LT(calls.indexOf("write_user " + GetParam().form_on), calls.indexOf("submit " + GetParam().queue));
  // The last write is the restoring one; the first set the job's paper. A missing entry counts as
  // -1, so this line also proves that there was a write.
  EXPECT_GT(calls.lastIndexOf("write_user " + GetParam().form_on), calls.indexOf("submit " + GetParam().queue));
  EXPECT_EQ(f.sp->printer("Caixa")->user, kOwn);
  // The restore has to give back "no settings" as such.
  EXPECT_EQ(f.sp->printer("Escritorio")->user, std::nullopt);
  EXPECT_EQ(f.sp->open_handles(), 0);
}

// Absent, empty and blank all mean the default printer. The blank row mixes a space, a tab and an
// ideographic space, so ASCII blanks alone are not enough. The row names become part of the test
// names and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PrinterChoice,
                         ::testing::Values(ChoiceCase{"absent", std::nullopt, "Caixa", "Caixa"},
                                           ChoiceCase{"empty", QString(""), "Caixa", "Caixa"},
                                           ChoiceCase{"blank", QString(" \t\u3000"), "Caixa", "Caixa"},
                                           ChoiceCase{"named", QString("Escritorio"), "Escritorio", "Escritorio"}),
                         [](const auto& row) { return std::string(row.param.name); });

// A name with anything visible in it is passed on untrimmed. Trimming it would print on "Caixa", a
// printer the caller did not name.
TEST(PrintHtml, NameWithSpacesIsUsedExactlyAndIsNotFound) {
  PrintFixture f;
  PrintOutcome out = f.call(receipt(QStringLiteral(" Caixa ")));
  EXPECT_EQ(failure(out), QStringLiteral("A impressora não está disponível."));
  EXPECT_TRUE(f.sp->jobs().empty());
  // Two spaces after "open": one separates the name, the other belongs to it.
  EXPECT_TRUE(f.sp->calls().contains("open  Caixa "));
  EXPECT_FALSE(f.sp->calls().contains("open Caixa"));
}

// A named printer that does not exist must not fall back to the default, whose settings stay as
// they were.
TEST(PrintHtml, MissingPrinterPrintsNothingAnywhere) {
  PrintFixture f;
  PrintOutcome out = f.call(receipt(QStringLiteral("Nenhuma")));
  EXPECT_EQ(failure(out), QStringLiteral("A impressora não está disponível."));
  EXPECT_TRUE(f.sp->jobs().empty());
  EXPECT_EQ(f.sp->printer("Caixa")->user, kOwn);
}

// Three printers still exist, but without a default none of them is picked in its place.
TEST(PrintHtml, NoPrinterAtAllIsUnavailable) {
  PrintFixture f;
  f.sp->set_default(std::nullopt);
  EXPECT_EQ(failure(f.call(receipt(std::nullopt))), QStringLiteral("A impressora não está disponível."));
  EXPECT_TRUE(f.sp->jobs().empty());
}

// The driver "CUPS-PDF" contains "pdf" once lowered and the port is an absolute file address, so
// the page is written straight to that file and the queue sees nothing.
TEST(PrintHtml, PdfPrinterWritesItsFileWithoutAForm) {
  PrintFixture f;
  PrintOutcome out = f.call(receipt(QStringLiteral("PDF")));
  EXPECT_EQ(failure(out), std::nullopt);
  EXPECT_TRUE(QFile::exists(f.pdf_port_file));
  EXPECT_TRUE(f.sp->jobs().empty());
  EXPECT_FALSE(f.sp->calls().contains("set_form PDF"));
  EXPECT_FALSE(f.sp->calls().contains("write_user PDF"));
}

// "cups-pdf:" names no path, so the job has to go through the queue, yet the printer's settings
// are left alone.
TEST(PrintHtml, PrinterWhoseSpoolerNamesTheFileGetsTheJobButNoForm) {
  PrintFixture f;
  f.sp->add_printer("CupsPdf", {"Generic CUPS-PDF Printer", "cups-pdf:/", kOwn, kOwn, {}});
  EXPECT_EQ(failure(f.call(receipt(QStringLiteral("CupsPdf")))), std::nullopt);
  ASSERT_EQ(f.sp->jobs().size(), 1u);
  EXPECT_EQ(f.sp->jobs()[0].printer, QStringLiteral("CupsPdf"));
  EXPECT_FALSE(f.sp->calls().contains("set_form CupsPdf"));
  EXPECT_FALSE(f.sp->calls().contains("write_user CupsPdf"));
}

// pdf_printer_port answers None when it gets no name, so the default's name must be found before
// the port is asked about. Otherwise this job would land in the queue.
TEST(PrintHtml, DefaultPdfPrinterIsServedAsAFileToo) {
  PrintFixture f;
  f.sp->set_default(QStringLiteral("PDF"));
  EXPECT_EQ(failure(f.call(receipt(std::nullopt))), std::nullopt);
  EXPECT_TRUE(QFile::exists(f.pdf_port_file));
  EXPECT_TRUE(f.sp->jobs().empty());
}

// One way for a job to fail: by the page's behaviour, by a failing spooler operation, or, when
// `failing` is empty, by the script alone.
struct FailureCase {
  const char* name;
  PageScript script;
  std::optional<Op> failing;
  QString error;
};

class FailedJob : public ::testing::TestWithParam<FailureCase> {};

// The settings must be back by the time the caller hears of the failure, since it may start the
// next job at once.
TEST_P(FailedJob, RestoresThePrinterBeforeAnswering) {
  PrintFixture f;
  // Short, so that the row whose page never loads ends soon.
  f.t.ctx.timeout = std::chrono::milliseconds(300);
  f.t.windows.script = GetParam().script;
  if (GetParam().failing) f.sp->fail(*GetParam().failing);
  std::optional<Settings> user_at_answer;
  std::optional<PrintOutcome> out;
  print_html_with(f.t.ctx, receipt(std::nullopt), [&](PrintOutcome o) {
    // Read inside the callback: a look after the wait would also pass if the restore came after
    // the answer.
    user_at_answer = f.sp->printer("Caixa")->user;
    out = o;
  });
  ASSERT_TRUE(spin_until([&] { return out.has_value(); }));
  EXPECT_EQ(failure(*out), GetParam().error);
  // Shows that the settings really were changed; without it the comparison below could pass on a
  // printer nobody touched.
  EXPECT_TRUE(f.sp->calls().contains("set_form Caixa"));
  EXPECT_EQ(user_at_answer, kOwn);
  // A failed job leaves none of its files in the print folder.
  EXPECT_TRUE(QDir(f.t.cache() + "/print").entryList(QDir::Files).isEmpty());
}

// The first two rows end before the spooler is given a job; the last one renders well and fails at
// the submission. Rendering and submission failures share one text.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedJob,
    ::testing::Values(FailureCase{"timeout", PageScript::Silent, std::nullopt, "A impressão demorou demasiado."},
                      FailureCase{"render", PageScript::RenderFails, std::nullopt, "A impressão falhou."},
                      FailureCase{"submit", PageScript::LoadAndRender, Op::Submit, "A impressão falhou."}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(PrintHtml, PrinterRemovedMidJobIsUnavailableAndNothingIsLeft) {
  PrintFixture f;
  // The hook runs as the submission begins, when the name is resolved and the options are read.
  // The refusal therefore comes from the submission itself, not from the earlier lookup.
  f.sp->on_next(Op::Submit, [sp = f.sp] { sp->remove_printer("Caixa"); });
  EXPECT_EQ(failure(f.call(receipt(std::nullopt))), QStringLiteral("A impressora não está disponível."));
  EXPECT_TRUE(f.sp->jobs().empty());
  // Restoring a printer that is gone must still close what it opened.
  EXPECT_EQ(f.sp->open_handles(), 0);
  EXPECT_TRUE(QDir(f.t.cache() + "/print").entryList(QDir::Files).isEmpty());
}

// The size is checked before a window is built or a printer changed.
TEST(PrintHtml, InvalidSizeTouchesNoSettings) {
  PrintFixture f;
  PrintHtmlArgs args = receipt(std::nullopt);
  args.heightMm = 0;
  EXPECT_EQ(failure(f.call(args)), QStringLiteral("Tamanho de página inválido."));
  EXPECT_EQ(f.sp->printer("Caixa")->user, kOwn);
  EXPECT_TRUE(f.t.windows.print_settings.empty());
}

// When the paper travels with the job, the printer's stored settings need no change and no
// restore, so the spooler must see no writing call at all.
TEST(PrintHtml, SpoolerWithPaperPerJobSendsTheUsersOptionsWithTheJobAndWritesNothing) {
  PrintFixture f;
  f.sp->set_paper_per_job(true);
  // Three of these four name a paper or turn the page and must go: "media", "landscape" and
  // "PageRegion". "print-quality" stays, and stays first, because the job's own options are
  // appended after what is left.
  const Settings own = {{"media", "A4"}, {"print-quality", "5"}, {"landscape", ""}, {"PageRegion", "A4"}};
  f.sp->add_printer("Balcao", {"Epson TM-T20", "usb://Epson", own, own, {}});
  EXPECT_EQ(failure(f.call(receipt(QStringLiteral("Balcao")))), std::nullopt);
  ASSERT_EQ(f.sp->jobs().size(), 1u);
  const Settings expected = {
      {"print-quality", "5"}, {"media", kMedia120}, {"PageSize", kMedia120}, {"orientation-requested", "3"}};
  EXPECT_EQ(f.sp->jobs()[0].options, expected);
  // Checks the calls for every printer, not just the one that printed.
  for (const QString& c : f.sp->calls())
    EXPECT_FALSE(c.startsWith("write_user") || c.startsWith("set_form") || c.startsWith("add_form")) << c.toStdString();
  EXPECT_EQ(f.sp->printer("Balcao")->user, own);
}

// What a queue says of itself before the job, how its job ends, and what must come of both. An
// empty `paper_sent` means that the job is refused before anything is rendered.
struct QueueCase {
  const char* name;
  platform::spooler::QueueState state;
  QString queue_media;  // the queue's own name for the paper
  platform::spooler::SubmitStatus ends;
  QString words;  // the printer's, when its job fails
  std::optional<QString> error;
  Settings paper_sent;  // empty: no job
};

class QueueFit : public ::testing::TestWithParam<QueueCase> {};

// Runs with the paper sent per job, where the state and the paper's name that the queue reports
// decide whether and how to print.
TEST_P(QueueFit, OnlyAQueueThatCanPrintGetsTheJobOnItsOwnPaper) {
  PrintFixture f;
  f.sp->set_paper_per_job(true);
  // A copy of the fixture's printer, changed and then added again under the same name to take its
  // place.
  auto caixa = *f.sp->printer("Caixa");
  caixa.state = GetParam().state;
  caixa.media = GetParam().queue_media;
  caixa.job_ends = GetParam().ends;
  caixa.words = GetParam().words;
  f.sp->add_printer("Caixa", caixa);
  EXPECT_EQ(failure(f.call(receipt(QStringLiteral("Caixa")))), GetParam().error);
  // A print window is built exactly when a job is expected: a refused job must not cost a
  // rendering.
  EXPECT_EQ(f.t.windows.print_settings.empty(), GetParam().paper_sent.empty());
  if (!GetParam().paper_sent.empty()) {
    const auto jobs = f.sp->jobs();
    ASSERT_EQ(jobs.size(), 1u);
    Settings paper;
    // Keeps only the options that name the paper. Their order still counts in the comparison
    // below.
    for (const auto& option : jobs[0].options)
      if (option.first == "media" || option.first == "PageSize") paper.push_back(option);
    EXPECT_EQ(paper, GetParam().paper_sent);
  } else {
    EXPECT_TRUE(f.sp->jobs().empty());
  }
  EXPECT_TRUE(QDir(f.t.cache() + "/print").entryList(QDir::Files).isEmpty());
}

using platform::spooler::QueueState;
using platform::spooler::SubmitStatus;
const QString kUnavailable = QStringLiteral("A impressora não está disponível.");
const QString kOffWords = QStringLiteral("The printer may not exist or is unavailable at this time.");
const Settings kCustom120 = {{"media", kMedia120}, {"PageSize", kMedia120}};
// A listed name goes alone, without PageSize, because it does not begin with "Custom."; an empty
// one becomes "Custom.80x120mm" from the job's size. The stopped and no_such_paper rows would end
// their jobs with Ok, so their errors can only come from the check before the job. In the last row
// the printer's words match a known message, and its translation is set into the refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueueFit,
    ::testing::Values(
        QueueCase{"listed_size_goes_by_its_own_name",
                  QueueState::Ready,
                  "om_80x120mm_80x120mm",
                  SubmitStatus::Ok,
                  {},
                  std::nullopt,
                  Settings{{"media", "om_80x120mm_80x120mm"}}},
        QueueCase{"custom_size_where_the_queue_takes_them",
                  QueueState::Ready,
                  kMedia120,
                  SubmitStatus::Ok,
                  {},
                  std::nullopt,
                  kCustom120},
        QueueCase{"sizes_unknown", QueueState::Unknown, {}, SubmitStatus::Ok, {}, std::nullopt, kCustom120},
        QueueCase{"stopped", QueueState::Unavailable, {}, SubmitStatus::Ok, {}, kUnavailable, {}},
        QueueCase{"no_such_paper",
                  QueueState::NoSuchPaper,
                  {},
                  SubmitStatus::Ok,
                  {},
                  QStringLiteral("A impressora não tem papel de 80 × 120 mm."),
                  {}},
        QueueCase{"job_never_printed",
                  QueueState::Ready,
                  kMedia120,
                  SubmitStatus::PrinterUnavailable,
                  {},
                  kUnavailable,
                  kCustom120},
        QueueCase{"printer_out_of_reach_in_its_own_words", QueueState::Ready, kMedia120,
                  SubmitStatus::PrinterUnavailable, kOffWords,
                  QStringLiteral("A impressora não está disponível: a impressora está desligada ou fora da rede."),
                  kCustom120}),
    [](const auto& row) { return std::string(row.param.name); });

// A document's title as the window reports it, and the title the job must carry in the queue.
struct TitleCase {
  const char* name;
  QString document_title;
  QString job_title;
};

class JobTitle : public ::testing::TestWithParam<TitleCase> {};

TEST_P(JobTitle, NamesTheDocument) {
  PrintFixture f;
  f.t.windows.document_title = GetParam().document_title;
  EXPECT_EQ(failure(f.call(receipt(std::nullopt))), std::nullopt);
  ASSERT_EQ(f.sp->jobs().size(), 1u);
  EXPECT_EQ(f.sp->jobs()[0].title, GetParam().job_title);
}

// Control characters are removed, not replaced by blanks: "FR", a tab, "1" and a newline give
// "FR1". A document without a title gets the application's name.
INSTANTIATE_TEST_SUITE_P(
    Cases, JobTitle,
    ::testing::Values(TitleCase{"titled", "2026-03-06 00h30 FR 12-2026 Talão", "2026-03-06 00h30 FR 12-2026 Talão"},
                      TitleCase{"untitled", "", "Zuvarento"}, TitleCase{"control_characters", "FR\t1\n", "FR1"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(PrintHtml, TheJobIsFollowedOnlyWithinTheCallsLimit) {
  PrintFixture f;
  // A quarter of 4000 ms is 1000 ms, less than the two-second cap, so the spooler is told to stop
  // following the job one second before the limit.
  f.t.ctx.timeout = std::chrono::milliseconds(4000);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(failure(f.call(receipt(std::nullopt))), std::nullopt);
  ASSERT_EQ(f.sp->jobs().size(), 1u);
  // `start` is taken before the call, so the job's deadline has to fall between it and the full
  // limit.
  EXPECT_LT(f.sp->jobs()[0].deadline, start + f.t.ctx.timeout);
  EXPECT_GT(f.sp->jobs()[0].deadline, start);
}

TEST(PrintHtml, SpoolerQuestionsThatOutlastTheLimitAnswerAtTheLimitAndPrintNothing) {
  PrintFixture f;
  f.t.ctx.timeout = std::chrono::milliseconds(300);
  // The question about the default printer takes 1500 ms, five times the limit.
  f.sp->on_next(Op::Default, [] { QThread::msleep(1500); });
  EXPECT_EQ(failure(f.call(receipt(std::nullopt))), QStringLiteral("A impressão demorou demasiado."));
  // The late answer is waited for and then delivered. Only after that do the checks below show
  // that it starts neither a window nor a job.
  f.t.pool.waitForDone();
  QCoreApplication::processEvents();
  EXPECT_TRUE(f.t.windows.print_settings.empty());
  EXPECT_TRUE(f.sp->jobs().empty());
}

TEST(ListPrinters, AsksThePoolAndAnswersOnTheInterfaceThread) {
  PrintFixture f;
  std::optional<QStringList> names;
  // Noted inside the callback, the only place where the answering thread can be seen.
  QThread* answered_on = nullptr;
  list_printers_with(f.t.ctx, [&](QStringList n) {
    answered_on = QThread::currentThread();
    names = n;
  });
  ASSERT_TRUE(spin_until([&] { return names.has_value(); }));
  EXPECT_EQ(answered_on, qApp->thread());
  EXPECT_EQ(names->first(), QStringLiteral("Caixa"));
  // Three and not four: the default is put first and skipped when it comes again among the
  // enumerated printers.
  EXPECT_EQ(names->size(), 3);
}

// pdf_html and open_pdf_window on fake windows.
struct PdfFixture {
  // No spooler is handed over; these commands print to files or show them.
  TestContext t;

  PrintOutcome pdf(PdfHtmlArgs args) {
    std::optional<PrintOutcome> out;
    pdf_html_with(t.ctx, std::move(args), [&](PrintOutcome o) { out = o; });
    EXPECT_TRUE(spin_until([&] { return out.has_value(); }));
    return *out;
  }
  PrintOutcome open(OpenPdfWindowArgs args) {
    std::optional<PrintOutcome> out;
    open_pdf_window_with(t.ctx, std::move(args), [&](PrintOutcome o) { out = o; });
    EXPECT_TRUE(spin_until([&] { return out.has_value(); }));
    return *out;
  }
};

// Goes the whole way from the document to the viewer, because the path one command answers is the
// argument of the other.
TEST(PdfHtml, AnswersThePathThatOpenPdfWindowAccepts) {
  PdfFixture f;
  PrintOutcome out = f.pdf({"<p>A4</p>", 210, 297, " Fatura 1/2026 "});
  ASSERT_EQ(failure(out), std::nullopt);
  const QString path = out.value().toString();
  // The outer blanks are cut and the slash, which would name a subfolder, becomes a hyphen.
  EXPECT_EQ(path, f.t.cache() + "/pdf/Fatura 1-2026.pdf");
  EXPECT_TRUE(QFile::exists(path));
  // The job's window is already gone when the answer arrives.
  EXPECT_TRUE(f.t.windows.windows.at(0)->destroyed);

  // Same name again: same path, one file.
  EXPECT_EQ(f.pdf({"<p>A4</p>", 210, 297, " Fatura 1/2026 "}).value().toString(), path);
  EXPECT_EQ(QDir(f.t.cache() + "/pdf").entryList(QDir::Files).size(), 1);

  PrintOutcome opened = f.open({path, "Fatura\t1"});
  EXPECT_EQ(failure(opened), std::nullopt);
  EXPECT_TRUE(opened.value().isNull());
  ASSERT_EQ(f.t.windows.pdf_settings.size(), 1u);
  // A copy: the next window is pushed into the same vector.
  const PdfWindowSettings s = f.t.windows.pdf_settings[0];
  EXPECT_TRUE(s.label.startsWith("pdf-"));
  EXPECT_EQ(s.title, QStringLiteral("Fatura1"));
  EXPECT_EQ(s.inner_size, QSize(900, 1000));
  EXPECT_EQ(s.min_inner_size, QSize(480, 400));
  // The address is built from the canonical path, so the expected value is resolved too; a
  // temporary folder may be reached through a link.
  EXPECT_EQ(s.url, QUrl::fromLocalFile(QFileInfo(path).canonicalFilePath()));

  EXPECT_TRUE(f.open({path, ""}));
  ASSERT_EQ(f.t.windows.pdf_settings.size(), 2u);
  // Labels differ even for the same file, as a window factory may refuse one that is still in use.
  EXPECT_NE(f.t.windows.pdf_settings[1].label, s.label);
  EXPECT_EQ(f.t.windows.pdf_settings[1].title, QStringLiteral("Zuvarento"));
}

TEST(PdfHtml, FailedRenderingLeavesNoFileAndOverlappingCallsEachGetAWholeFile) {
  PdfFixture f;
  f.t.windows.script = PageScript::RenderFails;
  EXPECT_EQ(failure(f.pdf({"<p/>", 210, 297, "x"})), QStringLiteral("A impressão falhou."));
  // Hidden files are listed as well, so a leftover under a dotted name would be seen.
  EXPECT_TRUE(QDir(f.t.cache() + "/pdf").entryList(QDir::Files | QDir::Hidden).isEmpty());

  // Both jobs under way before either renders.
  f.t.windows.script = PageScript::Silent;
  std::optional<PrintOutcome> a, b;
  pdf_html_with(f.t.ctx, {"<p>1</p>", 210, 297, "mesmo"}, [&](PrintOutcome o) { a = o; });
  pdf_html_with(f.t.ctx, {"<p>2</p>", 210, 297, "mesmo"}, [&](PrintOutcome o) { b = o; });
  // Three windows: the one of the failed job above and one for each of these two calls.
  ASSERT_TRUE(spin_until([&] { return f.t.windows.windows.size() == 3; }));
  // Finished in reverse, so that the answers do not depend on windows loading in the order they
  // were built.
  for (int i : {2, 1}) f.t.windows.windows[i]->load(PageLoad::Finished);
  ASSERT_TRUE(spin_until([&] { return a && b; }));
  // For the two calls at the end, which need pages that load by themselves.
  f.t.windows.script = PageScript::LoadAndRender;
  ASSERT_EQ(failure(*a), std::nullopt);
  ASSERT_EQ(failure(*b), std::nullopt);
  // Two calls at once, two files: neither answers the other's document. Which one gets the plain
  // name depends on which folder check ends first.
  QStringList names{QFileInfo(a->value().toString()).fileName(), QFileInfo(b->value().toString()).fileName()};
  names.sort();
  EXPECT_EQ(names, (QStringList{"mesmo (2).pdf", "mesmo.pdf"}));
  // The answer that got the plain name, whichever call it was, to compare with the later ones.
  const QJsonValue plain = QFileInfo(a->value().toString()).fileName() == "mesmo.pdf" ? a->value() : b->value();
  ASSERT_EQ(f.t.windows.windows.size(), 3u);
  // Each window rendered to a path of its own, so neither could write into the other's file.
  EXPECT_NE(f.t.windows.windows[1]->pdf_files.at(0), f.t.windows.windows[2]->pdf_files.at(0));
  EXPECT_EQ(QDir(f.t.cache() + "/pdf").entryList(QDir::Files | QDir::Hidden, QDir::Name),
            (QStringList{"mesmo (2).pdf", "mesmo.pdf"}));

  // Once they have ended, the name is free again: one after the other, one path.
  EXPECT_EQ(f.pdf({"<p>3</p>", 210, 297, "mesmo"}).value(), plain);
  // The file from the call before does not reserve the name; only a job still under way does.
  EXPECT_EQ(f.pdf({"<p>4</p>", 210, 297, "mesmo"}).value(), plain);
}

TEST(PdfHtml, LongestNameInManyByteLettersIsWritten) {
  PdfFixture f;
  // Each of the 150 characters takes three bytes in UTF-8, 450 in all, while common file systems
  // allow 255 for a name. A limit counted in characters would not be enough.
  PrintOutcome out = f.pdf({"<p/>", 210, 297, QString(150, QChar(0x20AC))});
  ASSERT_EQ(failure(out), std::nullopt);
  EXPECT_TRUE(QFile::exists(out.value().toString()));
  // The room for the temporary suffix counts too, since the file is first written under the longer
  // name.
  EXPECT_LE(QFileInfo(out.value().toString()).fileName().toUtf8().size() + PDF_TEMP_SUFFIX_MAX_BYTES, 255);
}

// The order is fixed: the folder is prepared first, then the size is checked, so the folder exists
// even after a refusal.
TEST(PdfHtml, ZeroWidthCreatesTheFolderThenFails) {
  PdfFixture f;
  EXPECT_EQ(failure(f.pdf({"<p/>", 0, 297, "x"})), QStringLiteral("Tamanho de página inválido."));
  EXPECT_TRUE(QDir(f.t.cache() + "/pdf").exists());
}

TEST(PdfHtml, FolderErrorsCarryTheirTexts) {
  PdfFixture f;
  QDir().mkpath(f.t.cache());
  // A plain file in the folder's place makes its creation fail.
  QFile blocker(f.t.cache() + "/pdf");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  auto err = failure(f.pdf({"<p/>", 210, 297, "x"}));
  ASSERT_TRUE(err);
  // Only the beginning is compared; the rest is the reason, which can differ between systems.
  EXPECT_TRUE(err->startsWith("Não foi possível preparar o PDF: ")) << err->toStdString();

  // An error from finding the cache folder is passed on as it is, without the prefix above, by
  // both commands.
  f.t.ctx.cache_dir = []() -> FolderResult { return FolderResult::fail("sem pasta"); };
  EXPECT_EQ(failure(f.pdf({"<p/>", 210, 297, "x"})), QStringLiteral("sem pasta"));
  EXPECT_EQ(failure(f.open({"/tmp/x.pdf", "x"})), QStringLiteral("sem pasta"));
}

TEST(OpenPdfWindow, RefusalsOpenNoWindow) {
  PdfFixture f;
  QDir().mkpath(f.t.cache() + "/pdf");
  const QString outside = f.t.dir.path() + "/fora.pdf";
  // The temporary QFile closes at the end of the statement and leaves an empty file. It exists, so
  // the refusal is about its place and not its absence.
  QFile(outside).open(QIODevice::WriteOnly);
  EXPECT_EQ(failure(f.open({outside, "x"})), QStringLiteral("Só se abrem PDFs da própria app."));
  // The right folder but no such file, which has a text of its own.
  EXPECT_EQ(failure(f.open({f.t.cache() + "/pdf/nada.pdf", "x"})), QStringLiteral("O PDF não foi encontrado."));
  EXPECT_TRUE(f.t.windows.pdf_settings.empty());

  const QString inside = f.t.cache() + "/pdf/a.pdf";
  QFile(inside).open(QIODevice::WriteOnly);
  f.t.windows.refuse = true;
  // The path passes the checks here, so the error is the window factory's, added after the
  // command's own words.
  EXPECT_EQ(failure(f.open({inside, "x"})), QStringLiteral("Não foi possível abrir o PDF: recusada"));
}

}  // namespace
}  // namespace zuv::print
