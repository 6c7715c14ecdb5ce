// Stations over HTTP: registration, roster, PIN sign-in with its lock-out, staff sign-in.
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

// Drives the service over HTTP as one company with a store, a member who has a PIN and a
// registered station. SetUp builds these in order, since the PIN needs the member and the station
// needs the store. The registration answer is kept in shared state, and the request helpers read
// their credentials from it on each call, so a test that registers the station again must store
// the new answer before it can get back in. Lock-out tests take their limits from the running
// settings and move the test clock instead of waiting. A second fixture starts the service with
// demo data for the password sign-in.
class StationTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    owner = makeOwner("dona@posto.ao");
    storeId = owner.user["stores"][0]["id"];
    member = makeUser({{"email", "ana@posto.ao"},
                       {"owner", false},
                       {"tenantId", owner.user["tenantId"]},
                       {"permissions", {"sell"}},
                       {"name", "Ana Bela"}});
    // The PIN is set by the owner's token on the member's id. The roster test depends on it, as it
    // expects exactly one person on the list, the one with a PIN.
    EXPECT_EQ(post("/api/team/members/" + member["memberId"].get<std::string>() + "/pin", {{"pin", "2468"}},
                   bearer(owner.idToken))
                  .status,
              200);
    reg = post("/api/team/postos", {{"storeId", storeId}, {"name", "Caixa 1"}}, bearer(owner.idToken)).body;
  }
  // Keys in extra replace the ones taken from reg, so a test can spoil one credential and keep the
  // others: station({{"secret", x}}) still sends the right tenantId and postoId.
  json station(json extra = json::object()) {
    json b{{"tenantId", reg["tenantId"]}, {"postoId", reg["posto"]["id"]}, {"secret", reg["secret"]}};
    b.update(extra);
    return b;
  }
  Answer pin(const std::string& p) {
    return post("/api/auth/posto/pin", station({{"memberId", member["memberId"]}, {"pin", p}}));
  }
  Owner owner;
  std::string storeId;
  json member, reg;
};

TEST_F(StationTest, RosterListsStaffWithAPinAndPinSignsIn) {
  ASSERT_EQ(reg["posto"]["storeId"], storeId);
  Answer roster = post("/api/api/auth/posto/staff", station());
  ASSERT_EQ(roster.status, 200) << roster.body.dump();
  EXPECT_EQ(roster.body["company"]["name"], "Empresa dona@posto.ao");
  EXPECT_EQ(roster.body["posto"]["name"], "Caixa 1");
  ASSERT_EQ(roster.body["staff"].size(), 1u);
  EXPECT_EQ(roster.body["staff"][0]["name"], "Ana Bela");

  // The PIN answer carries an idToken that works as an ordinary bearer token, and /api/auth/me
  // must then name the member, not the station or the owner.
  Answer in = pin("2468");
  ASSERT_EQ(in.status, 200) << in.body.dump();
  Answer me = get("/api/auth/me", bearer(in.body["idToken"]));
  EXPECT_EQ(me.body["email"], "ana@posto.ao");
  EXPECT_EQ(me.body["kind"], "member");
}

// A station is told apart by its name; one switched off comes back only by a new registration,
// which hands out a new secret, never by switching it on again.
TEST_F(StationTest, NamesAreTheCompanysOwnAndASwitchedOffStationIsRegisteredAgain) {
  Owner other = makeOwner("outra@postos.ao");
  // Names are compared without regard to case or outer spaces, so " CAIXA 1 " clashes with the
  // "Caixa 1" made in SetUp. Only "Caixa 2" is new and gets 201.
  for (const auto& [name, status] :
       {std::pair{"Caixa 1", 409}, std::pair{"caixa 1", 409}, std::pair{" CAIXA 1 ", 409}, std::pair{"Caixa 2", 201}}) {
    Answer a = post("/api/team/postos", {{"storeId", storeId}, {"name", name}}, bearer(owner.idToken));
    EXPECT_EQ(a.status, status) << name << " " << a.body.dump();
    if (status == 409) {
      EXPECT_EQ(a.body.value("code", ""), "POSTO_NAME_TAKEN");
    }
  }
  EXPECT_EQ(
      post("/api/team/postos", {{"storeId", other.user["stores"][0]["id"]}, {"name", "Caixa 1"}}, bearer(other.idToken))
          .status,
      201)
      << "another company's names are its own";

  const std::string id = reg["posto"]["id"];
  // Both bodies are named variables because call takes the body by pointer.
  json off{{"active", false}}, on{{"active", true}};
  ASSERT_EQ(call("PATCH", "/api/team/postos/" + id, &off, bearer(owner.idToken)).status, 200);
  Answer revived = call("PATCH", "/api/team/postos/" + id, &on, bearer(owner.idToken));
  EXPECT_EQ(revived.status, 409) << revived.body.dump();
  EXPECT_EQ(revived.body.value("code", ""), "POSTO_SWITCHED_OFF");
  // reg still holds the first registration here, so station() sends the secret from before the
  // switch-off.
  EXPECT_EQ(post("/api/auth/posto/staff", station()).status, 403) << "the old secret stays dead";
  // The name stays taken while it is off; registering it again brings it back with a new secret.
  EXPECT_EQ(post("/api/team/postos", {{"storeId", storeId}, {"name", "Caixa 1"}}, bearer(owner.idToken)).status, 409);
  Answer again = post("/api/team/postos/" + id + "/register", json::object(), bearer(owner.idToken));
  ASSERT_EQ(again.status, 200) << again.body.dump();
  // From here station() sends the new secret. Without this assignment the next request would go
  // out with the replaced one and be refused.
  reg = again.body;
  EXPECT_EQ(post("/api/auth/posto/staff", station()).status, 200);
  // Switching on a station that is on changes nothing.
  EXPECT_EQ(call("PATCH", "/api/team/postos/" + id, &on, bearer(owner.idToken)).status, 200);
  // Asked again after the switch-on, to show that it left the secret from the last registration
  // working.
  EXPECT_EQ(post("/api/auth/posto/staff", station()).status, 200);
}

