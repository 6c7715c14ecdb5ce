/*
 * Checks how window positions are stored and brought back, first the JSON text alone and then the
 * plug-in with real widgets. The plug-in tests point the configuration directory at a temporary
 * one, so what one plug-in writes there is what the next one reads. A run builds a plug-in,
 * registers a window, shows and closes it, and lets Qt deliver the events between steps. A second
 * plug-in on the same file then stands for the next start of the program.
 */
#include "fake_host.h"
#include "framework/plugins/window_state_file.h"
#include "framework/plugins/window_state_plugin.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace zuv::framework::plugins {
namespace {

TEST(WindowStateFile, RoundTrip) {
  // The negative y stands for a window partly above the screen, and each of the three flags takes
  // both values, so a flag that is lost or stuck would show.
  const WindowStates states{{"main", {QRect(10, -20, 1280, 800), true, false, true}},
                            {"other", {QRect(0, 0, 300, 200), false, true, false}}};
  EXPECT_EQ(parse_window_states(serialize_window_states(states)), states);
}

struct DamagedCase {
  const char* name;
  const char* json;
  std::size_t kept;  // entries that survive
};

class WindowStateFileDamaged : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(WindowStateFileDamaged, KeepsOnlySoundEntries) {
  EXPECT_EQ(parse_window_states(GetParam().json).size(), GetParam().kept);
}

// An entry is dropped whole when one of its four numbers is missing, fractional, not a number or
// out of range: 1e12 is whole but far above the limit of 100000. The last row shows that a bad
// entry does not take its good neighbour with it.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowStateFileDamaged,
    ::testing::Values(DamagedCase{"empty", "", 0}, DamagedCase{"not_json", "\x01\x02garbage", 0},
                      DamagedCase{"truncated", R"({"main":{"x":1,"y":2,"wid)", 0}, DamagedCase{"array", "[1,2]", 0},
                      DamagedCase{"entry_not_object", R"({"main":5})", 0},
                      DamagedCase{"missing_height", R"({"main":{"x":1,"y":2,"width":3}})", 0},
                      DamagedCase{"zero_width", R"({"main":{"x":1,"y":2,"width":0,"height":5}})", 0},
                      DamagedCase{"fractional", R"({"main":{"x":1.5,"y":2,"width":3,"height":5}})", 0},
                      DamagedCase{"huge", R"({"main":{"x":1,"y":2,"width":1e12,"height":5}})", 0},
                      DamagedCase{"text_numbers", R"({"main":{"x":"1","y":2,"width":3,"height":5}})", 0},
                      DamagedCase{"one_good_one_bad", R"({"a":{"x":1,"y":2,"width":3,"height":5},"b":{"x":1}})", 1}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(WindowStateFile, KeepsEveryWindowButTheSplashAndOneOffWindows) {
  EXPECT_TRUE(window_state_kept("main"));
  // Only digits after the prefix mark a one-off window, so "print-settings" is kept although it
  // starts like one.
  EXPECT_TRUE(window_state_kept("print-settings"));
  EXPECT_FALSE(window_state_kept("splashscreen"));
  EXPECT_FALSE(window_state_kept("print-1765791234567890123"));
  EXPECT_FALSE(window_state_kept("pdf-1765791234567890123"));
}

// The plug-in with real (offscreen) widgets, its file under a private XDG_CONFIG_HOME.
class WindowStateRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    saved_ = qgetenv("XDG_CONFIG_HOME");
    // Set before any plug-in exists, so the tests read and write under the temporary directory and
    // leave the user's own window file alone.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp_.path()));
    file_ = tmp_.filePath("com.zuvarento.desktop/.window-state.json");
  }
  void TearDown() override { qputenv("XDG_CONFIG_HOME", saved_); }

  // A missing or unreadable file gives an empty object, so tests can look up keys, or poll, before
  // anything has been written.
  QJsonObject file_json() {
    QFile f(file_);
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject{};
  }

  // One run of the program: a plug-in, a window that is shown, moved and closed.
  void run_once(const QString& label, const QRect& geometry, bool maximize) {
    WindowStatePlugin plugin;
    plugin.setup(app_);
    QWidget w;
    plugin.window_created(app_, label, &w);
    // The geometry is set after window_created(), which may itself restore an older one. In the
    // other order the saved state would override the value under test.
    w.setGeometry(geometry);
    maximize ? w.showMaximized() : w.show();
    // Showing and moving reach the widget as events. They are processed before close() so that the
    // window has really been open with this geometry.
    QApplication::processEvents();
    w.close();
    QApplication::processEvents();
  }

  QTemporaryDir tmp_;
  QByteArray saved_;
  QString file_;
  test::FakeApp app_;
};

TEST_F(WindowStateRun, NextRunRestoresGeometryBeforeTheWindowIsShown) {
  run_once("main", QRect(40, 50, 700, 500), false);
  ASSERT_TRUE(file_json().contains("main"));

  // A new plug-in and a new widget share nothing with the first run except the file.
  WindowStatePlugin plugin;
  plugin.setup(app_);
  QWidget w;
  w.resize(1280, 800);
  w.setWindowState(Qt::WindowMaximized);  // as configured; the saved state wins
  plugin.window_created(app_, "main", &w);
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.geometry(), QRect(40, 50, 700, 500));
  EXPECT_FALSE(w.windowState().testFlag(Qt::WindowMaximized));
}

