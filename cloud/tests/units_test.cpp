// Pure pieces: settings, page arithmetic, origins, time texts, ids and access.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/crypto.h"
#include "core/settings.h"
#include "domain/access.h"
#include "domain/paging.h"
#include "http/cors.h"

namespace zcloud {
namespace {

// Calls the option parser and the paging, origin, clock, crypto and access code directly, with no
// server started. Each test builds its own values, so none relies on another having run; the one
// that hashes passwords calls cryptoInit first. Refusals arrive as plain values: an error text, an
// empty optional or false.
TEST(Settings, DefaultsAreSafe) {
  ParsedArgs p = parseArgs({});
  EXPECT_TRUE(p.error.empty());
  EXPECT_EQ(p.settings.port, 7001);
  EXPECT_FALSE(p.settings.testMode);
  EXPECT_FALSE(p.settings.demo);
  EXPECT_TRUE(p.settings.dataDir.empty());
  EXPECT_EQ(p.settings.allowOrigins,
            (std::vector<std::string>{"zuvarento://localhost", "http://localhost:1420", "http://127.0.0.1:1420"}));
  EXPECT_EQ(p.settings.passwordCost.opsLimit, HashCost::interactive().opsLimit);
}

TEST(Settings, ReadsEveryOption) {
  // Port 0 must survive parsing as a real value, because binding to it lets the system pick a free
  // port.
  ParsedArgs p = parseArgs({"--port", "0", "--data", "/tmp/x", "--demo", "--demo-password", "abcdefgh", "--test-mode",
                            "--allow-origin", "http://a:1", "--allow-origin", "http://b:2", "--password-cost", "min",
                            "--token-ttl", "60", "--quiet"});
  // Stops here on a parse error, so the checks below never judge half-filled settings.
  ASSERT_TRUE(p.error.empty()) << p.error;
  EXPECT_EQ(p.settings.port, 0);
  EXPECT_EQ(p.settings.dataDir, "/tmp/x");
  EXPECT_TRUE(p.settings.demo);
  EXPECT_EQ(p.settings.demoPassword, "abcdefgh");
  EXPECT_TRUE(p.settings.testMode);
  // Repeated options add up, and together they replace the default origins instead of extending
  // them.
  EXPECT_EQ(p.settings.allowOrigins, (std::vector<std::string>{"http://a:1", "http://b:2"}));
  EXPECT_EQ(p.settings.passwordCost.opsLimit, HashCost::minimum().opsLimit);
  EXPECT_EQ(p.settings.idTokenTtlSeconds, 60);
  EXPECT_FALSE(p.settings.logRequests);
}

class BadArgs : public ::testing::TestWithParam<std::vector<std::string>> {};
TEST_P(BadArgs, AreRefusedWithAMessage) { EXPECT_FALSE(parseArgs(GetParam()).error.empty()); }
// Covers a missing value, a non-number, a port above 65535, a five-letter password where eight
// letters pass above, an unknown cost name, a zero lifetime and an unknown option.
INSTANTIATE_TEST_SUITE_P(Cases, BadArgs,
                         ::testing::Values(std::vector<std::string>{"--port"}, std::vector<std::string>{"--port", "x"},
                                           std::vector<std::string>{"--port", "70000"},
                                           std::vector<std::string>{"--demo-password", "curta"},
                                           std::vector<std::string>{"--password-cost", "huge"},
                                           std::vector<std::string>{"--token-ttl", "0"},
                                           std::vector<std::string>{"--unknown"}));

struct PageCase {
  const char* page;
  const char* size;
  int64_t wantPage, wantSize;
};
class PageParse : public ::testing::TestWithParam<PageCase> {};
TEST_P(PageParse, ClampsToSaneValues) {
  PageRequest r = parsePage(GetParam().page, GetParam().size);
  EXPECT_EQ(r.page, GetParam().wantPage);
  EXPECT_EQ(r.pageSize, GetParam().wantSize);
}
// Numbers out of range move to the nearest bound, while text that is not wholly a number falls
// back to the default: size "9999" gives 500, but "2x" gives 20, not 2. The page cap of
// 1'000'000'000 times the largest size, 500, still fits easily in int64_t.
INSTANTIATE_TEST_SUITE_P(Cases, PageParse,
                         ::testing::Values(PageCase{"", "", 1, 20}, PageCase{"3", "50", 3, 50},
                                           PageCase{"0", "0", 1, 1}, PageCase{"-2", "9999", 1, 500},
                                           PageCase{"abc", "2x", 1, 20},
                                           PageCase{"99999999999999", "10", 1'000'000'000, 10}));

TEST(Paging, PageCount) {
  // An empty list still has one page; otherwise the division rounds up, so 21 rows at 20 a page
  // need 2.
  EXPECT_EQ(pageCount(0, 20), 1);
  EXPECT_EQ(pageCount(20, 20), 1);
  EXPECT_EQ(pageCount(21, 20), 2);
  nlohmann::json j = pagedList(nlohmann::json::array(), PageRequest{2, 10}, 11);
  EXPECT_EQ(j["pages"], 2);
  EXPECT_EQ(j["page"], 2);
}

TEST(Origins, LoopbackPortsOnlyInTestMode) {
  // Both policies list the same origin and differ only in the flag, so any difference in the
  // answers comes from test mode.
  OriginPolicy strict{{"zuvarento://localhost"}, false};
  OriginPolicy test{{"zuvarento://localhost"}, true};
  for (const char* o : {"http://127.0.0.1:5173", "http://localhost:4000"}) {
    EXPECT_FALSE(strict.allows(o)) << o;
    EXPECT_TRUE(test.allows(o)) << o;
  }
  // Even in test mode the port must be present, all digits and not six digits long, with nothing
  // after it. The last row begins with a listed origin, which shows that listed entries match
  // whole and not by prefix.
  for (const char* o : {"http://127.0.0.1:", "http://127.0.0.1:80a", "http://127.0.0.1:123456", "http://127.0.0.1",
                        "http://localhost:80/x", "zuvarento://localhost.evil"})
    EXPECT_FALSE(test.allows(o)) << o;
  EXPECT_TRUE(strict.allows("zuvarento://localhost"));
}

TEST(Clock, IsoTextsRoundTripAndRejectOtherShapes) {
  EXPECT_EQ(isoFromMs(0), "1970-01-01T00:00:00.000Z");
  // Ends in 123 so that losing the milliseconds on the way would show.
  const int64_t ms = 1'797'000'000'123;
  EXPECT_EQ(msFromIso(isoFromMs(ms)), ms);
  EXPECT_EQ(msFromIso("2026-12-15T07:00:00Z"), msFromIso("2026-12-15T07:00:00.000Z"));
  // The fraction is read by place value: .5 means 500 ms, not 5.
  EXPECT_EQ(msFromIso("2026-12-15T07:00:00.5Z").value() % 1000, 500);
  // An offset such as +01:00 is refused, not converted, and a trailing character spoils an
  // otherwise good text.
  for (const char* bad : {"", "ontem", "2026-12-15", "2026-12-15T07:00:00+01:00", "2026-12-15T07:00:00.000Zx"})
    EXPECT_FALSE(msFromIso(bad).has_value()) << bad;
  Clock c;
  const int64_t before = c.nowMs();
  c.advanceSeconds(3600);
  // A lower bound, because real time also passes between the two readings; after the reset only
  // that real time remains.
  EXPECT_GE(c.nowMs() - before, 3'600'000);
  c.reset();
  EXPECT_LT(c.nowMs() - before, 3'600'000);
}

TEST(Crypto, IdsTokensAndPasswords) {
  ASSERT_TRUE(cryptoInit());
  const std::string id = newId("cu");
  // Two letters of prefix, a separator and 32 hex digits make 35, which is why the digit check
  // starts at index 3.
  EXPECT_EQ(id.size(), 35u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 3), std::string::npos);
  EXPECT_NE(newId("cu"), newId("cu"));
  // Equal tokens must give equal digests, so a digest can be compared or looked up directly.
  // Password hashes go through verifyPassword instead, which needs no cost argument because the
  // argon2id text carries its own parameters.
  EXPECT_EQ(tokenDigest("a"), tokenDigest("a"));
  EXPECT_NE(tokenDigest("a"), tokenDigest("b"));
  const std::string h = hashPassword("palavra-passe", HashCost::minimum());
  EXPECT_EQ(h.rfind("$argon2id$", 0), 0u);
  EXPECT_TRUE(verifyPassword(h, "palavra-passe"));
  EXPECT_FALSE(verifyPassword(h, "Palavra-passe"));
  // An empty stored hash matches no password and simply yields false.
  EXPECT_FALSE(verifyPassword("", "x"));
}

TEST(Crypto, RecordIdShape) {
  EXPECT_TRUE(isValidRecordId("cu_0123abcd"));
  EXPECT_TRUE(isValidRecordId(std::string(128, 'a')));
  // 128 characters is the longest id accepted; 129 is one too many.
  for (const std::string& bad : {std::string(), std::string(129, 'a'), std::string("a b"), std::string("a/b"),
                                 std::string("é"), std::string("x'--")})
    EXPECT_FALSE(isValidRecordId(bad)) << bad;
}

TEST(Access, OwnerHoldsEverythingMemberOnlyTheirs) {
  Access owner = ownerAccess();
  EXPECT_TRUE(owner.hasAny({"company"}));
  EXPECT_TRUE(owner.mayUseStore("st_any"));
  Access m;
  m.owner = false;
  m.perms = {"sell"};
  m.storeIds = std::vector<std::string>{"st_a"};
  // An empty requirement asks for nothing, so it passes; otherwise holding one of the listed
  // permissions is enough.
  EXPECT_TRUE(m.hasAny({}));
  EXPECT_TRUE(m.hasAny({"stock", "sell"}));
  EXPECT_FALSE(m.hasAny({"team"}));
  EXPECT_TRUE(m.mayUseStore("st_a"));
  EXPECT_FALSE(m.mayUseStore("st_b"));
  // Clearing the optional widens access from st_a to every store, so it must not be used to take
  // stores away.
  m.storeIds.reset();
  EXPECT_TRUE(m.mayUseStore("st_b")) << "null store list: every store";
}

}  // namespace
}  // namespace zcloud
