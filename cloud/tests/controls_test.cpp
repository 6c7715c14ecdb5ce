// Test controls: injected faults, the maintenance switch, reset, mailbox and site status.
#include <chrono>

#include "service_fixture.h"

namespace zcloud::testing {
namespace {

// Every test gets a new fixture: the base is set up, then an owner is made, whose idToken goes
// with the calls that need a session. The tests arm a control through an /api/test/ route, which
// they call without a token, and then watch its effect through ordinary requests.
class ControlsTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    owner = makeOwner("dono@faltas.ao");
  }
  Owner owner;
};

struct StatusFaultCase {
  const char* name;
  int status;
  // GoogleTest finds PrintTo by argument-dependent lookup and shows the case name in its messages
  // instead of the raw bytes of the struct.
  friend void PrintTo(const StatusFaultCase& c, std::ostream* os) { *os << c.name; }
};

class StatusFault : public ControlsTest, public ::testing::WithParamInterface<StatusFaultCase> {};

TEST_P(StatusFault, AnswersTheStatusWithTheErrorBodyAndWritesNothing) {
  // An ASSERT, because the checks below mean nothing unless the fault is armed. Arming does not
  // spend it: /api/test/faults does not start with the prefix /api/test/things.
  ASSERT_EQ(post("/api/test/faults",
                 {{"pathPrefix", "/api/test/things"}, {"kind", "status"}, {"status", GetParam().status}, {"count", 1}})
                .status,
            200);
  Answer a = post("/api/test/things", {{"name", "x"}}, bearer(owner.idToken));
  EXPECT_EQ(a.status, GetParam().status);
  EXPECT_EQ(a.body["success"], false);
  EXPECT_TRUE(a.body["code"].is_string());
  EXPECT_TRUE(a.body["error"].is_string());
  // The fault named no method, so this read would meet it too if any count were left. A total of 0
  // shows that the faulted POST stored nothing, whereas a dropped one is stored before the
  // connection closes.
  Answer list = get("/api/test/things", bearer(owner.idToken));
  EXPECT_EQ(list.status, 200) << "count 1: the next request passes";
  EXPECT_EQ(list.body["total"], 0);
}

// The last argument turns each case into a test name suffix such as serverError. GoogleTest wants
// these unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, StatusFault,
                         ::testing::Values(StatusFaultCase{"serverError", 500}, StatusFaultCase{"badGateway", 502},
                                           StatusFaultCase{"unavailable", 503}, StatusFaultCase{"timeout", 408},
                                           StatusFaultCase{"tooMany", 429}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ControlsTest, DropCommitsTheWriteThenClosesWithoutAnAnswer) {
  ASSERT_EQ(post("/api/test/faults", {{"pathPrefix", "/api/test/things"}, {"kind", "drop"}, {"count", 1}}).status, 200);
  // The id and the Idempotency-Key are fixed so that the retry below can repeat exactly this
  // request.
  Answer lost = post("/api/test/things", {{"id", "th_perdido"}, {"name", "x"}},
                     bearer(owner.idToken, {{"Idempotency-Key", "k-drop"}}));
  EXPECT_EQ(lost.status, 0) << "no answer at all";
  Answer list = get("/api/test/things", bearer(owner.idToken));
  EXPECT_EQ(list.body["total"], 1) << "the write was committed";
  // Same key and same body as the lost call, so the 201 comes from the answer kept under the key.
  Answer retry = post("/api/test/things", {{"id", "th_perdido"}, {"name", "x"}},
                      bearer(owner.idToken, {{"Idempotency-Key", "k-drop"}}));
  EXPECT_EQ(retry.status, 201) << "the replay gets the answer that was lost";
  EXPECT_EQ(retry.body["item"]["id"], "th_perdido");
}

