/*
 * Tests how an update manifest is read and which addresses an update may come from. One full
 * manifest is checked field by field, then a table of broken ones must all be refused, with the
 * exact message checked where the signature or the address is missing. The address rules are a
 * table of their own, run with and without the loopback exception.
 */
#include "framework/plugins/update_manifest.h"

#include <gtest/gtest.h>

namespace zuv::framework::plugins {
namespace {

TEST(UpdateManifest, TakesThisPlatformsEntry) {
  // The Windows entry stands first, so taking the first entry instead of the one for linux-x86_64
  // would fail. The "v" of "v0.2.0" must be gone from the parsed version.
  const auto m = parse_update_manifest(R"({"version":"v0.2.0","notes":"Correcções","pub_date":"2026-12-01T10:00:00Z",
    "platforms":{"windows-x86_64":{"signature":"W","url":"https://x/w.msi"},
                 "linux-x86_64":{"signature":"L","url":"https://x/l"}}})");
  ASSERT_TRUE(m) << m.error().toStdString();
  EXPECT_EQ(m.value().version, "0.2.0");
  EXPECT_EQ(m.value().notes, QString::fromUtf8("Correcções"));
  EXPECT_EQ(m.value().pub_date, "2026-12-01T10:00:00Z");
  EXPECT_EQ(m.value().url, "https://x/l");
  EXPECT_EQ(m.value().signature, "L");
  // The manifest text is kept beside the parsed fields.
  EXPECT_TRUE(m.value().raw.contains("platforms"));
}

struct BadManifest {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  const char* json;
};

class UpdateManifestInvalid : public ::testing::TestWithParam<BadManifest> {};

TEST_P(UpdateManifestInvalid, IsRefused) { EXPECT_FALSE(parse_update_manifest(GetParam().json)); }

// An absent signature is told as such, never as an absent package.
TEST(UpdateManifest, SaysWhichPartOfThePlatformsEntryIsMissing) {
  // Each of the two manifests lacks exactly one part, so the message can only be about that part.
  // They are compared in full, since a looser check could let one message stand for both.
  const auto no_signature = parse_update_manifest(
      R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://x"}}})");
  ASSERT_FALSE(no_signature);
  EXPECT_EQ(no_signature.error(),
            QString::fromUtf8("manifesto de actualização sem a assinatura do pacote para linux-x86_64"));
  const auto no_url = parse_update_manifest(R"({"version":"1.0.0","platforms":{"linux-x86_64":{"signature":"s"}}})");
  ASSERT_FALSE(no_url);
  EXPECT_EQ(no_url.error(), QString::fromUtf8("manifesto de actualização sem pacote para linux-x86_64"));
}

// Apart from the first two, each row is a valid manifest with a single thing wrong, so the refusal
// has one possible cause. The HTML row is what a server's error page would look like to the
// parser.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateManifestInvalid,
    ::testing::Values(
        BadManifest{"not_json", "<html>404</html>"}, BadManifest{"array", "[]"},
        BadManifest{"no_version", R"({"platforms":{"linux-x86_64":{"signature":"s","url":"https://x"}}})"},
        BadManifest{"bad_version",
                    R"({"version":"next","platforms":{"linux-x86_64":{"signature":"s","url":"https://x"}}})"},
        BadManifest{"other_platform_only",
                    R"({"version":"1.0.0","platforms":{"windows-x86_64":{"signature":"s","url":"https://x"}}})"},
        BadManifest{"no_signature", R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://x"}}})"},
        BadManifest{"no_url", R"({"version":"1.0.0","platforms":{"linux-x86_64":{"signature":"s"}}})"}),
    [](const auto& row) { return std::string(row.param.name); });

struct UrlCase {
  const char* url;
  // Passed straight on as the second argument of update_url_allowed().
  bool loopback_allowed;
  bool ok;
};

class UpdateUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UpdateUrl, HttpsOnlyExceptTestLoopback) {
  EXPECT_EQ(update_url_allowed(QString::fromLatin1(GetParam().url), GetParam().loopback_allowed), GetParam().ok)
      << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateUrl,
                         ::testing::Values(UrlCase{"https://downloads.zuvarento.ao/desktop/latest.json", false, true},
                                           UrlCase{"http://downloads.zuvarento.ao/desktop/latest.json", false, false},
                                           UrlCase{"http://downloads.zuvarento.ao/latest.json", true, false},
                                           UrlCase{"http://127.0.0.1:8080/latest.json", false, false},
                                           UrlCase{"http://127.0.0.1:8080/latest.json", true, true},
                                           UrlCase{"http://localhost:8080/latest.json", true, false},
                                           UrlCase{"file:///tmp/latest.json", true, false},
                                           UrlCase{"ftp://x/latest.json", true, false}, UrlCase{"", true, false}));

}  // namespace
}  // namespace zuv::framework::plugins
