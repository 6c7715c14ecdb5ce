/*
 * Checks how a request path becomes an embedded file and how that file is then served, using a
 * fixture table whose source files also lie in a folder on disk. The lookup tests go from path to
 * key, the table tests compare stored bytes and script hashes with that folder, and the serving
 * tests follow a path through to type, body and policy. Failures are provoked on altered copies,
 * so the shared fixture stays as it is for the other tests. Serving takes its nonces from a
 * counter, which makes the expected markup exact.
 */
#include "framework/asset_lookup.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <vector>

namespace zuv::tests {
const framework::EmbeddedAssets& fixture_assets();
}

namespace zuv::framework {
namespace {

const EmbeddedAssets& fixture() { return tests::fixture_assets(); }

// Keys begin with a slash, so joining folder and key gives the path directly. A file that does not
// open records a failure without ending the test, and the result is then empty.
QByteArray source_file(const QString& key) {
  QFile f(QStringLiteral(ZUV_FIXTURE_DIST) + key);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(key);
  return f.readAll();
}

config::NonceSource counter() {
  // The count lives inside the closure, hence `mutable`. Each new source starts again at 100, so a
  // test that wants 100 and then 101 has to keep one source and pass it twice.
  return [n = quint64(100)]() mutable { return n++; };
}

// The name becomes part of the test's name, where GoogleTest takes letters, digits and underscores
// and wants no duplicates.
struct LookupCase {
  const char* name;
  const char* path;
  const char* key;
};

class LookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(LookupTest, FindsTheKey) {
  const AssetFile* f = lookup_asset(fixture(), GetParam().path);
  // Has to stop the test here: the next line reads through the pointer.
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->key, GetParam().key);
}

// The rows walk the fallbacks. "/splash" gains ".html", "/nested" gains "/index.html", and a path
// that fits no file, even a missing script, ends at the main page instead of null. Escapes are
// decoded first, so "%61" becomes "a", while "%zz" is no escape and stays as text.
INSTANTIATE_TEST_SUITE_P(Paths, LookupTest,
                         ::testing::Values(LookupCase{"root", "/", "/index.html"},
                                           LookupCase{"empty", "", "/index.html"},
                                           LookupCase{"exact", "/robots.txt", "/robots.txt"},
                                           LookupCase{"html_suffix", "/splash", "/splash.html"},
                                           LookupCase{"trailing_slash_file", "/splash.html/", "/splash.html"},
                                           LookupCase{"folder_index", "/nested", "/nested/index.html"},
                                           LookupCase{"folder_index_slash", "/nested/", "/nested/index.html"},
                                           LookupCase{"router_route", "/app/documentos", "/index.html"},
                                           LookupCase{"missing_script", "/assets/nothing-12345678.js", "/index.html"},
                                           LookupCase{"percent_encoded", "/spl%61sh.html", "/splash.html"},
                                           LookupCase{"encoded_slash", "/nested%2Findex.html", "/nested/index.html"},
                                           LookupCase{"invalid_escape_kept", "/%zz", "/index.html"},
                                           LookupCase{"case_matters", "/SPLASH.html", "/index.html"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(AssetCandidates, TriesThePathThenHtmlThenIndexThenMainPage) {
  // The trailing slash goes first, so no candidate reads "/a/b/.html".
  EXPECT_EQ(asset_candidates("/a/b/"),
            (std::vector<std::string>{"/a/b", "/a/b.html", "/a/b/index.html", "/index.html"}));
  // The root is not run through the suffixes: the main page is its sole candidate, listed once.
  EXPECT_EQ(asset_candidates("/"), (std::vector<std::string>{"/index.html"}));
  // Invalid UTF-8 after decoding is replaced, never refused.
  EXPECT_EQ(asset_candidates("/%FF").front(), "/\xEF\xBF\xBD");
}

TEST(EmbeddedTable, ATableWithoutTheMainPageCannotStartTheProgram) {
  EXPECT_TRUE(asset_table_error(EmbeddedAssets{}).contains("index.html"));
  // Empty text stands for a usable table.
  EXPECT_EQ(asset_table_error(fixture()), QString());
}

// Works in both directions: the loop finds each file on disk in the table, and the count
// afterwards rules out entries without a source file.
TEST(EmbeddedTable, HoldsEveryFileOfTheFolderAndItsBytes) {
  const QString root = QStringLiteral(ZUV_FIXTURE_DIST);
  // Without the Hidden flag the iterator skips dot files, and the count would differ from a table
  // that holds them.
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  std::size_t count = 0;
  while (it.hasNext()) {
    // The relative path has no leading slash but the keys do, so it is put back before the search.
    const QString key = "/" + QDir(root).relativeFilePath(it.next());
    const AssetFile* f = fixture().find(key.toStdString());
    ASSERT_NE(f, nullptr) << qPrintable(key);
    const auto bytes = decompress_asset(*f);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, source_file(key)) << qPrintable(key);
    ++count;
  }
  EXPECT_EQ(fixture().files.size(), count);
  EXPECT_EQ(fixture().find("/no-such-file"), nullptr);
}

TEST(EmbeddedTable, EveryScriptMatchesOneGlobalHash) {
  std::size_t scripts = 0;
  for (const AssetFile& f : fixture().files) {
    const bool script = f.key.ends_with(".js");
    // Comparing two truth values catches both faults: a script without a hash and another kind of
    // file that carries one.
    EXPECT_EQ(script, !f.script_hash.empty()) << f.key;
    if (!script) continue;
    ++scripts;
    // The digest is taken over the decompressed text, since that is what a browser hashes when it
    // checks a script against the policy.
    const QByteArray digest = QCryptographicHash::hash(*decompress_asset(f), QCryptographicHash::Sha256);
    // The single quotes belong to the policy's syntax for a hash source, so they are part of the
    // stored text.
    const std::string source = "'sha256-" + digest.toBase64().toStdString() + "'";
    EXPECT_NE(std::find(fixture().global_script_hashes.begin(), fixture().global_script_hashes.end(), source),
              fixture().global_script_hashes.end())
        << f.key;
  }
  // Keeps the loop from passing on a table where it found no scripts.
  EXPECT_EQ(scripts, 2u);
  // Together with the searches above, equal sizes leave no room for a hash that matches no script.
  EXPECT_EQ(fixture().global_script_hashes.size(), scripts);
}

struct MimeCase {
  const char* key;
  const char* mime;
};

class MimeTest : public ::testing::TestWithParam<MimeCase> {};

// The key doubles as the request path, since an exact path finds its own file.
TEST_P(MimeTest, ServesTheFilesType) {
  const Outcome<ServedAsset> r = serve_asset(fixture(), config::production_csp(), GetParam().key, counter());
  ASSERT_TRUE(r) << qPrintable(r.error());
  EXPECT_EQ(r.value().mime, GetParam().mime);
}

// Without a name function these tests are numbered from 0 in the order of the rows.
INSTANTIATE_TEST_SUITE_P(Types, MimeTest,
                         ::testing::Values(MimeCase{"/index.html", "text/html"},
                                           MimeCase{"/assets/app-Cx7d2KpQ.js", "text/javascript"},
                                           MimeCase{"/img/dot.png", "image/png"},
                                           MimeCase{"/robots.txt", "text/plain"}));

TEST(ServeAsset, HtmlPagesCarryTheCompletedPolicy) {
  // This route names no file, so the main page answers it and the HTML handling applies.
  const Outcome<ServedAsset> r = serve_asset(fixture(), config::production_csp(), "/app/vendas", counter());
  ASSERT_TRUE(r);
  for (std::string_view h : fixture().global_script_hashes) {
    // The size is passed along because a string_view need not end in a null character.
    EXPECT_TRUE(r.value().policy.contains(QString::fromUtf8(h.data(), qsizetype(h.size()))));
  }
  // The tag has to come first in the head: a policy set by a meta element does not cover content
  // that precedes it.
  EXPECT_TRUE(r.value().body.contains("<head><meta http-equiv=\"Content-Security-Policy\""));
  EXPECT_FALSE(r.value().policy.contains("'nonce-")) << "index.html has no placeholder";
}

TEST(ServeAsset, SplashGetsAFreshStyleNonceEachLoad) {
  // One source serves both loads, so the first page gets 100 and the second 101.
  config::NonceSource nonce = counter();
  const Outcome<ServedAsset> a = serve_asset(fixture(), config::production_csp(), "/splash", nonce);
  const Outcome<ServedAsset> b = serve_asset(fixture(), config::production_csp(), "/splash", nonce);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a.value().body.contains("<style nonce=\"100\">"));
  EXPECT_TRUE(a.value().policy.contains("'nonce-100'"));
  EXPECT_TRUE(b.value().body.contains("<style nonce=\"101\">"));
  // The second policy must not still carry the first load's nonce.
  EXPECT_FALSE(b.value().policy.contains("'nonce-100'"));
}

TEST(ServeAsset, NonHtmlIsServedAsStored) {
  const Outcome<ServedAsset> r = serve_asset(fixture(), config::production_csp(), "/assets/app-Cx7d2KpQ.js", counter());
  ASSERT_TRUE(r);
  EXPECT_EQ(r.value().body, source_file("/assets/app-Cx7d2KpQ.js"));
  EXPECT_TRUE(r.value().policy.isEmpty());
}

// A table copied from the fixture with one file changed, as if it were altered after the build.
struct AlteredTable {
  std::vector<AssetFile> files;
  EmbeddedAssets assets;
  explicit AlteredTable(std::function<void(AssetFile&)> change)
      : files(fixture().files.begin(), fixture().files.end()) {
    // The changes run before the table is put together, so `assets` is built from the altered
    // records. The slots, hashes and pages are taken over from the fixture unchanged.
    for (AssetFile& f : files) change(f);
    assets = {files, fixture().key_slots, fixture().global_script_hashes, fixture().pages};
  }
};

TEST(ServeAsset, RefusesAScriptThatNoLongerMatchesItsHash) {
  const AssetFile* app = fixture().find("/assets/app-Cx7d2KpQ.js");
  const AssetFile* guard = fixture().find("/assets/guard-Bq3x9LmA.js");
  // The app script's key now holds the other script's bytes.
  AlteredTable altered([&](AssetFile& f) {
    // Data and both sizes move together, so the stream still unpacks and the failure comes from
    // the hash comparison, not from decompression.
    if (f.key == app->key) {
      f.data = guard->data;
      f.size = guard->size;
      f.raw_size = guard->raw_size;
    }
  });
  const Outcome<ServedAsset> r = serve_asset(altered.assets, config::production_csp(), "/assets/app-Cx7d2KpQ.js",
                                             counter());
  EXPECT_FALSE(r);
  EXPECT_TRUE(r.error().contains("hash")) << qPrintable(r.error());
  // The refusal concerns one file: the other script still has its own bytes and is served from the
  // same altered table.
  EXPECT_TRUE(serve_asset(altered.assets, config::production_csp(), "/assets/guard-Bq3x9LmA.js", counter()));
}

TEST(ServeAsset, DamagedStreamIsAnError) {
  AlteredTable altered([](AssetFile& f) {
    // Half the stored length cuts the stream short while the raw size still promises the full
    // text.
    if (f.key == "/robots.txt") f.size = f.size / 2;
  });
  const Outcome<ServedAsset> r = serve_asset(altered.assets, config::production_csp(), "/robots.txt", counter());
  EXPECT_FALSE(r);
}

TEST(ServeAsset, NoMainPageMeansAssetNotFound) {
  const EmbeddedAssets empty{};
  const Outcome<ServedAsset> r = serve_asset(empty, config::production_csp(), "/app/x", counter());
  EXPECT_FALSE(r);
  // The message names the path that was asked for, not the main page tried as the last candidate.
  EXPECT_EQ(r.error(), "asset not found: /app/x");
}

}  // namespace
}  // namespace zuv::framework