TEST_F(ControlsTest, AFaultOfOneMethodLeavesTheOthersAndIsListedUntilSpent) {
  ASSERT_EQ(
      post("/api/test/faults", {{"pathPrefix", "/api/test/things"}, {"method", "POST"}, {"kind", "drop"}, {"count", 1}})
          .status,
      200);
  // This read neither meets the fault nor uses it up: the list below still shows count 1.
  EXPECT_EQ(get("/api/test/things", bearer(owner.idToken)).status, 200) << "a read of the path passes";
  // The whole array is compared, so an entry may hold only the fields it was armed with; an added
  // default such as a delayMs would fail here.
  EXPECT_EQ(get("/api/test/faults").body["faults"],
            json::parse(R"([{"pathPrefix":"/api/test/things","method":"POST","kind":"drop","count":1}])"));
  EXPECT_EQ(post("/api/test/things", {{"name", "x"}}, bearer(owner.idToken)).status, 0) << "the write meets it";
  EXPECT_EQ(get("/api/test/faults").body["faults"], json::array()) << "spent";
  EXPECT_EQ(get("/api/test/things", bearer(owner.idToken)).body["total"], 1);
}

TEST_F(ControlsTest, DelayHoldsTheAnswerAndFaultsAreCleared) {
  ASSERT_EQ(post("/api/test/faults", {{"pathPrefix", "/api/health"}, {"kind", "delay"}, {"delayMs", 300}}).status, 200);
  // The steady clock never jumps, and only the lower bound is checked, so a slow machine cannot
  // fail the test.
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(get("/api/health").status, 200);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
  // The delay has no count and would stay armed on the same prefix, so it is cleared before the
  // status fault is tried.
  ASSERT_EQ(call("DELETE", "/api/test/faults").status, 200);
  ASSERT_EQ(post("/api/test/faults", {{"pathPrefix", "/api/health"}, {"kind", "status"}, {"status", 503}}).status, 200);
  EXPECT_EQ(get("/api/health").status, 503);
  EXPECT_EQ(get("/api/health").status, 503) << "without count it stays until cleared";
  call("DELETE", "/api/test/faults");
  EXPECT_EQ(get("/api/health").status, 200);
}

struct BadFaultCase {
  const char* name;
  const char* body;
  friend void PrintTo(const BadFaultCase& c, std::ostream* os) { *os << c.name; }
};

class BadFault : public ControlsTest, public ::testing::WithParamInterface<BadFaultCase> {};

// Each body breaks one rule and is otherwise valid, so the 400 can be put down to that rule. The
// method is case-sensitive: "post" is refused here, while "POST" is accepted above.
TEST_P(BadFault, IsRefused) { EXPECT_EQ(post("/api/test/faults", json::parse(GetParam().body)).status, 400); }

