/*
 * Runs a table of window rectangles through fit_rect_on_screen and checks each result twice,
 * against an exact rectangle and against the frame margins.
 */
#include "framework/application.h"

#include <gtest/gtest.h>

namespace zuv::framework {
namespace {

// Client-area rectangles: the frame (title bar above, borders) must stay on the screen too.
TEST(WindowFit, EveryWindowFitsTheScreenItOpensOn) {
  const QRect laptop(0, 0, 1366, 768);
  const QRect panel_top(0, 30, 1366, 738);  // a panel along the top
  // The non-zero left origin shows that limits are measured from the screen's own corner, not from
  // zero.
  const QRect right_screen(1920, 0, 1280, 1024);
  struct Case {
    const char* name;
    QRect window, available, expected;
  };
  // Oversized windows shrink and others only move: on the laptop, width is capped at 1366 - 8 - 8
  // = 1350, while an 800-wide window at x 900 moves to 1366 - 8 - 800 = 558.
  const Case cases[] = {
      {"fits already", {100, 100, 1100, 600}, laptop, {100, 100, 1100, 600}},
      {"the PDF window on a 768-high screen", {233, -116, 900, 1000}, laptop, {233, 40, 900, 720}},
      {"main centred higher than the screen", {43, -16, 1280, 800}, laptop, {43, 40, 1280, 720}},
      {"below a top panel", {10, 0, 800, 600}, panel_top, {10, 70, 800, 600}},
      {"past the right and bottom edges", {900, 500, 800, 600}, laptop, {558, 160, 800, 600}},
      {"wider than the screen", {-50, 100, 2000, 500}, laptop, {8, 100, 1350, 500}},
      {"on a second screen", {2000, 900, 900, 1000}, right_screen, {2000, 40, 900, 976}},
  };
  for (const Case& c : cases) {
    const QRect got = fit_rect_on_screen(c.window, c.available);
    EXPECT_EQ(got, c.expected) << c.name << ": " << got.x() << "," << got.y() << " " << got.width() << "x"
                               << got.height();
    // Frame room on every side.
    EXPECT_GE(got.top() - 40, c.available.top()) << c.name;
    // QRect::right() is x + width - 1 on both sides, so the one-pixel offset cancels out.
    EXPECT_LE(got.right() + 8, c.available.right()) << c.name;
    EXPECT_LE(got.bottom() + 8, c.available.bottom()) << c.name;
  }
}

}  // namespace
}  // namespace zuv::framework
