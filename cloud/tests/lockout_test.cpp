// Limits on wrong secrets (station PIN, staff password, owner's e-mail password): held under
// parallel attempts, keyed per member or account whatever the spelling, and per client address.
#include <atomic>
#include <functional>
#include <latch>
#include <thread>

#include "service_fixture.h"

namespace zcloud::testing {
namespace {

// A company with the demo staff: Ana (user "ana", PIN and password) and Bruno (PIN).
// Public members: the parallel-case table builds its bodies from them.
class LockoutTest : public ServiceTest {
 public:
  void SetUp() override {
    Settings s = testSettings();
    s.demo = true;
    start(s);
    owner = signIn(s.demoEmail, s.demoPassword);
    {
      Stmt q(svc->db(), "SELECT id FROM members WHERE username = 'ana'");
      ASSERT_TRUE(q.step());
      anaId = q.text(0);
    }
    reg = post("/api/team/postos", {{"storeId", mainStore()}, {"name", "Caixa 2"}}, bearer(owner["idToken"])).body;
  }
  std::string mainStore() {
    return get("/api/team/stores", bearer(owner["idToken"])).body["stores"][0]["id"].get<std::string>();
  }
  json pinBody(const std::string& pin) {
    return {{"tenantId", reg["tenantId"]},
            {"postoId", reg["posto"]["id"]},
            {"secret", reg["secret"]},
            {"memberId", anaId},
            {"pin", pin}};
  }
  json staffBody(const std::string& username, const std::string& password) {
    return {{"nif", "5417000000"}, {"username", username}, {"password", password}};
  }
  json owner, reg;
  std::string anaId;
};

struct ParallelCase {
  const char* name;
  const char* path;
  std::function<json(LockoutTest&, bool right)> body;
  friend void PrintTo(const ParallelCase& c, std::ostream* os) { *os << c.name; }
};

class ParallelWrongSecrets : public LockoutTest, public ::testing::WithParamInterface<ParallelCase> {};

// Forty wrong secrets at once check no more secrets than the limit allows, and the right one
// afterwards is refused: the lock holds.
TEST_P(ParallelWrongSecrets, CheckNoMoreThanTheLimitAndLock) {
  const ParallelCase& c = GetParam();
  const int limit = svc->settings().pinAttempts;
  std::vector<json> bodies(40, c.body(*this, false));
  const int64_t runsBefore = svc->hasher().runs();
  std::vector<Answer> answers = postAtOnce(c.path, bodies);
  const int64_t checked = svc->hasher().runs() - runsBefore;
  EXPECT_LE(checked, limit);
  int refusedWrong = 0, locked = 0;
  for (const Answer& a : answers) {
    if (a.status == 401) ++refusedWrong;
    if (a.status == 429) {
      ++locked;
      EXPECT_EQ(a.body["code"], "TOO_MANY_ATTEMPTS");
    }
  }
  // Every secret checked answers as wrong, the one that reached the limit too.
  EXPECT_LE(refusedWrong, limit);
  EXPECT_EQ(refusedWrong, checked);
  EXPECT_EQ(refusedWrong + locked, 40) << [&] {
    std::string all;
    for (const Answer& a : answers) all += std::to_string(a.status) + " " + a.body.dump() + "\n";
    return all;
  }();
  Answer right = post(c.path, c.body(*this, true));
  EXPECT_EQ(right.status, 429) << right.body.dump();
  EXPECT_EQ(right.body["error"], "Demasiadas tentativas erradas. Tente de novo dentro de 15 minutos.");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParallelWrongSecrets,
    ::testing::Values(
        ParallelCase{"stationPin", "/api/auth/posto/pin",
                     [](LockoutTest& fx, bool right) { return fx.pinBody(right ? "1234" : "9999"); }},
        ParallelCase{
            "staffPassword", "/api/auth/staff/signin",
            [](LockoutTest& fx, bool right) { return fx.staffBody("ana", right ? "Zuvarento2026" : "errada-0000"); }},
        ParallelCase{
            "ownerEmailPassword", "/api/auth/proxy/signin",
            [](LockoutTest&, bool right) {
              return json{{"email", "demo@zuvarento.ao"}, {"password", right ? "Zuvarento2026" : "errada-000"}};
            }}),
    [](const auto& row) { return std::string(row.param.name); });

// One wrong secret after another: every one up to the limit answers as the first did, the one
// that reaches it too; the lock-out begins with the next attempt, the right secret included.
TEST_P(ParallelWrongSecrets, AnswerAsWrongUpToTheLimitThenLock) {
  const ParallelCase& c = GetParam();
  const int limit = svc->settings().pinAttempts;
  const Answer first = post(c.path, c.body(*this, false));
  ASSERT_EQ(first.status, 401) << first.body.dump();
  for (int i = 2; i <= limit; ++i) {
    const Answer a = post(c.path, c.body(*this, false));
    EXPECT_EQ(a.status, 401) << "attempt " << i;
    EXPECT_EQ(a.body, first.body) << "attempt " << i;
  }
  EXPECT_EQ(post(c.path, c.body(*this, false)).status, 429);
  EXPECT_EQ(post(c.path, c.body(*this, true)).status, 429);
}

// Each wrong attempt uses a different spelling of the same member or account; the lock is one.
TEST_F(LockoutTest, SpellingsOfOneStaffNameShareOneLock) {
  const std::vector<std::string> spellings{"ana", "Ana", " ANA", "aNa ", "ana\t"};
  for (const auto& name : spellings) post("/api/auth/staff/signin", staffBody(name, "errada-0000"));
  for (const auto& name : {"Ana", "ana"}) {
    Answer a = post("/api/auth/staff/signin", staffBody(name, "Zuvarento2026"));
    EXPECT_EQ(a.status, 429) << name;
  }
}

TEST_F(LockoutTest, SpellingsOfOneEmailShareOneLock) {
  const std::vector<std::string> spellings{"demo@zuvarento.ao", "Demo@Zuvarento.ao", " DEMO@ZUVARENTO.AO",
                                           "demo@ZUVARENTO.ao ", "dEmO@zuvarento.ao"};
  for (const auto& e : spellings) post("/api/auth/proxy/signin", {{"email", e}, {"password", "errada-000"}});
  Answer a = post("/api/auth/proxy/signin", {{"email", "demo@zuvarento.ao"}, {"password", "Zuvarento2026"}});
  EXPECT_EQ(a.status, 429);
  EXPECT_EQ(a.body["code"], "TOO_MANY_ATTEMPTS");
}

// An unknown name or address locks after as many attempts as a known one, so the lock-out does
// not tell which exist.
TEST_F(LockoutTest, UnknownNamesAndAddressesLockAlike) {
  const int limit = svc->settings().pinAttempts;
  for (const auto& [path, body] :
       {std::pair{"/api/auth/staff/signin", staffBody("rita", "errada-0000")},
        std::pair{"/api/auth/proxy/signin", json{{"email", "ninguem@zuvarento.ao"}, {"password", "errada-000"}}}}) {
    std::vector<int> statuses;
    for (int i = 0; i < limit + 1; ++i) statuses.push_back(post(path, body).status);
    std::vector<int> want(limit, 401);
    want.push_back(429);
    EXPECT_EQ(statuses, want) << path;
  }
}

TEST_F(LockoutTest, TheRightPasswordClearsTheAccountsCount) {
  const int limit = svc->settings().pinAttempts;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < limit - 1; ++i)
      EXPECT_EQ(post("/api/auth/proxy/signin", {{"email", "demo@zuvarento.ao"}, {"password", "errada-000"}}).status,
                401);
    signIn("demo@zuvarento.ao", "Zuvarento2026");
  }
}

