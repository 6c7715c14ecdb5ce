/*
 * Drives the path, app and process plugins through the fake host's run(), which gives back a call
 * record whose value or error the tests then read. The folder tests point the XDG variables into a
 * temporary directory before each case, so the expected paths are known in full. The remaining
 * tests build their own FakeApp and plugin, and check what a command answers as well as how a bad
 * argument or an unoffered command is refused.
 */
#include "fake_host.h"
#include "framework/plugins/app_plugin.h"
#include "framework/plugins/path_plugin.h"
#include "framework/plugins/process_plugin.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zuv::framework::plugins {
namespace {

using test::FakeApp;
using test::run;

// The folders follow the XDG variables, as the page's cache folder must on every computer.
class ResolveDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    // The environment belongs to the whole process, so the old values are taken before they are
    // overwritten and TearDown puts them back for later tests.
    saved_cache_ = qgetenv("XDG_CACHE_HOME");
    saved_config_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(tmp_.filePath("cache")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp_.filePath("config")));
  }
  void TearDown() override {
    qputenv("XDG_CACHE_HOME", saved_cache_);
    qputenv("XDG_CONFIG_HOME", saved_config_);
  }
  // Folds both outcomes into one string. A refusal starts with "error: " and a folder with '/', so
  // the first characters tell them apart.
  QString answer(const QJsonValue& directory) {
    const auto call = run(plugin_, app_, "resolve_directory", {{"directory", directory}});
    return call->value ? call->value->toString() : QStringLiteral("error: ") + call->error.value_or("");
  }
  QTemporaryDir tmp_;
  QByteArray saved_cache_, saved_config_;
  FakeApp app_;
  PathPlugin plugin_;
};

TEST_F(ResolveDirectory, NamesAndNumbersGiveTheSameFolders) {
  const QString cache = tmp_.filePath("cache/com.zuvarento.desktop");
  const QString config = tmp_.filePath("config/com.zuvarento.desktop");
  // Each row is asked twice, by name and by number: "AppCache" and 1 must both give
  // <tmp>/cache/com.zuvarento.desktop.
  const struct {
    const char* name;
    int number;
    QString want;
  } cases[] = {{"AppCache", 1, cache}, {"AppConfig", 2, config}};
  for (const auto& c : cases) {
    EXPECT_EQ(answer(QString::fromLatin1(c.name)), c.want) << c.name;
    EXPECT_EQ(answer(c.number), c.want) << c.number;
  }
  // Only absoluteness is checked for these names. A refusal would fail too, as its text starts
  // with 'e'.
  for (const char* name : {"AppLocalData", "Download", "Document", "Desktop", "Temp"}) {
    EXPECT_TRUE(answer(QString::fromLatin1(name)).startsWith('/')) << name;
  }
}

TEST_F(ResolveDirectory, UnknownDirectoriesAreArgumentErrors) {
  // "appcache" differs from a valid name only in case, 0 and 8 are whole numbers that must be
  // refused, and 1.5 must not be rounded to a valid one.
  for (const QJsonValue& bad : {QJsonValue("appcache"), QJsonValue("Home"), QJsonValue(0), QJsonValue(8),
                                QJsonValue(1.5), QJsonValue(QJsonValue::Null)}) {
    EXPECT_TRUE(answer(bad).startsWith("error: ")) << bad.toVariant().toString().toStdString();
  }
  EXPECT_TRUE(run(plugin_, app_, "resolve_directory", {})->error->contains("missing required key"));
}

TEST(PathPlugin, JoinChecksItsArguments) {
  FakeApp app;
  PathPlugin plugin;
  EXPECT_EQ(run(plugin, app, "join", {{"paths", QJsonArray{"/c", "pdf", "a.pdf"}}})->value->toString(), "/c/pdf/a.pdf");
  // One element that is not a string fails the whole call, and a bare string does not count as a
  // list of one.
  EXPECT_TRUE(run(plugin, app, "join", {{"paths", QJsonArray{"/c", 3}}})->error);
  EXPECT_TRUE(run(plugin, app, "join", {{"paths", "/c"}})->error);
  EXPECT_TRUE(run(plugin, app, "is_absolute", {{"path", "/c"}})->value->toBool());
  EXPECT_FALSE(run(plugin, app, "is_absolute", {{"path", "c"}})->value->toBool());
}

TEST(AppPlugin, AnswersTheGrantedQueries) {
  FakeApp app;
  AppPlugin plugin;
  EXPECT_EQ(run(plugin, app, "version", {})->value->toString(), "0.1.3");
  EXPECT_EQ(run(plugin, app, "identifier", {})->value->toString(), "com.zuvarento.desktop");
  EXPECT_TRUE(run(plugin, app, "supports_multiple_windows", {})->value->toBool());
  const auto bundle = run(plugin, app, "bundle_type", {})->value;
  // Null and "deb" both pass, so the test does not depend on which of the two the build reports.
  EXPECT_TRUE(bundle->isNull() || bundle->toString() == "deb");
  EXPECT_EQ(*run(plugin, app, "register_listener", {})->error, "not found");
}

TEST(ProcessPlugin, RestartAnswersThenRestartsAndNothingElseIsOffered) {
  FakeApp app;
  ProcessPlugin plugin;
  EXPECT_TRUE(run(plugin, app, "restart", {})->value);
  EXPECT_EQ(app.restarts, 1);
  // The counter is read again after the refused command, to show that the refusal did not trigger
  // a second restart.
  EXPECT_EQ(*run(plugin, app, "exit", {{"code", 0}})->error, "not found");
  EXPECT_EQ(app.restarts, 1);
}

}  // namespace
}  // namespace zuv::framework::plugins
