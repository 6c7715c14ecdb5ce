// The print window built ahead of the next job: which window a job gets, that each job's window
// is destroyed with it (no window serves two jobs), and that the next one is built after it.
#include "fakes.h"
#include "platform/spooler/memory_spooler.h"

#include <QDir>
#include <QThread>

#include <gtest/gtest.h>

namespace zuv::print {
namespace {

using testing::FakeWindow;
using testing::PageScript;
using testing::spin_until;
using testing::TestContext;

const QUrl kEmpty(QStringLiteral("about:blank"));

// A TestContext whose jobs can take a window built beforehand. Nothing is built until prepare() is
// called.
struct Ahead : TestContext {
  explicit Ahead(platform::spooler::SpoolerPtr sp = nullptr) : TestContext(std::move(sp)) {
    ctx.ready = std::make_shared<ReadyPrintWindow>(
        &windows, [n = 0]() mutable { return QStringLiteral("print-ahead-%1").arg(++n); });
  }

  PrintJob job() const {
    return {QStringLiteral("<p>Talão</p>"), std::nullopt, dir.path() + QStringLiteral("/out.pdf"), 80, 120};
  }
  std::optional<JobResult> run() {
    std::optional<JobResult> answer;
    run_print_job(ctx, job(), [&](JobResult r) { answer = r; });
    spin_until([&] { return answer.has_value(); });
    return answer;
  }
  // Builds the window ahead and waits until its empty page is in.
  void prepare() {
    // This only starts the build; ready() turns true once the empty page has loaded. The ASSERT
    // leaves prepare() alone, not the test that called it.
    ctx.ready->prepare();
    ASSERT_TRUE(spin_until([&] { return ctx.ready->ready(); }));
  }
  int alive() const {
    int n = 0;
    // A window not yet destroyed adds one.
    for (const auto& w : windows.windows) n += !w->destroyed;
    return n;
  }
  QStringList print_folder() const { return QDir(cache() + "/print").entryList(QDir::Files); }
};

TEST(ReadyPrintWindow, EachJobPrintsInAWindowBuiltAheadAndDestroyedWithIt) {
  Ahead t;
  t.prepare();
  ASSERT_TRUE(*t.run());
  // Without this wait the second job could come too early, build its own window and change the
  // count below: one window prepared, then one after each of the two jobs.
  ASSERT_TRUE(spin_until([&] { return t.ctx.ready->ready(); }));
  ASSERT_TRUE(*t.run());
  ASSERT_TRUE(spin_until([&] { return t.ctx.ready->ready(); }));

  // Two jobs' windows, each with the empty page and its own document alone, and the next one.
  ASSERT_EQ(t.windows.windows.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    const auto& w = *t.windows.windows[i];
    EXPECT_TRUE(w.destroyed);
    ASSERT_EQ(w.urls.size(), 2u);
    EXPECT_EQ(w.urls[0], kEmpty);
    EXPECT_TRUE(w.urls[1].isLocalFile());
    EXPECT_EQ(w.layouts.size(), 1u);
  }
  EXPECT_NE(t.windows.windows[0]->urls[1], t.windows.windows[1]->urls[1]);
  EXPECT_FALSE(t.windows.windows[2]->destroyed);
  EXPECT_EQ(t.windows.windows[2]->urls, std::vector<QUrl>{kEmpty});
  EXPECT_NE(t.windows.print_settings[0].label, t.windows.print_settings[2].label);
  EXPECT_TRUE(t.print_folder().isEmpty());
}

TEST(ReadyPrintWindow, NextWindowIsBuiltOnceThePageIsRenderedWhileItsJobGoesOn) {
  using platform::spooler::MemorySpooler;
  auto sp = std::make_shared<MemorySpooler>();
  sp->add_printer(QStringLiteral("Caixa"), {});
  Ahead t(sp);
  std::atomic<bool> printed{false};
  // Sets the flag even when an ASSERT leaves the test early; otherwise the submit would loop
  // forever. It is declared after t, so it runs before t is torn down.
  struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag = true; }
  } release{printed};
  // The printer takes its time with the job.
  sp->on_next(platform::spooler::Op::Submit, [&printed] {
    while (!printed) QThread::msleep(5);
  });
  t.prepare();
  std::optional<JobResult> answer;
  run_print_job(t.ctx, {QStringLiteral("<p>Talão</p>"), QStringLiteral("Caixa"), std::nullopt, 80, 120},
                [&](JobResult r) { answer = r; });
  // The second window must be ready while the submit is still held, so the build follows the
  // rendering and not the end of the job.
  ASSERT_TRUE(spin_until([&] { return t.windows.windows.size() == 2 && t.ctx.ready->ready(); }));
  EXPECT_FALSE(answer.has_value());
  EXPECT_FALSE(t.windows.windows[0]->destroyed);
  printed = true;
  ASSERT_TRUE(spin_until([&] { return answer.has_value(); }));
  EXPECT_TRUE(*answer);
  EXPECT_TRUE(t.windows.windows[0]->destroyed);
  EXPECT_FALSE(t.windows.windows[1]->destroyed);
  EXPECT_EQ(t.windows.windows[1]->urls, std::vector<QUrl>{kEmpty});
}

