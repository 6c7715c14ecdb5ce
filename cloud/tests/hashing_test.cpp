// Password and PIN hashing: outside every transaction, through a bounded gate that answers 503
// when it stays full, and passwords bounded in characters, not bytes.
#include <chrono>
#include <functional>

#include "service_fixture.h"

namespace zcloud::testing {
namespace {

// Public members: the call-site table below builds its requests from them.
class HashingTest : public ServiceTest {
 public:
  // Order matters here: the sign-in must come first because its token authorises the later
  // requests, and the store id must be known before the posto is created. The password sign-in
  // also needs the gate, so it has to finish before a test takes the only slot.
  void SetUp() override {
    Settings s = testSettings();
    s.demo = true;
    s.hashSlots = 1;
    // The virtual call picks up a subclass's value because SetUp runs after construction; made
    // from a constructor, it would get the base value.
    s.hashWaitMs = waitMs();
    start(s);
    owner = signIn(s.demoEmail, s.demoPassword)["idToken"];
    {
      // The enclosing block destroys the statement before the next request goes out, so it is not
      // alive while the server works on the same database.
      Stmt q(svc->db(), "SELECT id FROM members WHERE username = 'ana'");
      ASSERT_TRUE(q.step());
      anaId = q.text(0);
    }
    store = get("/api/team/stores", bearer(owner)).body["stores"][0]["id"];
    reg = post("/api/team/postos", {{"storeId", store}, {"name", "Caixa 3"}}, bearer(owner)).body;
  }
  // In milliseconds. It is long so that a call held at the gate is still waiting when the other
  // caller's write is done; a short wait would end it with 503.
  virtual int64_t waitMs() const { return 20000; }
  // Fields in extra are merged last, so they replace a tenantId, postoId or secret of the same
  // name.
  json station(json extra) {
    json b{{"tenantId", reg["tenantId"]}, {"postoId", reg["posto"]["id"]}, {"secret", reg["secret"]}};
    b.update(extra);
    return b;
  }
  std::string resetCode(const std::string& email) {
    post("/api/auth/proxy/reset", {{"email", email}});
    std::string code;
    auto box = get("/api/test/mailbox?email=" + email);
    for (const auto& m : box.body["messages"])
      if (m["kind"] == "resetPassword") code = m["code"];
    return code;
  }
  httplib::Headers ownerHeaders() const { return bearer(owner); }
  // Carries both a PIN and a password, so creating the member has two secrets to hash.
  json newMember(const std::string& username) const {
    return {{"name", "Pessoa " + username}, {"username", username}, {"role", "caixa"},          {"storeIds", {store}},
            {"perms", json::object()},      {"pin", "2468"},        {"password", "segredo-123"}};
  }
  std::string owner, anaId, store;
  json reg;
};

struct HashedCall {
  std::string path;
  json body;
  httplib::Headers headers;
};

// The request is built by a function, not stored, because the table is filled before a fixture
// exists, while anaId, the token and the station secret are known only after SetUp.
struct CallSite {
  const char* name;
  std::function<HashedCall(HashingTest&)> call;
  int status;
  friend void PrintTo(const CallSite& c, std::ostream* os) { *os << c.name; }
};

class HashOutsideTransactions : public HashingTest, public ::testing::WithParamInterface<CallSite> {};

// The only hash slot is held, so the call waits at the gate; meanwhile another caller's write
// goes through. A hash made inside a transaction or the database lock would hold that write up.
TEST_P(HashOutsideTransactions, AWriteGoesThroughWhileTheCallWaitsForItsHash) {
  // Built before the slot is taken and on the test's own thread, so the second thread does not
  // touch the fixture's ids or token.
  const HashedCall c = GetParam().call(*this);
  HashGate& gate = svc->hasher().gate();
  ASSERT_TRUE(gate.enter());
  // Only this flag may be read while the thread runs. The answer in slow is a plain object,
  // written by the thread and read after join.
  std::atomic<bool> done{false};
  Answer slow;
  std::thread t([&] {
    slow = post(c.path, c.body, c.headers);
    done = true;
  });
  // Polls for about ten seconds at least, within the 20000 ms gate wait. It stops early if the
  // call answers without reaching the gate, for example when its input is refused.
  for (int i = 0; i < 10000 && gate.waiting() == 0 && !done; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Saved now because the count drops once the slot is freed. It is asserted only after join:
  // returning here would destroy a joinable thread, which ends the process, and leave the slot
  // taken.
  const bool waiting = gate.waiting() == 1;
  if (waiting) {
    json rename{{"name", "Dona Kianda"}};
    // If the waiting call held the database lock, this write could go on only after the gate wait
    // ran out, and by then done would normally be set.
    Answer write = call("PATCH", "/api/auth/me", &rename, bearer(owner));
    EXPECT_EQ(write.status, 200);
    EXPECT_FALSE(done) << "the write waited for the hash";
  }
  // Must come before join, otherwise the call would sit out its full wait and answer 503 instead
  // of its expected status.
  gate.leave();
  t.join();
  ASSERT_TRUE(waiting) << "the call did not reach the hash: " << slow.body.dump();
  EXPECT_EQ(slow.status, GetParam().status) << slow.body.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HashOutsideTransactions,
    ::testing::Values(
        CallSite{
            "signUp",
            [](HashingTest&) {
              return HashedCall{"/api/auth/proxy/signup", {{"email", "nova@hash.ao"}, {"password", "segredo-123"}}, {}};
            },
            201},
        CallSite{"signIn",
                 [](HashingTest&) {
                   return HashedCall{
                       "/api/auth/proxy/signin", {{"email", "demo@zuvarento.ao"}, {"password", "Zuvarento2026"}}, {}};
                 },
                 200},
        CallSite{"setPin",
                 [](HashingTest& fx) {
                   return HashedCall{"/api/team/members/" + fx.anaId + "/pin", {{"pin", "97531"}}, fx.ownerHeaders()};
                 },
                 200},
        CallSite{"pinSignIn",
                 [](HashingTest& fx) {
                   return HashedCall{"/api/auth/posto/pin", fx.station({{"memberId", fx.anaId}, {"pin", "1234"}}), {}};
                 },
                 200},
        CallSite{"createMember",
                 [](HashingTest& fx) {
                   return HashedCall{"/api/team/members", fx.newMember("rita"), fx.ownerHeaders()};
                 },
                 201},
        CallSite{"createMemberWithKey",
                 [](HashingTest& fx) {
                   // The same creation with an idempotency key, since a keyed request must also
                   // keep its hash outside the transaction.
                   httplib::Headers h = fx.ownerHeaders();
                   h.emplace("Idempotency-Key", "membro-rita-1");
                   return HashedCall{"/api/team/members", fx.newMember("rita"), h};
                 },
                 201},
        CallSite{"staffSignIn",
                 [](HashingTest&) {
                   return HashedCall{"/api/auth/staff/signin",
                                     {{"nif", "5417000000"}, {"username", "ana"}, {"password", "Zuvarento2026"}},
                                     {}};
                 },
                 200}),
    [](const auto& row) { return std::string(row.param.name); });

class FullGate : public HashingTest {
 protected:
  // Short, because the busy requests below sit out this wait one after another.
  int64_t waitMs() const override { return 30; }
};

TEST_F(FullGate, AnswersServiceBusyAndCountsNoAttempt) {
  HashGate& gate = svc->hasher().gate();
  ASSERT_TRUE(gate.enter());
  // Goes two past the PIN limit: with a limit of 5, seven rounds. Had the busy answers been
  // counted, the correct PIN after the loop would already be locked out.
  for (int i = 0; i < svc->settings().pinAttempts + 2; ++i) {
    Answer busy = post("/api/auth/proxy/signin", {{"email", "demo@zuvarento.ao"}, {"password", "Zuvarento2026"}});
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.body["success"], false);
    EXPECT_EQ(busy.body["code"], "SERVICE_BUSY");
    EXPECT_EQ(busy.body["error"], "O serviço está ocupado. Tente de novo dentro de momentos.");
    EXPECT_EQ(post("/api/auth/posto/pin", station({{"memberId", anaId}, {"pin", "1234"}})).status, 503);
  }
  Answer signUp = post("/api/auth/proxy/signup", {{"email", "ocupado@hash.ao"}, {"password", "segredo-123"}});
  EXPECT_EQ(signUp.status, 503);
  gate.leave();
  // Attempts that never reached a check are not held against anyone.
  EXPECT_EQ(post("/api/auth/proxy/signin", {{"email", "demo@zuvarento.ao"}, {"password", "Zuvarento2026"}}).status,
            200);
  EXPECT_EQ(post("/api/auth/posto/pin", station({{"memberId", anaId}, {"pin", "1234"}})).status, 200);
  // Repeats the address that got 503, so 201 also shows that the first try left nothing behind to
  // clash with.
  EXPECT_EQ(post("/api/auth/proxy/signup", {{"email", "ocupado@hash.ao"}, {"password", "segredo-123"}}).status, 201);
  EXPECT_EQ(get("/api/test/mailbox?email=ocupado@hash.ao").body["messages"][0]["kind"], "verifyEmail")
      << "the busy sign-up made no account";
}

// An imitated check answers a mismatch while every slot is taken, and runs no hash.
TEST(HashGateUnit, AnImitatedCheckNeedsNoSlot) {
  PasswordHasher hasher(HashCost::minimum(), 1, std::chrono::milliseconds(20));
  ASSERT_TRUE(hasher.gate().enter());
  // False here means that no verdict was reached, not that the password was wrong; a mismatch
  // would be a result holding Verdict::Mismatch, as the imitated check returns.
  EXPECT_FALSE(hasher.verify("", "segredo-123")) << "the gate is full";
  auto imitated = hasher.imitate();
  ASSERT_TRUE(imitated);
  EXPECT_EQ(imitated.value(), Verdict::Mismatch);
  // Covers both calls: the check turned away at the gate did not hash either.
  EXPECT_EQ(hasher.runs(), 0);
  hasher.gate().leave();
}

TEST(HashGateUnit, WaitsForAFreeSlotThenGivesUp) {
  // Two slots: the first two entries succeed at once, and the third waits 20 ms and returns false.
  HashGate gate(2, std::chrono::milliseconds(20));
  EXPECT_TRUE(gate.enter());
  EXPECT_TRUE(gate.enter());
  EXPECT_FALSE(gate.enter());
  HashGate patient(1, std::chrono::seconds(30));
  ASSERT_TRUE(patient.enter());
  // Frees the slot only once someone is counted as waiting, so the entry below has to go through
  // the wait and cannot find the slot already free.
  std::thread release([&] {
    while (patient.waiting() == 0) std::this_thread::yield();
    patient.leave();
  });
  // EXPECT, not ASSERT, so that a failure still reaches the join.
  EXPECT_TRUE(patient.enter()) << "a slot freed while waiting is taken";
  release.join();
}

struct PasswordCase {
  const char* name;
  std::string password;
  // Must not be null, as the test reads its first character to tell acceptance from refusal.
  const char* code;  // empty: accepted
  friend void PrintTo(const PasswordCase& c, std::ostream* os) { *os << c.name; }
};

// Here n counts repeats, not bytes: 128 times "ç" is 256 bytes in UTF-8.
std::string times(int n, const std::string& s) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class PasswordLength : public ServiceTest, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(PasswordLength, IsCountedInCharactersAtSignUpAndReset) {
  const PasswordCase& c = GetParam();
  Answer up = post("/api/auth/proxy/signup", {{"email", "tamanho@hash.ao"}, {"password", c.password}});
  // The reset gets an account of its own, because the sign-up above is refused in some cases and
  // would leave none to reset.
  makeUser({{"email", "repor@hash.ao"}});
  post("/api/auth/proxy/reset", {{"email", "repor@hash.ao"}});
  std::string code = get("/api/test/mailbox?email=repor@hash.ao").body["messages"][0]["code"];
  Answer reset = post("/api/auth/proxy/action",
                      {{"mode", "resetPassword"}, {"oobCode", code}, {"newPassword", c.password}});
  if (*c.code) {
    EXPECT_EQ(up.status, 400);
    EXPECT_EQ(up.body["code"], c.code);
    EXPECT_EQ(reset.status, 400);
    EXPECT_EQ(reset.body["code"], c.code);
  } else {
    EXPECT_EQ(up.status, 201) << up.body.dump();
    EXPECT_EQ(reset.status, 200) << reset.body.dump();
    // A status of 200 alone would not show that the new password works, so it is used to sign in.
    signIn("repor@hash.ao", c.password);
  }
}

// The cases sit on both sides of the limits, 8 and 128 characters. Seven accented letters take 14
// bytes and would pass a minimum counted in bytes; 128 two-byte letters take 256 and would fail
// such a maximum.
INSTANTIATE_TEST_SUITE_P(Cases, PasswordLength,
                         ::testing::Values(PasswordCase{"sevenLetters", "abcdefg", "WEAK_PASSWORD"},
                                           PasswordCase{"sevenAccentedLettersInFourteenBytes", "áéíóúãç",
                                                        "WEAK_PASSWORD"},
                                           PasswordCase{"eightAccentedLetters", "áéíóúãçõ", ""},
                                           PasswordCase{"oneHundredTwentyEight", times(128, "a"), ""},
                                           PasswordCase{"oneHundredTwentyEightInTwoBytesEach", times(128, "ç"), ""},
                                           PasswordCase{"oneHundredTwentyNine", times(129, "a"), "PASSWORD_TOO_LONG"}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace zcloud::testing
