// Nothing tells which accounts exist: unknown accounts cost the same hash work as known ones,
// and sign-up for a known address answers as a new one while its owner is told by e-mail.
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

class EnumerationTest : public ServiceTest {
 protected:
  void SetUp() override {
    Settings s = testSettings();
    s.demo = true;
    start(s);
  }
  // Hashes run for one request.
  int64_t hashesFor(const std::string& path, const json& body) {
    // The counter is a running total, so one request's cost is the difference around it: 10 before
    // and 11 after gives 1. Any other hash run between the two reads would be counted too.
    const int64_t before = svc->hasher().runs();
    post(path, body);
    return svc->hasher().runs() - before;
  }
};

// Both bodies go to the same path and carry the same wrong password, so that only the account
// differs between them.
struct ProbeCase {
  const char* name;
  const char* path;
  json known;    // an existing account with a wrong password
  json unknown;  // no such account
  friend void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }
};

class UnknownAccount : public EnumerationTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(UnknownAccount, CostsTheSameHashAndAnswersAlike) {
  const ProbeCase& c = GetParam();
  const int64_t known = hashesFor(c.path, c.known);
  const int64_t unknown = hashesFor(c.path, c.unknown);
  // Pins the count itself: if neither request hashed, the equality below would still hold as 0 ==
  // 0.
  EXPECT_EQ(known, 1);
  EXPECT_EQ(unknown, known);
  // Posts both bodies again, since hashesFor drops the answers. The whole bodies are compared, so
  // a differing code or message fails as well as a differing status.
  Answer a = post(c.path, c.known), b = post(c.path, c.unknown);
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(a.body, b.body);
}

// Each pair changes one field: the address, the username or, in the last case, the company's nif
// with the username kept. The names become part of the test names, where GoogleTest takes only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnknownAccount,
    ::testing::Values(ProbeCase{"signIn",
                                "/api/auth/proxy/signin",
                                {{"email", "demo@zuvarento.ao"}, {"password", "errada-000"}},
                                {{"email", "ninguem@zuvarento.ao"}, {"password", "errada-000"}}},
                      ProbeCase{"resendVerification",
                                "/api/auth/proxy/resend-verification",
                                {{"email", "demo@zuvarento.ao"}, {"password", "errada-000"}},
                                {{"email", "ninguem@zuvarento.ao"}, {"password", "errada-000"}}},
                      ProbeCase{"staffSignIn",
                                "/api/auth/staff/signin",
                                {{"nif", "5417000000"}, {"username", "ana"}, {"password", "errada-000"}},
                                {{"nif", "5417000000"}, {"username", "rita"}, {"password", "errada-000"}}},
                      ProbeCase{"staffOfAnUnknownCompany",
                                "/api/auth/staff/signin",
                                {{"nif", "5417000000"}, {"username", "bruno"}, {"password", "errada-000"}},
                                {{"nif", "5400000000"}, {"username", "bruno"}, {"password", "errada-000"}}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(EnumerationTest, SignUpForAKnownAddressAnswersAsANewOneAndTellsTheOwner) {
  const int64_t before = svc->hasher().runs();
  Answer fresh = post("/api/auth/proxy/signup",
                      {{"name", "Nova"}, {"email", "nova@zuvarento.ao"}, {"password", "segredo-123"}});
  const int64_t freshHashes = svc->hasher().runs() - before;
  // The address is typed in mixed case on purpose: it must still be matched to the existing
  // account, and the answer must give it in lower case.
  Answer known = post("/api/auth/proxy/signup",
                      {{"name", "Outra"}, {"email", "Demo@Zuvarento.ao"}, {"password", "segredo-123"}});
  // Takes off the starting total and the first sign-up's share: with 10 before, 11 after the first
  // and 12 after the second, 12 - 10 - 1 = 1.
  const int64_t knownHashes = svc->hasher().runs() - before - freshHashes;
  EXPECT_EQ(fresh.status, 201);
  EXPECT_EQ(known.status, fresh.status);
  EXPECT_EQ(known.body, json({{"email", "demo@zuvarento.ao"}}));
  EXPECT_EQ(knownHashes, freshHashes);

  json box = get("/api/test/mailbox?email=demo@zuvarento.ao").body["messages"];
  // Exactly one message, and an assert because box[0] is read next.
  ASSERT_EQ(box.size(), 1u);
  EXPECT_EQ(box[0]["kind"], "accountExists");
  EXPECT_NE(box[0]["link"].get<std::string>().find("/recuperar-senha"), std::string::npos);
  // The account is untouched: the old password works, the one typed at sign-up does not.
  signIn("demo@zuvarento.ao", "Zuvarento2026");
  EXPECT_EQ(post("/api/auth/proxy/signin", {{"email", "demo@zuvarento.ao"}, {"password", "segredo-123"}}).status, 401);
}

}  // namespace
}  // namespace zcloud::testing
