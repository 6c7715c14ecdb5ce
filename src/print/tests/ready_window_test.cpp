// The print window lent from one job to the next: which window a job gets, what it holds after
// the job, and that a job that went wrong leaves nothing behind for the next one.
#include "fakes.h"

#include <QDir>

#include <gtest/gtest.h>

namespace zuv::print {
namespace {

using testing::FakeWindow;
using testing::PageScript;
using testing::spin_until;
using testing::TestContext;

const QUrl kEmpty(QStringLiteral("about:blank"));

struct Lending : TestContext {
  Lending() { ctx.ready = std::make_shared<ReadyPrintWindow>(&windows); }

  PrintJob job() const {
    return {QStringLiteral("<p>Talão</p>"), std::nullopt, dir.path() + QStringLiteral("/out.pdf"), 80, 120};
  }
  std::optional<JobResult> run() {
    std::optional<JobResult> answer;
    run_print_job(ctx, job(), [&](JobResult r) { answer = r; });
    spin_until([&] { return answer.has_value(); });
    return answer;
  }
  // Builds the kept window and waits until it is free.
  void prepare() {
    PrintWindowSettings s;
    s.label = QStringLiteral("print-1");
    ctx.ready->prepare(s);
    ASSERT_TRUE(spin_until([&] { return ctx.ready->ready(); }));
  }
  QStringList print_folder() const { return QDir(cache() + "/print").entryList(QDir::Files); }
};

TEST(ReadyPrintWindow, JobsInTurnPrintInOneWindowEmptiedBetweenThem) {
  Lending t;
  ASSERT_TRUE(*t.run());
  ASSERT_TRUE(spin_until([&] { return t.ctx.ready->ready(); }));
  ASSERT_TRUE(*t.run());
  ASSERT_TRUE(spin_until([&] { return t.ctx.ready->ready(); }));

  ASSERT_EQ(t.windows.windows.size(), 1u);
  const auto& w = *t.windows.windows[0];
  EXPECT_FALSE(w.destroyed);
  // Each job's own document, and the empty page after each: no receipt stays in the window.
  ASSERT_EQ(w.urls.size(), 4u);
  EXPECT_TRUE(w.urls[0].isLocalFile());
  EXPECT_TRUE(w.urls[2].isLocalFile());
  EXPECT_NE(w.urls[0], w.urls[2]);
  EXPECT_EQ(w.urls[1], kEmpty);
  EXPECT_EQ(w.urls[3], kEmpty);
  EXPECT_EQ(w.layouts.size(), 2u);
  EXPECT_TRUE(t.print_folder().isEmpty());
}

TEST(ReadyPrintWindow, PreparedWindowServesTheFirstJob) {
  Lending t;
  t.prepare();
  ASSERT_TRUE(*t.run());
  ASSERT_EQ(t.windows.windows.size(), 1u);
  EXPECT_EQ(t.windows.windows[0]->urls.front(), kEmpty);
  EXPECT_EQ(t.windows.windows[0]->layouts.size(), 1u);
}

TEST(ReadyPrintWindow, WindowOfAFailedRenderIsDestroyedAndTheNextJobGetsANewOne) {
  Lending t;
  t.windows.script = PageScript::RenderFails;
  EXPECT_EQ(t.run()->error(), QStringLiteral("A impressão falhou."));
  EXPECT_TRUE(t.windows.windows.at(0)->destroyed);
  EXPECT_FALSE(t.ctx.ready->ready());

  t.windows.script = PageScript::LoadAndRender;
  EXPECT_TRUE(*t.run());
  ASSERT_EQ(t.windows.windows.size(), 2u);
  EXPECT_FALSE(t.windows.windows[1]->destroyed);
  EXPECT_TRUE(t.print_folder().isEmpty());
}

TEST(ReadyPrintWindow, LentWindowThatNeverPrintsIsDestroyedByTheLimit) {
  Lending t;
  t.prepare();
  t.ctx.timeout = std::chrono::milliseconds(200);
  t.windows.windows[0]->reports_loads = false;  // the page never finishes loading
  EXPECT_EQ(t.run()->error(), QStringLiteral("A impressão demorou demasiado."));
  EXPECT_TRUE(t.windows.windows[0]->destroyed);
  EXPECT_FALSE(t.ctx.ready->ready());

  t.ctx.timeout = std::chrono::milliseconds(3000);
  EXPECT_TRUE(*t.run());
  EXPECT_EQ(t.windows.windows.size(), 2u);
}

TEST(ReadyPrintWindow, JobThatFindsTheWindowLentBuildsItsOwnAndOnlyOneIsKept) {
  Lending t;
  t.prepare();
  auto kept = t.windows.windows[0];
  kept->reports_loads = false;  // its job waits until the test finishes its load
  std::optional<JobResult> first, second;
  run_print_job(t.ctx, t.job(), [&](JobResult r) { first = r; });
  run_print_job(t.ctx, t.job(), [&](JobResult r) { second = r; });
  ASSERT_TRUE(spin_until([&] { return first || second; }));
  ASSERT_EQ(t.windows.windows.size(), 2u);
  auto own = t.windows.windows[1];
  // The window is lent: the job that ended first printed in a window of its own, not kept.
  EXPECT_TRUE(own->destroyed);
  EXPECT_EQ(own->layouts.size(), 1u);
  kept->load(PageLoad::Finished);
  ASSERT_TRUE(spin_until([&] { return first && second; }));
  EXPECT_TRUE(*first && *second);
  EXPECT_FALSE(kept->destroyed);
  EXPECT_EQ(kept->layouts.size(), 1u);
  EXPECT_EQ(kept->urls.back(), kEmpty);
  EXPECT_TRUE(t.print_folder().isEmpty());
}

TEST(ReadyPrintWindow, WindowStillEmptyingIsNotLent) {
  Lending t;
  t.prepare();
  auto kept = t.windows.windows[0];
  kept->reports_loads = false;  // the test reports the loads: the empty page's never finishes
  std::optional<JobResult> first;
  run_print_job(t.ctx, t.job(), [&](JobResult r) { first = r; });
  // The build's empty page, the emptying, then the job's document.
  ASSERT_TRUE(spin_until([&] { return kept->urls.size() == 3; }));
  kept->load(PageLoad::Finished);
  ASSERT_TRUE(spin_until([&] { return first.has_value(); }));
  EXPECT_TRUE(*first);
  EXPECT_EQ(kept->urls.back(), kEmpty);
  ASSERT_FALSE(t.ctx.ready->ready());

  EXPECT_TRUE(*t.run());
  ASSERT_EQ(t.windows.windows.size(), 2u);
  EXPECT_EQ(kept->urls.size(), 4u);
}

}  // namespace
}  // namespace zuv::print