TEST(ReadyPrintWindow, NothingIsBuiltAheadUntilAsked) {
  Ahead t;
  ASSERT_TRUE(*t.run());
  ASSERT_TRUE(*t.run());
  // The condition never holds, so this just lets time pass in which a window built by mistake
  // would appear.
  spin_until([] { return false; }, 100);
  ASSERT_EQ(t.windows.windows.size(), 2u);
  EXPECT_EQ(t.alive(), 0);
  EXPECT_FALSE(t.ctx.ready->ready());
}

TEST(ReadyPrintWindow, WindowOfAFailedJobIsDestroyedAndTheNextJobGetsANewOne) {
  Ahead t;
  t.prepare();
  // Set on this window alone, so the one built after it prints normally.
  t.windows.windows.at(0)->fail_render = true;
  EXPECT_EQ(t.run()->error(), QStringLiteral("A impressão falhou."));
  EXPECT_TRUE(t.windows.windows.at(0)->destroyed);

  ASSERT_TRUE(spin_until([&] { return t.ctx.ready->ready(); }));
  EXPECT_TRUE(*t.run());
  EXPECT_TRUE(t.windows.windows.at(1)->destroyed);
  EXPECT_EQ(t.windows.windows.at(1)->layouts.size(), 1u);
  EXPECT_TRUE(t.print_folder().isEmpty());
}

TEST(ReadyPrintWindow, WindowThatNeverPrintsIsDestroyedByTheLimit) {
  Ahead t;
  t.prepare();
  t.ctx.timeout = std::chrono::milliseconds(200);
  // Set after prepare(), so the empty page is already in and only the job's own page hangs.
  t.windows.windows[0]->reports_loads = false;  // the job's page never finishes loading
  EXPECT_EQ(t.run()->error(), QStringLiteral("A impressão demorou demasiado."));
  EXPECT_TRUE(t.windows.windows[0]->destroyed);

  t.ctx.timeout = std::chrono::milliseconds(3000);
  EXPECT_TRUE(*t.run());
  // The second job printed elsewhere: the window that hung was not used again.
  EXPECT_TRUE(t.windows.windows[0]->layouts.empty());
}

TEST(ReadyPrintWindow, JobThatFindsTheWindowTakenBuildsItsOwn) {
  Ahead t;
  t.prepare();
  auto ahead = t.windows.windows[0];
  ahead->reports_loads = false;  // its job waits until the test finishes its load
  std::optional<JobResult> first, second;
  run_print_job(t.ctx, t.job(), [&](JobResult r) { first = r; });
  run_print_job(t.ctx, t.job(), [&](JobResult r) { second = r; });
  // Only the second job can answer here, as the first waits for a load that the test holds back.
  ASSERT_TRUE(spin_until([&] { return first || second; }));
  // At least two, because the next window ahead may already have been built.
  ASSERT_GE(t.windows.windows.size(), 2u);
  auto own = t.windows.windows[1];
  EXPECT_TRUE(own->destroyed);
  EXPECT_EQ(own->layouts.size(), 1u);
  ahead->load(PageLoad::Finished);
  ASSERT_TRUE(spin_until([&] { return first && second; }));
  EXPECT_TRUE(*first && *second);
  EXPECT_TRUE(ahead->destroyed);
  EXPECT_EQ(ahead->layouts.size(), 1u);
  // One window waits for the next job, however many jobs ended.
  ASSERT_TRUE(spin_until([&] { return t.ctx.ready->ready(); }));
  // Time for a surplus window to show up: two jobs have ended, but only one window may be waiting.
  spin_until([] { return false; }, 100);
  EXPECT_EQ(t.alive(), 1);
  EXPECT_TRUE(t.print_folder().isEmpty());
}

TEST(ReadyPrintWindow, WindowStillLoadingItsEmptyPageIsNotTaken) {
  Ahead t;
  t.windows.script = PageScript::Silent;  // the empty page's load never finishes
  t.ctx.ready->prepare();
  ASSERT_EQ(t.windows.windows.size(), 1u);
  auto ahead = t.windows.windows[0];
  // Applies to the job's own window; the empty page asked for earlier stays unfinished.
  t.windows.script = PageScript::LoadAndRender;
  EXPECT_TRUE(*t.run());
  ASSERT_GE(t.windows.windows.size(), 2u);
  // The job neither loaded its document into the unfinished window nor destroyed it; it built its
  // own and took that one away.
  EXPECT_EQ(ahead->urls, std::vector<QUrl>{kEmpty});
  EXPECT_FALSE(ahead->destroyed);
  EXPECT_TRUE(t.windows.windows[1]->destroyed);
}

}  // namespace
}  // namespace zuv::print
