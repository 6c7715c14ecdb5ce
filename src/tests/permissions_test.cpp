#include "config/permissions.h"

#include "framework/scope.h"

#include <gtest/gtest.h>

namespace zuv::config {
namespace {

const PermissionTable& table() { return permission_table(); }

TEST(PermissionTable, HoldsTheGrantedCommandsAndOurSecrets) {
  int host = 0, plugin = 0, secrets = 0;
  for (auto it = table().allowed.cbegin(); it != table().allowed.cend(); ++it) {
    if (it.key().startsWith("plugin:secrets|")) {
      ++secrets;
    } else if (it.key().startsWith("plugin:")) {
      ++plugin;
    } else {
      ++host;
    }
    for (const Grant& g : it.value()) {
      EXPECT_EQ(g.windows, QStringList{"main"}) << qPrintable(it.key());
      EXPECT_TRUE(g.local_only) << qPrintable(it.key());
    }
  }
  EXPECT_EQ(host, 5);
  EXPECT_EQ(plugin, 108);
  EXPECT_EQ(secrets, 3);
  ASSERT_EQ(table().app_manifest.size(), 5u);
  for (const AppPermission& p : table().app_manifest) EXPECT_TRUE(table().allowed.contains(p.command));
}

TEST(PermissionTable, GrantsNoWindowChangingCommand) {
  for (const char* cmd :
       {"plugin:window|show", "plugin:window|hide", "plugin:window|close", "plugin:window|set_position",
        "plugin:window|set_size", "plugin:window|create", "plugin:webview|create_webview_window", "plugin:fs|remove",
        "plugin:fs|read_file", "plugin:process|exit", "plugin:shell|execute"}) {
    EXPECT_FALSE(table().allowed.contains(cmd)) << cmd;
  }
}

struct AclCase {
  const char* name;
  const char* command;
  const char* label;
  bool own_page;
  bool allowed;
};

class AclTest : public ::testing::TestWithParam<AclCase> {};

TEST_P(AclTest, Decides) {
  const AclCase& c = GetParam();
  EXPECT_EQ(check_command(table(), c.command, c.label, c.own_page).allowed, c.allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, AclTest,
    ::testing::Values(AclCase{"main_host_command", "app_ready", "main", true, true},
                      AclCase{"main_plugin_command", "plugin:fs|write_file", "main", true, true},
                      AclCase{"main_secrets", "plugin:secrets|get", "main", true, true},
                      AclCase{"splash_refused", "app_ready", "splashscreen", true, false},
                      AclCase{"print_window_refused", "print_html", "print-1734", true, false},
                      AclCase{"pdf_window_refused", "plugin:opener|open_url", "pdf-1734", true, false},
                      AclCase{"splash_secrets_refused", "plugin:secrets|get", "splashscreen", true, false},
                      AclCase{"remote_page_in_main_refused", "app_ready", "main", false, false},
                      AclCase{"unknown_command", "plugin:fs|remove", "main", true, false},
                      AclCase{"label_prefix_not_main", "app_ready", "main2", true, false},
                      AclCase{"empty_label", "app_ready", "", true, false}),
    [](const auto& row) { return std::string(row.param.name); });

PathVariables vars() {
  return {"/home/ana/.cache/com.zuvarento.desktop", "/home/ana/Downloads", "/home/ana/Documents", "/home/ana/Desktop"};
}

framework::ResolvedScope scope_for(const char* command) {
  const AclDecision d = check_command(table(), command, "main", true);
  EXPECT_TRUE(d.allowed) << command;
  return resolve_scope(table(), plugin_of(command), d, vars());
}

struct ScopeCase {
  const char* name;
  const char* command;
  const char* key;
  const char* value;
  bool allowed;
};

class CommandScopeTest : public ::testing::TestWithParam<ScopeCase> {};

TEST_P(CommandScopeTest, Decides) {
  const ScopeCase& c = GetParam();
  EXPECT_EQ(framework::scope_allows(scope_for(c.command), c.key, c.value), c.allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Scopes, CommandScopeTest,
    ::testing::Values(
        ScopeCase{"write_downloads", "plugin:fs|write_file", "path", "/home/ana/Downloads/vendas.csv", true},
        ScopeCase{"write_documents_deep", "plugin:fs|write_file", "path", "/home/ana/Documents/a/b/c.zip", true},
        ScopeCase{"write_desktop", "plugin:fs|write_file", "path", "/home/ana/Desktop/x.csv", true},
        ScopeCase{"write_cache", "plugin:fs|write_file", "path", "/home/ana/.cache/com.zuvarento.desktop/pdf/a.pdf",
                  true},
        ScopeCase{"write_home_refused", "plugin:fs|write_file", "path", "/home/ana/.bashrc", false},
        ScopeCase{"write_etc_refused", "plugin:fs|write_file", "path", "/etc/passwd", false},
        ScopeCase{"write_dotdot_refused", "plugin:fs|write_file", "path", "/home/ana/Downloads/../.bashrc", false},
        ScopeCase{"mkdir_cache", "plugin:fs|mkdir", "path", "/home/ana/.cache/com.zuvarento.desktop/pdf", true},
        ScopeCase{"mkdir_downloads_refused", "plugin:fs|mkdir", "path", "/home/ana/Downloads/x", false},
        ScopeCase{"open_path_cache", "plugin:opener|open_path", "path",
                  "/home/ana/.cache/com.zuvarento.desktop/pdf/a.pdf", true},
        ScopeCase{"open_path_documents_refused", "plugin:opener|open_path", "path", "/home/ana/Documents/a.pdf", false},
        ScopeCase{"open_url_https", "plugin:opener|open_url", "url", "https://zuvarento.com/ajuda", true},
        ScopeCase{"open_url_http", "plugin:opener|open_url", "url", "http://example.ao", true},
        ScopeCase{"open_url_mailto", "plugin:opener|open_url", "url", "mailto:ana@example.ao", true},
        ScopeCase{"open_url_tel", "plugin:opener|open_url", "url", "tel:+244900000000", true},
        ScopeCase{"open_url_file_refused", "plugin:opener|open_url", "url", "file:///etc/passwd", false},
        ScopeCase{"open_url_js_refused", "plugin:opener|open_url", "url", "javascript:alert(1)", false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ResolveScope, OpenUrlGetsItsCommandScopeAndTheOpenersGlobalScope) {
  const framework::ResolvedScope s = scope_for("plugin:opener|open_url");
  QStringList urls;
  for (const auto& e : s.allow) urls << e.pattern;
  EXPECT_EQ(urls, (QStringList{"https://*", "mailto:*", "mailto:*", "tel:*", "http://*", "https://*"}));
}

TEST(ResolveScope, MissingFolderDropsItsEntryInsteadOfOpeningTheRoot) {
  PathVariables v = vars();
  v.desktop.clear();
  const AclDecision d = check_command(table(), "plugin:fs|write_file", "main", true);
  const framework::ResolvedScope s = resolve_scope(table(), "fs", d, v);
  EXPECT_EQ(s.allow.size(), 3u);
  EXPECT_FALSE(framework::scope_allows(s, "path", "/etc/passwd"));
}

TEST(PluginOf, SplitsTheKey) {
  EXPECT_EQ(plugin_of("plugin:window-state|filename"), "window-state");
  EXPECT_EQ(plugin_of("app_ready"), "");
  EXPECT_EQ(plugin_of("plugin:fs"), "");
}

}  // namespace
}  // namespace zuv::config