INSTANTIATE_TEST_SUITE_P(
    Cases, BadFault,
    ::testing::Values(BadFaultCase{"noPrefix", R"({"kind":"drop"})"},
                      BadFaultCase{"prefixOutsideApi", R"({"pathPrefix":"/","kind":"drop"})"},
                      BadFaultCase{"unknownKind", R"({"pathPrefix":"/api/","kind":"explode"})"},
                      BadFaultCase{"successStatus", R"({"pathPrefix":"/api/","kind":"status","status":200})"},
                      BadFaultCase{"zeroCount", R"({"pathPrefix":"/api/","kind":"drop","count":0})"},
                      BadFaultCase{"unknownMethod", R"({"pathPrefix":"/api/","method":"post","kind":"drop"})"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ControlsTest, MaintenanceSwitchShowsInTheSiteStatus) {
  Answer off = get("/api/public/site");
  EXPECT_EQ(off.body, json({{"maintenance", false}, {"message", ""}}));
  ASSERT_EQ(post("/api/test/site", {{"maintenance", true}, {"message", "Voltamos às 10h."}}).status, 200);
  EXPECT_EQ(get("/api/public/site").body, json({{"maintenance", true}, {"message", "Voltamos às 10h."}}));
  // The switch takes a JSON boolean only; a text is refused rather than read as true.
  EXPECT_EQ(post("/api/test/site", {{"maintenance", "sim"}}).status, 400);
}

// One piece of each kind of state is left behind first (a record, the site switch, a fault, a
// moved clock), then a single reset has to undo them all.
TEST_F(ControlsTest, ResetEmptiesEverythingAndRestoresTheClock) {
  post("/api/test/things", {{"name", "x"}}, bearer(owner.idToken));
  post("/api/test/site", {{"maintenance", true}});
  post("/api/test/faults", {{"pathPrefix", "/api/tenant"}, {"kind", "status"}, {"status", 500}});
  // 100000 seconds is almost 28 hours, far beyond the 60 seconds allowed at the end, so a clock
  // left advanced cannot pass.
  post("/api/test/clock", {{"advanceSeconds", 100000}});
  ASSERT_EQ(post("/api/test/reset", json::object()).status, 200);
  EXPECT_EQ(get("/api/auth/me", bearer(owner.idToken)).status, 401);
  EXPECT_EQ(post("/api/auth/proxy/signin", {{"email", "dono@faltas.ao"}, {"password", "segredo-123"}}).status, 401);
  EXPECT_EQ(get("/api/public/site").body["maintenance"], false);
  EXPECT_EQ(get("/api/tenant").status, 401) << "the fault went too (401, not 500)";
  auto now = msFromIso(get("/api/health").body["time"]);
  // msFromIso gives an empty result for a time it cannot read, so this must hold before the value
  // is dereferenced below.
  ASSERT_TRUE(now);
  EXPECT_LT(std::abs(*now - Clock().nowMs()), 60'000);
}

TEST_F(ControlsTest, ResetWithDemoSeedsTheDemoAccountAgain) {
  Settings s = testSettings();
  s.demo = true;
  s.demoPassword = "outra-senha-demo";
  // The service is started again with the changed settings, so the reset that follows seeds from
  // them.
  start(s);
  ASSERT_EQ(post("/api/test/reset", json::object()).status, 200);
  json t = signIn(s.demoEmail, "outra-senha-demo");
  ASSERT_TRUE(t.contains("idToken"));
  Answer stores = get("/api/team/stores", bearer(t["idToken"]));
  ASSERT_EQ(stores.status, 200);
  ASSERT_EQ(stores.body["stores"].size(), 1u);
  EXPECT_EQ(stores.body["stores"][0]["main"], true);
  EXPECT_EQ(post("/api/auth/proxy/signin", {{"email", s.demoEmail}, {"password", "Zuvarento2026"}}).status, 401)
      << "the demo password is the setting, not a built-in one";
}

TEST_F(ControlsTest, MailboxAnswersMessagesOfTheAddress) {
  // Messages are put straight into the mailbox, with no sign-up needed. The address has capitals
  // here and none in the query (%40 is the encoded @), so the match must ignore case; the second
  // message shows that other addresses are left out.
  svc->mailbox().send({"Ana@Example.ao", "verifyEmail", "123456", "http://x/auth/a?mode=verifyEmail", "t"});
  svc->mailbox().send({"outro@example.ao", "resetPassword", "9", "l", "t"});
  Answer a = get("/api/test/mailbox?email=ana%40example.ao");
  ASSERT_EQ(a.status, 200);
  ASSERT_EQ(a.body["messages"].size(), 1u);
  EXPECT_EQ(a.body["messages"][0]["code"], "123456");
  for (const char* k : {"to", "kind", "code", "link", "at"}) EXPECT_TRUE(a.body["messages"][0].contains(k)) << k;
  // An address without messages gets an empty array, not a missing field or null.
  EXPECT_EQ(get("/api/test/mailbox?email=ninguem%40example.ao").body["messages"], json::array());
}

TEST_F(ControlsTest, HealthAnswersWithoutSession) {
  Answer a = get("/api/health");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body["ok"], true);
}

}  // namespace
}  // namespace zcloud::testing
