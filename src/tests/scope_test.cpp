#include "config/scope_patterns.h"
#include "framework/scope.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zuv::framework {
namespace {

struct GlobCase {
  const char* name;
  const char* pattern;
  const char* text;
  bool path_mode;
  bool matches;
};

class GlobTest : public ::testing::TestWithParam<GlobCase> {};

TEST_P(GlobTest, Matches) {
  const GlobCase& c = GetParam();
  EXPECT_EQ(config::glob_match(QString::fromUtf8(c.pattern), QString::fromUtf8(c.text), c.path_mode), c.matches);
}

INSTANTIATE_TEST_SUITE_P(Patterns, GlobTest,
                         ::testing::Values(
                             // url: '*' crosses '/' and any character
                             GlobCase{"url_any_path", "https://*", "https://a.example/x/y?z=1#f", false, true},
                             GlobCase{"url_empty_rest", "https://*", "https://", false, true},
                             GlobCase{"url_other_scheme", "https://*", "http://a.example", false, false},
                             GlobCase{"url_prefix_only", "https://*", "xhttps://a", false, false},
                             GlobCase{"url_mailto", "mailto:*", "mailto:ana@example.ao", false, true},
                             GlobCase{"url_case_sensitive", "https://*", "HTTPS://a", false, false},
                             // path: '*' stays in one folder, '**' crosses folders
                             GlobCase{"deep_below", "/c/app/**", "/c/app/pdf/a/b.pdf", true, true},
                             GlobCase{"one_below", "/c/app/**", "/c/app/x.pdf", true, true},
                             GlobCase{"folder_itself", "/c/app/**", "/c/app", true, false},
                             GlobCase{"sibling_prefix", "/c/app/**", "/c/application/x", true, false},
                             GlobCase{"star_one_level", "/c/*.pdf", "/c/x.pdf", true, true},
                             GlobCase{"star_not_deeper", "/c/*.pdf", "/c/d/x.pdf", true, false},
                             GlobCase{"star_after_double", "/c/**/*.pdf", "/c/a/b/x.pdf", true, true},
                             GlobCase{"star_after_double_wrong_ext", "/c/**/*.pdf", "/c/a/b/x.txt", true, false},
                             GlobCase{"literal", "/c/file.txt", "/c/file.txt", true, true},
                             GlobCase{"literal_longer", "/c/file.txt", "/c/file.txt.bak", true, false},
                             GlobCase{"question_mark_literal", "/c/a?", "/c/ab", true, false}),
                         [](const auto& row) { return std::string(row.param.name); });

ResolvedScope scope_of(std::vector<ScopeEntry> allow, std::vector<ScopeEntry> deny = {}) {
  return {std::move(allow), std::move(deny)};
}

TEST(ScopeAllows, PathMustBeNormalisedAndAbsolute) {
  const ResolvedScope s = scope_of({{"path", "/home/ana/Downloads/**"}});
  EXPECT_TRUE(scope_allows(s, "path", "/home/ana/Downloads/f.csv"));
  // Unnormalised values never pass, even when they would match textually.
  EXPECT_FALSE(scope_allows(s, "path", "/home/ana/Downloads/../.bashrc"));
  EXPECT_FALSE(scope_allows(s, "path", "/home/ana/Downloads/./f.csv"));
  EXPECT_FALSE(scope_allows(s, "path", "/home/ana/Downloads//f.csv"));
  EXPECT_FALSE(scope_allows(s, "path", "Downloads/f.csv"));
}

TEST(ScopeAllows, KeysAreSeparateAndDenyWins) {
  const ResolvedScope s = scope_of({{"url", "https://*"}, {"path", "/d/**"}}, {{"url", "https://evil.example/*"}});
  EXPECT_TRUE(scope_allows(s, "url", "https://ok.example/a"));
  EXPECT_FALSE(scope_allows(s, "url", "https://evil.example/a"));
  EXPECT_FALSE(scope_allows(s, "path", "https://ok.example/a"));
  EXPECT_FALSE(scope_allows(s, "url", "/d/x"));
  EXPECT_FALSE(scope_allows(ResolvedScope{}, "url", "https://ok.example"));
}

TEST(NormalizeScopePath, ResolvesDotsAndLinks) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString root = QDir(tmp.path()).canonicalPath();
  ASSERT_TRUE(QDir(root).mkpath("cache/pdf"));
  ASSERT_TRUE(QDir(root).mkpath("outside"));
  ASSERT_TRUE(QFile::link(root + "/outside", root + "/cache/escape"));

  EXPECT_EQ(normalize_scope_path(root + "/cache/pdf/../pdf/a.pdf"), root + "/cache/pdf/a.pdf");
  // A link inside the cache that points out of it resolves to where it really leads.
  EXPECT_EQ(normalize_scope_path(root + "/cache/escape/new/f.txt"), root + "/outside/new/f.txt");
  EXPECT_EQ(normalize_scope_path(root + "/cache/not/yet/there.txt"), root + "/cache/not/yet/there.txt");
  EXPECT_EQ(normalize_scope_path("relative/path"), QString());

  const ResolvedScope s = scope_of({{"path", root + "/cache/**"}});
  EXPECT_FALSE(scope_allows(s, "path", normalize_scope_path(root + "/cache/escape/f.txt")));
  EXPECT_FALSE(scope_allows(s, "path", normalize_scope_path(root + "/cache/../outside/f.txt")));
  EXPECT_TRUE(scope_allows(s, "path", normalize_scope_path(root + "/cache/pdf/f.pdf")));
}

// A user folder that would put home, "/" or the program's own folders in a file scope.
TEST(UsableScopeFolder, DropsFoldersThatCoverHomeOrTheProgramsFolders) {
  const QString home = "/home/ana";
  const QStringList own = {"/home/ana/.cache/com.zuvarento.desktop", "/home/ana/.config/com.zuvarento.desktop"};
  const struct {
    const char* folder;
    bool usable;
  } cases[] = {
      {"/home/ana/Downloads", true},
      {"/home/ana/Desktop", true},
      {"/srv/partilha/Documentos", true},
      {"/home/ana/Downloadsx", true},  // a name that starts like another is not inside it
      {"/home/ana", false},            // xdg-user-dirs' "$HOME/" for a missing Desktop
      {"/home", false},
      {"/", false},
      {"", false},
      {"/home/ana/.cache", false},
      {"/home/ana/.config", false},
      {"/home/ana/.config/com.zuvarento.desktop", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(usable_scope_folder(QString::fromUtf8(c.folder), home, own), c.usable) << c.folder;
  }
  EXPECT_TRUE(usable_scope_folder("/home/ana/.cache/com.zuvarento.desktop/pdf", home, own));
  EXPECT_TRUE(usable_scope_folder("/home/ana/.cache/com.zuvarento.desktopx", home, own));
}

}  // namespace
}  // namespace zuv::framework