TEST_F(StationTest, AnotherCompanysSecretOrAnOldOneIsRefused) {
  Owner other = makeOwner("outra@posto.ao");
  json otherReg = post("/api/team/postos", {{"storeId", other.user["stores"][0]["id"]}, {"name", "Caixa X"}},
                       bearer(other.idToken))
                      .body;
  // The last body pairs the other company's tenantId with its own valid secret but keeps this
  // company's postoId, so a secret that is right for its company must still belong to the station
  // named. Each refusal carries the same code, whichever part was wrong.
  for (const json& body : {station({{"secret", otherReg["secret"]}}), station({{"secret", ""}}),
                           station({{"tenantId", otherReg["tenantId"]}, {"secret", otherReg["secret"]}})}) {
    Answer a = post("/api/auth/posto/staff", body);
    EXPECT_EQ(a.status, 403) << body.dump();
    EXPECT_EQ(a.body["code"], "POSTO_NOT_REGISTERED");
  }
  Answer again = post("/api/team/postos/" + reg["posto"]["id"].get<std::string>() + "/register", json::object(),
                      bearer(owner.idToken));
  ASSERT_EQ(again.status, 200);
  // Registering again replaces the secret even though the station was never switched off. reg is
  // deliberately still the old answer on this line and is replaced on the next.
  EXPECT_EQ(post("/api/auth/posto/staff", station()).body["code"], "POSTO_NOT_REGISTERED");
  reg = again.body;
  EXPECT_EQ(post("/api/auth/posto/staff", station()).status, 200);
}

TEST_F(StationTest, WrongPinsLockTheMemberOutUntilTheWindowEnds) {
  // Every wrong PIN up to the limit answers as wrong, the last one too; the lock begins after it.
  for (int i = 1; i <= svc->settings().pinAttempts; ++i) {
    Answer a = pin("1357");
    EXPECT_EQ(a.status, 401);
    EXPECT_EQ(a.body["error"], "PIN incorrecto.");
  }
  Answer locked = pin("1357");
  EXPECT_EQ(locked.status, 429);
  EXPECT_EQ(locked.body["code"], "TOO_MANY_ATTEMPTS");
  // The 15 minutes are written out here, while the clock step below reads lockoutSeconds from the
  // settings. Changing the test's lock-out time means looking at this text too.
  EXPECT_EQ(locked.body["error"], "Demasiadas tentativas erradas. Tente de novo dentro de 15 minutos.");
  EXPECT_EQ(pin("2468").status, 429) << "the right PIN must wait too";
  // One second more than the lock lasts, so the check does not sit on the exact moment it ends.
  post("/api/test/clock", {{"advanceSeconds", svc->settings().lockoutSeconds + 1}});
  EXPECT_EQ(pin("2468").status, 200);
}

TEST_F(StationTest, ANewPinClearsTheLock) {
  for (int i = 0; i < svc->settings().pinAttempts; ++i) pin("0000");
  // Proves that the lock is on before the PIN is changed. Without it the final sign-in could pass
  // simply because no lock had begun.
  ASSERT_EQ(pin("2468").status, 429);
  post("/api/team/members/" + member["memberId"].get<std::string>() + "/pin", {{"pin", "97531"}},
       bearer(owner.idToken));
  EXPECT_EQ(pin("97531").status, 200);
}

// Calls start with its own settings in place of ServiceTest::SetUp, because demo has to be set
// before the service starts. The NIF, user and name used below come from the demo data, not from
// makeOwner or makeUser.
class DemoStation : public ServiceTest {
 protected:
  void SetUp() override {
    Settings s = testSettings();
    s.demo = true;
    start(s);
  }
};

TEST_F(DemoStation, StaffSignInByNifUserAndPasswordWithLockOut) {
  const std::string pw = svc->settings().demoPassword;
  Answer in = post("/api/auth/staff/signin", {{"nif", "5417000000"}, {"username", "ana"}, {"password", pw}});
  ASSERT_EQ(in.status, 200) << in.body.dump();
  EXPECT_EQ(get("/api/auth/me", bearer(in.body["idToken"])).body["name"], "Ana Caixa");

  // Each body has one wrong field, the NIF or the username, and both get the same code. These
  // failures must not count against ana: the loop below still makes its full pinAttempts tries
  // before she is locked out.
  for (const json& wrong : {json{{"nif", "5417000001"}, {"username", "ana"}, {"password", pw}},
                            json{{"nif", "5417000000"}, {"username", "rita"}, {"password", pw}}})
    EXPECT_EQ(post("/api/auth/staff/signin", wrong).body["code"], "INVALID_CREDENTIALS") << wrong.dump();
  Answer last;
  // Password sign-in shares the pinAttempts limit with PINs. Only the last answer is kept, because
  // that is the one at the edge: still 401, with 429 from the next try on, even for the right
  // password.
  for (int i = 0; i < svc->settings().pinAttempts; ++i)
    last = post("/api/auth/staff/signin", {{"nif", "5417000000"}, {"username", "ana"}, {"password", "errada-000"}});
  EXPECT_EQ(last.status, 401) << "the attempt that reaches the limit still answers as wrong";
  EXPECT_EQ(post("/api/auth/staff/signin", {{"nif", "5417000000"}, {"username", "ana"}, {"password", pw}}).status, 429);
}

}  // namespace
}  // namespace zcloud::testing
