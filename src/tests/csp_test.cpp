#include "config/csp.h"

#include <gtest/gtest.h>

namespace zuv::config {
namespace {

NonceSource counter(quint64 start) {
  return [n = start]() mutable { return n++; };
}

const QStringList kHashes = {"'sha256-AAA='", "'sha256-BBB='"};

TEST(ProductionPolicy, KeepsPagesToTheirOwnSources) {
  const CspPolicy p = production_csp();
  EXPECT_EQ(*p.find("object-src"), QStringList{"'none'"});
  EXPECT_EQ(*p.find("default-src"), QStringList{"'self'"});
  EXPECT_TRUE(p.find("connect-src")->contains("http://127.0.0.1:7001"));
  EXPECT_TRUE(p.find("img-src")->contains("https:"));
  EXPECT_FALSE(p.find("script-src")->contains("'unsafe-inline'"));
  EXPECT_FALSE(p.find("script-src")->contains("'unsafe-eval'"));
  for (const auto& [name, sources] : p.directives) {
    for (const QString& s : sources) {
      const bool keyword = s.startsWith('\'') || s.endsWith(':');
      const bool local = s.startsWith("http://127.0.0.1:") || s == "http://ipc.localhost";
      if (!keyword && !local) {
        EXPECT_TRUE(s.startsWith("https://")) << qPrintable(name + ": " + s);
      }
      if (!keyword) {
        EXPECT_EQ(s.indexOf('/', 8), -1) << "no path: " << qPrintable(s);
      }
    }
  }
}

TEST(DevelopmentPolicy, AddsOnlyTheEmulatorAndDevServer) {
  const CspPolicy dev = development_csp();
  EXPECT_TRUE(dev.find("connect-src")->contains("ws://localhost:1420"));
  EXPECT_TRUE(dev.find("frame-src")->contains("http://localhost:9099"));
  EXPECT_FALSE(production_csp().find("connect-src")->contains("http://localhost:9099"));
  EXPECT_EQ(*dev.find("script-src"), *production_csp().find("script-src"));
}

TEST(CompletePage, AddsScriptHashesAfterSelf) {
  const CompletedPage page = complete_page(production_csp(), "<html><head></head></html>", kHashes, {}, counter(1));
  const CspPolicy base = production_csp();
  QStringList expected = *base.find("script-src");
  expected << kHashes;
  EXPECT_TRUE(page.policy.contains("script-src " + expected.join(' ') + ";")) << qPrintable(page.policy);
  EXPECT_EQ(page.policy.count("'self'"), base.to_string().count("'self'")) << "'self' is not added twice";
  EXPECT_TRUE(page.policy.contains("style-src 'self' 'unsafe-inline'"));
}

TEST(CompletePage, EveryPlaceholderGetsItsOwnNonce) {
  const QByteArray html =
      "<head><style nonce=\"__ZUV_STYLE_NONCE__\"></style><script nonce=\"__ZUV_SCRIPT_NONCE__\"></script>"
      "<script nonce=\"__ZUV_SCRIPT_NONCE__\"></script></head>";
  const CompletedPage page = complete_page(production_csp(), html, {}, {}, counter(41));
  EXPECT_FALSE(page.html.contains("__ZUV_"));
  EXPECT_TRUE(page.html.contains("<script nonce=\"41\">"));
  EXPECT_TRUE(page.html.contains("<script nonce=\"42\">"));
  EXPECT_TRUE(page.html.contains("<style nonce=\"43\">"));
  EXPECT_TRUE(page.policy.contains("'nonce-41' 'nonce-42'"));
  EXPECT_TRUE(page.policy.contains("style-src 'self' 'unsafe-inline' 'nonce-43'"));
}

TEST(CompletePage, TwoLoadsCarryDifferentNonces) {
  const QByteArray html = "<head><style nonce=\"__ZUV_STYLE_NONCE__\"></style></head>";
  NonceSource nonce = counter(7);
  const CompletedPage first = complete_page(production_csp(), html, {}, {}, nonce);
  const CompletedPage second = complete_page(production_csp(), html, {}, {}, nonce);
  EXPECT_NE(first.policy, second.policy);
  EXPECT_NE(first.html, second.html);
}

TEST(CompletePage, NoNonceNoHashLeavesTheDirectiveAlone) {
  CspPolicy p;
  p.directives = {{"default-src", {"'self'"}}};
  const CompletedPage page = complete_page(p, "<head></head>", {}, {}, counter(1));
  EXPECT_EQ(page.policy, "default-src 'self'");
}

TEST(CompletePage, MissingDirectiveIsCreatedWithSelf) {
  CspPolicy p;
  p.directives = {{"default-src", {"'none'"}}};
  const CompletedPage page = complete_page(p, "<head></head>", {"'sha256-X='"}, {}, counter(1));
  EXPECT_EQ(page.policy, "default-src 'none'; script-src 'self' 'sha256-X='");
}

struct MetaCase {
  const char* name;
  const char* html;
  const char* expected_start;
};

class InsertMetaTest : public ::testing::TestWithParam<MetaCase> {};

TEST_P(InsertMetaTest, PolicyIsTheFirstElementOfHead) {
  const QByteArray out = insert_policy_meta(GetParam().html, "default-src 'self'");
  EXPECT_TRUE(out.startsWith(GetParam().expected_start)) << out.constData();
}

INSTANTIATE_TEST_SUITE_P(
    Pages, InsertMetaTest,
    ::testing::Values(MetaCase{"plain_head", "<!doctype html><html><head><title>x</title></head></html>",
                               "<!doctype html><html><head><meta http-equiv=\"Content-Security-Policy\" "
                               "content=\"default-src 'self'\"><title>"},
                      MetaCase{"head_with_attribute", "<HEAD lang=\"pt\"><meta charset=\"UTF-8\">",
                               "<HEAD lang=\"pt\"><meta http-equiv=\"Content-Security-Policy\""},
                      MetaCase{"header_is_not_head", "<html><body><header>x</header></body></html>",
                               "<html><head><meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                               "'self'\"></head><body><header>"},
                      MetaCase{"no_html_tag", "<p>x</p>", "<head><meta http-equiv=\"Content-Security-Policy\""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(InsertMeta, EscapesTheAttribute) {
  const QByteArray out = insert_policy_meta("<head>", "a \"b\" & <c>");
  EXPECT_TRUE(out.contains("content=\"a &quot;b&quot; &amp; &lt;c>\"")) << out.constData();
}

TEST(CompletePage, KeepsNonAsciiText) {
  const CompletedPage page = complete_page(production_csp(), "<head></head><p>Balcão – ç</p>", {}, {}, counter(1));
  EXPECT_TRUE(page.html.contains("<p>Balcão – ç</p>"));
}

}  // namespace
}  // namespace zuv::config