// Guesses spread over many accounts from one client address (every client of the service is
// 127.0.0.1): past the address's limit an account already guessed wrong takes no further guess,
// while an account nobody guessed still opens to its right password.
class AddressLimit : public ServiceTest {
 protected:
  void SetUp() override {
    Settings s = testSettings();
    s.addressAttempts = 6;
    start(s);
    for (int i = 0; i < 8; ++i) makeUser({{"email", "conta" + std::to_string(i) + "@spray.ao"}});
  }
  Answer guess(int account, const std::string& password = "adivinha-1") {
    return post("/api/auth/proxy/signin",
                {{"email", "conta" + std::to_string(account) + "@spray.ao"}, {"password", password}});
  }
  Answer madeUp(int n) {
    return post("/api/auth/proxy/signin",
                {{"email", "inventada" + std::to_string(n) + "@spray.ao"}, {"password", "adivinha-1"}});
  }
};

TEST_F(AddressLimit, ASprayShutsGuessedAccountsAndLeavesTheOthersOpen) {
  for (int i = 0; i < 5; ++i) EXPECT_EQ(guess(i).status, 401);
  EXPECT_EQ(guess(7, "segredo-123").status, 200) << "a right password still gets in";
  EXPECT_EQ(guess(5).status, 401) << "the address's limit is reached: account 5 has had one guess";

  EXPECT_EQ(guess(6, "segredo-123").status, 200) << "an account nobody guessed is not denied";
  const int64_t runs = svc->hasher().runs();
  Answer guessed = guess(0, "segredo-123");
  EXPECT_EQ(guessed.status, 429);
  EXPECT_EQ(guessed.body["code"], "TOO_MANY_ATTEMPTS");
  EXPECT_EQ(guessed.body["error"], "Demasiadas tentativas erradas. Tente de novo dentro de 15 minutos.");
  EXPECT_EQ(guess(1).status, 429);
  EXPECT_EQ(svc->hasher().runs(), runs) << "a shut account's guesses are never checked";
  EXPECT_EQ(guess(6, "segredo-123").status, 200) << "still open after its own right sign-in";

  post("/api/test/clock", {{"advanceSeconds", svc->settings().lockoutSeconds + 1}});
  EXPECT_EQ(guess(0, "segredo-123").status, 200);
}