TEST_F(WindowStateRun, MaximisedWindowKeepsItsNormalSizeAndComesBackMaximised) {
  run_once("main", QRect(30, 30, 640, 480), true);
  const QJsonObject saved = file_json().value("main").toObject();
  EXPECT_TRUE(saved.value("maximized").toBool());
  // The width saved is that of the normal window, 640, and not the maximised one. Otherwise
  // leaving the maximised state later would have no smaller size to return to.
  EXPECT_EQ(saved.value("width").toInt(), 640);

  WindowStatePlugin plugin;
  plugin.setup(app_);
  QWidget w;
  plugin.window_created(app_, "main", &w);
  EXPECT_TRUE(w.windowState().testFlag(Qt::WindowMaximized));
  w.show();
  QApplication::processEvents();
  // This widget was never given 640x480 in this run, so the size it falls back to can only come
  // from the file.
  w.showNormal();
  QApplication::processEvents();
  EXPECT_EQ(w.size(), QSize(640, 480));
}

TEST_F(WindowStateRun, SplashAndPrintWindowsAreNeverSavedAndOtherLabelsSurvive) {
  run_once("main", QRect(10, 10, 500, 400), false);
  run_once("splashscreen", QRect(0, 0, 440, 280), false);
  run_once("print-1765791234567890123", QRect(0, 0, 300, 300), false);
  run_once("settings", QRect(5, 5, 300, 200), false);
  const QJsonObject all = file_json();
  // Each run opens one window, yet "main" from the first is still there after the last, so saving
  // has to merge with the file's entries and not replace them. QJsonObject gives its keys sorted,
  // which fixes the order compared here.
  EXPECT_EQ(all.keys(), (QStringList{"main", "settings"}));
  EXPECT_EQ(all.value("main").toObject().value("width").toInt(), 500);
}

TEST_F(WindowStateRun, DamagedFileIsIgnoredAndReplaced) {
  // No run has created the directory yet, so the damaged file needs it made first.
  ASSERT_TRUE(QDir().mkpath(QFileInfo(file_).path()));
  QFile f(file_);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("{\"main\": {\"x\": ");
  f.close();
  WindowStatePlugin plugin;
  plugin.setup(app_);
  QWidget w;
  w.resize(900, 700);
  plugin.window_created(app_, "main", &w);
  // The broken text yields no entries, so the window keeps the size it was given.
  EXPECT_EQ(w.size(), QSize(900, 700));
  run_once("main", QRect(10, 10, 600, 450), false);
  EXPECT_EQ(file_json().value("main").toObject().value("height").toInt(), 450);
}

TEST_F(WindowStateRun, MovedWindowIsWrittenWithoutWaitingForTheEnd) {
  WindowStatePlugin plugin;
  plugin.setup(app_);
  QWidget w;
  plugin.window_created(app_, "main", &w);
  w.show();
  QApplication::processEvents();
  w.setGeometry(60, 70, 610, 410);
  // The program may be killed at any moment from here on.
  QDeadlineTimer deadline(5000);
  // Reads the file again until the new width appears, for at most five seconds. Processing events
  // in the loop lets a delayed write in the plug-in run, as neither close() nor save_now() is
  // called.
  while (file_json().value("main").toObject().value("width").toInt() != 610 && !deadline.hasExpired()) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  EXPECT_EQ(file_json().value("main").toObject().value("x").toInt(), 60);
  w.hide();
}

TEST_F(WindowStateRun, WindowNeverShownWritesNothing) {
  WindowStatePlugin plugin;
  plugin.setup(app_);
  {
    // The inner scope destroys the widget before save_now(), so the plug-in is left with a window
    // that came and went without being shown. Its 1280x800 must not be recorded as a user's
    // choice.
    QWidget w;
    w.resize(1280, 800);
    plugin.window_created(app_, "main", &w);
  }
  plugin.save_now();  // as at quit
  EXPECT_FALSE(file_json().contains("main"));
}

TEST_F(WindowStateRun, SaveCommandWritesOpenWindowsAndRestoreNeedsAWindow) {
  WindowStatePlugin plugin;
  plugin.setup(app_);
  QWidget w;
  plugin.window_created(app_, "main", &w);
  w.setGeometry(20, 20, 520, 420);
  w.show();
  QApplication::processEvents();
  EXPECT_EQ(test::run(plugin, app_, "filename", {})->value->toString(), ".window-state.json");
  ASSERT_TRUE(test::run(plugin, app_, "save_window_state", {{"flags", 127}})->value);
  EXPECT_EQ(file_json().value("main").toObject().value("width").toInt(), 520);  // still open
  // No window was registered under "ghost", so there is nothing to apply a state to and the call
  // fails.
  EXPECT_TRUE(test::run(plugin, app_, "restore_state", {{"label", "ghost"}})->error);
  w.hide();
}

}  // namespace
}  // namespace zuv::framework::plugins
