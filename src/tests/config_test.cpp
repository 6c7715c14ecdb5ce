/*
 * Checks the application's configuration as built from compiled settings and an environment. Every
 * build here receives an environment made by the test, so variables set on the machine do not
 * reach it. The first tests read the windows and updater settings from an empty environment, and
 * the later ones override the updater with good and bad values. Key validation is also tested
 * directly.
 */
#include "config/app_config.h"

#include "config/build_settings.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace zuv::config {
namespace {

QProcessEnvironment env_with(std::initializer_list<std::pair<const char*, const char*>> vars) {
  // Starts empty and inherits nothing from the running process. Should a name come twice, the
  // later value wins.
  QProcessEnvironment env;
  for (const auto& [k, v] : vars) env.insert(k, v);
  return env;
}

TEST(AppConfig, WindowsAndRecord) {
  const Outcome<AppConfig> r = build_app_config({});
  ASSERT_TRUE(r) << qPrintable(r.error());
  const AppConfig& c = r.value();
  EXPECT_EQ(c.version, "0.1.3");
  EXPECT_EQ(c.product_name, "Zuvarento");
  EXPECT_EQ(c.identifier.size(), 21);
  // Stops the test before the two entries are indexed; the main window has to come first.
  ASSERT_EQ(c.windows.size(), 2u);
  const WindowConfig& main = c.windows[0];
  const WindowConfig& splash = c.windows[1];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.width, 1280);
  EXPECT_EQ(main.height, 800);
  EXPECT_EQ(main.min_width, 1024);
  EXPECT_EQ(main.min_height, 680);
  // The main window starts hidden while the splash window starts visible.
  EXPECT_FALSE(main.visible);
  EXPECT_TRUE(main.maximized && main.center && main.resizable && main.focus && main.decorations);
  EXPECT_EQ(splash.label, "splashscreen");
  EXPECT_EQ(splash.url, "splash.html");
  EXPECT_EQ(splash.width, 440);
  EXPECT_EQ(splash.height, 280);
  EXPECT_TRUE(splash.visible && splash.center && splash.closable);
  // Joined with "or", so a single flag that is true fails the check.
  EXPECT_FALSE(splash.resizable || splash.maximizable || splash.minimizable || splash.decorations || splash.focus);
}

TEST(AppConfig, UpdaterSettings) {
  const Outcome<AppConfig> r = build_app_config({});
  ASSERT_TRUE(r);
  const QJsonObject updater = r.value().plugins.value("updater").toObject();
  const QJsonArray endpoints = updater.value("endpoints").toArray();
  ASSERT_EQ(endpoints.size(), 2);
  EXPECT_TRUE(endpoints[0].toString().startsWith("https://"));
  // The encoded slash must stay "%2F": a plain slash would make it another path.
  EXPECT_TRUE(endpoints[0].toString().contains("/v0/b/zuvarento-app.appspot.com/o/desktop%2Flatest.json?alt=media"));
  EXPECT_TRUE(endpoints[1].toString().endsWith("/desktop/latest.json"));
  EXPECT_EQ(updater.value("pubkey").toString().size(), 152);
  EXPECT_EQ(updater.value("windows").toObject().value("installMode"), "passive");
}

TEST(AppConfig, EnvironmentOverridesTheUpdater) {
  const QString key = build::kUpdaterPubkey;
  const Outcome<AppConfig> r = build_app_config(
      env_with({{"ZUV_UPDATER_ENDPOINTS", "http://127.0.0.1:4567/latest.json, https://u.example/l.json"},
                {"ZUV_UPDATER_PUBKEY", build::kUpdaterPubkey}}));
  ASSERT_TRUE(r) << qPrintable(r.error());
  const QJsonObject updater = r.value().plugins.value("updater").toObject();
  // The list is split at the comma and the blank after it is dropped. Plain http passes here for a
  // loopback address, whereas the table below has it refused for a remote host.
  EXPECT_EQ(updater.value("endpoints").toArray(),
            (QJsonArray{"http://127.0.0.1:4567/latest.json", "https://u.example/l.json"}));
  EXPECT_EQ(updater.value("pubkey").toString(), key);
}

struct BadConfigCase {
  const char* name;
  const char* var;
  const char* value;
};

class BadConfigTest : public ::testing::TestWithParam<BadConfigCase> {};

TEST_P(BadConfigTest, FailsTheBuild) {
  // One bad variable fails the whole build; there is no quiet return to the compiled setting.
  const Outcome<AppConfig> r = build_app_config(env_with({{GetParam().var, GetParam().value}}));
  EXPECT_FALSE(r);
  EXPECT_FALSE(r.error().isEmpty());
}

// A variable that is set but empty counts as a bad value, not as an absent one. " , " splits into
// nothing but blanks, which leaves no endpoint.
INSTANTIATE_TEST_SUITE_P(
    Overrides, BadConfigTest,
    ::testing::Values(BadConfigCase{"pubkey_not_base64", "ZUV_UPDATER_PUBKEY", "not base64!"},
                      BadConfigCase{"pubkey_one_line", "ZUV_UPDATER_PUBKEY", "dW50cnVzdGVkIGNvbW1lbnQ6IHg="},
                      BadConfigCase{"pubkey_empty", "ZUV_UPDATER_PUBKEY", ""},
                      BadConfigCase{"endpoint_plain_http_remote", "ZUV_UPDATER_ENDPOINTS", "http://u.example/l.json"},
                      BadConfigCase{"endpoint_file", "ZUV_UPDATER_ENDPOINTS", "file:///tmp/latest.json"},
                      BadConfigCase{"endpoints_empty", "ZUV_UPDATER_ENDPOINTS", " , "}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(UpdaterPubkey, CompiledKeyIsAMinisignPublicKey) {
  EXPECT_TRUE(is_valid_updater_pubkey(build::kUpdaterPubkey));
  QString damaged = build::kUpdaterPubkey;
  // The updater settings hold a key of 152 characters. Dropping 8 leaves 144, still a multiple of
  // four, so the refusal has to come from the content and not from a broken base64 length.
  damaged.chop(8);
  EXPECT_FALSE(is_valid_updater_pubkey(damaged));
}

}  // namespace
}  // namespace zuv::config