// Made-up addresses (the common spray) never shut a real account that was not guessed: the
// demo owner gets in after many of them.
TEST_F(AddressLimit, MadeUpAddressesLockNobodyReal) {
  for (int i = 0; i < 30; ++i) {
    const int status = madeUp(i).status;
    EXPECT_TRUE(status == 401 || status == 429) << status;
  }
  EXPECT_EQ(madeUp(0).status, 429) << "a made-up address guessed before stays shut";
  for (int i = 0; i < 8; ++i) EXPECT_EQ(guess(i, "segredo-123").status, 200) << i;
}

// Asking again for the verification e-mail checks the password too, on a count of its own: wrong
// passwords there do not lock the sign-in, nor the other way round.
TEST_F(AddressLimit, ResendingTheVerificationCountsApartFromSigningIn) {
  const int limit = svc->settings().pinAttempts;
  const json wrong{{"email", "conta3@spray.ao"}, {"password", "adivinha-1"}};
  for (int i = 0; i < limit + 1; ++i) post("/api/auth/proxy/resend-verification", wrong);
  EXPECT_EQ(
      post("/api/auth/proxy/resend-verification", {{"email", "conta3@spray.ao"}, {"password", "segredo-123"}}).status,
      429);
  EXPECT_EQ(guess(3, "segredo-123").status, 200);
  for (int i = 0; i < limit + 1; ++i) guess(2);
  EXPECT_EQ(guess(2, "segredo-123").status, 429);
  Answer resend = post("/api/auth/proxy/resend-verification",
                       {{"email", "conta2@spray.ao"}, {"password", "segredo-123"}});
  EXPECT_EQ(resend.status, 200) << resend.body.dump();
}

// A spray of made-up addresses with real hashing and one hash slot that gives up soon: past the
// address's limit the made-up accounts take no slot, so the owner's right password is checked at
// once every time, and the spray's answers stay those of a wrong password.
class SprayAgainstTheSlots : public ServiceTest {
 protected:
  void SetUp() override {
    Settings s = testSettings();
    s.passwordCost = HashCost::interactive();
    s.hashSlots = 1;
    s.hashWaitMs = 300;
    s.addressAttempts = 6;
    start(s);
    makeUser({{"email", "dono@spray.ao"}});
    makeUser({{"email", "outra@spray.ao"}});
  }
  Answer signInAs(const std::string& email, const std::string& password) {
    return post("/api/auth/proxy/signin", {{"email", email}, {"password", password}});
  }
};

TEST_F(SprayAgainstTheSlots, MadeUpAccountsPastTheAddressLimitLeaveTheSlotToTheOwner) {
  const int limit = svc->settings().addressAttempts;
  for (int i = 0; i < limit; ++i)
    EXPECT_EQ(signInAs("antes" + std::to_string(i) + "@spray.ao", "adivinha-1").status, 401);
  const Answer wrong = signInAs("outra@spray.ao", "adivinha-1");
  ASSERT_EQ(wrong.status, 401) << "a real account's first wrong password while the spray goes on";

  const int64_t runs = svc->hasher().runs();
  constexpr int kSprayers = 6;
  std::latch answered(kSprayers);
  std::atomic<bool> stop{false};
  std::atomic<int> next{0};
  std::vector<std::vector<Answer>> spray(kSprayers);
  std::vector<std::thread> sprayers;
  for (int t = 0; t < kSprayers; ++t)
    sprayers.emplace_back([&, t] {
      for (bool first = true; first || !stop; first = false) {
        spray[t].push_back(signInAs("inventada" + std::to_string(next++) + "@spray.ao", "adivinha-1"));
        if (first) answered.count_down();
      }
    });
  answered.wait();
  constexpr int kOwnerSignIns = 5;
  for (int i = 0; i < kOwnerSignIns; ++i) {
    const Answer a = signInAs("dono@spray.ao", "segredo-123");
    EXPECT_EQ(a.status, 200) << i << " " << a.body.dump();
  }
  stop = true;
  for (auto& t : sprayers) t.join();

  EXPECT_EQ(svc->hasher().runs() - runs, kOwnerSignIns) << "only the owner's passwords were hashed";
  for (const auto& answers : spray)
    for (const Answer& a : answers) {
      EXPECT_EQ(a.status, wrong.status);
      EXPECT_EQ(a.body, wrong.body);
    }
}

}  // namespace
}  // namespace zcloud::testing
