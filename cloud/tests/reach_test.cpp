// Reach: nobody changes the credentials of a member who reaches further than they do, and a
// replayed create passes the store check of a read and never hands back a stored secret.
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

// Each test starts with one company of two stores and its owner, whose token serves as the caller
// with no limits. Members made through member() act as narrower callers or as targets, and a test
// signs them in before sending requests as them.
class ReachTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // Only the second store is named here. The company already has a first one, so index 0 is
    // store A and index 1 is "Loja B".
    owner = makeOwner("dona@alcance.ao", json::array({"Loja B"}));
    storeA = owner.user["stores"][0]["id"];
    storeB = owner.user["stores"][1]["id"];
  }
  // A member of the company; storeIds null: every store.
  json member(const std::string& email, json perms, json storeIds) {
    json spec{{"email", email}, {"owner", false}, {"tenantId", owner.user["tenantId"]}, {"permissions", perms}};
    // With null the key is left out of the spec altogether, which is how a member gets every
    // store.
    if (!storeIds.is_null()) spec["storeIds"] = storeIds;
    return makeUser(spec);
  }
  std::string signedIn(const std::string& email) { return signIn(email)["idToken"]; }
  // The target is the JSON that member() returned, since the path is built from its memberId.
  Answer setPin(const std::string& token, const json& target, const std::string& pin = "2468") {
    return post("/api/team/members/" + target["memberId"].get<std::string>() + "/pin", {{"pin", pin}}, bearer(token));
  }
  // Reads the table itself, so a refusal that still wrote the PIN is noticed. It is also false
  // when no row has that id.
  bool hasPin(const json& target) {
    Stmt q(svc->db(), "SELECT pin_hash IS NOT NULL FROM members WHERE id = ?");
    q.bindAll(target["memberId"].get<std::string>());
    return q.step() && q.integer(0) == 1;
  }
  Owner owner;
  std::string storeA, storeB;
};

// everyStore wins over bothStores; with neither set, the target works in store A alone, like the
// caller.
struct TargetCase {
  const char* name;
  std::vector<std::string> perms;
  bool everyStore;
  bool bothStores;
  int status;
  const char* code = "MEMBER_OUT_OF_REACH";
  friend void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }
};

class PinOfAnotherMember : public ReachTest, public ::testing::WithParamInterface<TargetCase> {};

// The caller has `team` and `sell` in store A only.
TEST_P(PinOfAnotherMember, IsSetOnlyWithinTheCallersReach) {
  const TargetCase& c = GetParam();
  member("gerente@alcance.ao", {"team", "sell"}, {storeA});
  json target = member("alvo@alcance.ao", c.perms,
                       c.everyStore ? json(nullptr) : (c.bothStores ? json{storeA, storeB} : json{storeA}));
  Answer a = setPin(signedIn("gerente@alcance.ao"), target);
  EXPECT_EQ(a.status, c.status) << a.body.dump();
  // Checked in both directions: a 200 must have stored the PIN and a refusal must have left the
  // column null.
  EXPECT_EQ(hasPin(target), c.status == 200);
  if (c.status == 403) {
    EXPECT_EQ(a.body["code"], c.code);
    if (std::string(c.code) == "MEMBER_OUT_OF_REACH") {
      EXPECT_EQ(a.body["error"], "Não pode alterar um funcionário com mais acesso do que o seu.");
    }
    // The same request from the owner succeeds, so the 403 came from who was asking and not from
    // the target or the PIN.
    EXPECT_EQ(setPin(owner.idToken, target).status, 200) << "the owner may";
  }
}

// The caller holds `team` and `sell` in A. A target with `sell` in A and B exceeds it by a store,
// and one with `company` by a permission. "sameReach" exceeds it in nothing, hence its different
// code.
INSTANTIATE_TEST_SUITE_P(Cases, PinOfAnotherMember,
                         ::testing::Values(TargetCase{"moreStores", {"sell"}, false, true, 403},
                                           TargetCase{"everyStore", {"sell"}, true, false, 403},
                                           TargetCase{
                                               "permissionTheCallerLacks", {"sell", "company"}, false, false, 403},
                                           TargetCase{"withinReach", {"sell"}, false, false, 200},
                                           // A peer who also holds `team` is the owner's to change.
                                           TargetCase{"sameReach", {"team", "sell"}, false, false, 403, "OWNER_ONLY"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ReachTest, MembersWithTheOwnersWholeReachAreChangedByTheOwnerOnly) {
  json every = json(allPermissions());
  member("socio@alcance.ao", every, nullptr);
  json peer = member("outro-socio@alcance.ao", every, nullptr);
  json cashier = member("caixa@alcance.ao", {"sell"}, {storeB});
  const std::string partner = signedIn("socio@alcance.ao");
  EXPECT_EQ(setPin(partner, peer).status, 403);
  EXPECT_FALSE(hasPin(peer));
  // The cashier's single permission and store lie inside the partner's reach, so the refusal above
  // is about the peer and not about setting PINs.
  EXPECT_EQ(setPin(partner, cashier).status, 200);
  EXPECT_EQ(setPin(owner.idToken, peer).status, 200);
}

TEST_F(ReachTest, AReplayedCreateOfARecordInAnotherStoreIsRefused) {
  // The header puts the record in store B, and the key is stored with this request. The later
  // calls depend on both.
  Answer made = post("/api/test/things", {{"name", "Arroz da loja B"}},
                     bearer(owner.idToken, {{"X-Store-Id", storeB}, {"Idempotency-Key", "chave-b"}}));
  ASSERT_EQ(made.status, 201);
  const std::string id = made.body["item"]["id"];
  member("loja-a@alcance.ao", {"catalog"}, {storeA});
  const std::string token = signedIn("loja-a@alcance.ao");

  // The same request again under its key is a replay, and passes the read's check.
  Answer byKey = post("/api/test/things", {{"name", "Arroz da loja B"}},
                      bearer(token, {{"Idempotency-Key", "chave-b"}}));
  EXPECT_EQ(byKey.status, 404) << byKey.body.dump();
  EXPECT_FALSE(byKey.body.contains("item"));
  // Another body under it is another request: refused, and nothing of the record in the answer.
  Answer other = post("/api/test/things", {{"name", "x"}}, bearer(token, {{"Idempotency-Key", "chave-b"}}));
  // The body differs from the one first sent under the key, so this is a conflict and not a
  // replay.
  EXPECT_EQ(other.status, 409) << other.body.dump();
  EXPECT_FALSE(other.body.contains("item"));
  // Without a key, the body's id is the other way for a create to meet the stored record, and it
  // must end in the same 404.
  Answer byId = post("/api/test/things", {{"id", id}, {"name", "x"}}, bearer(token));
  EXPECT_EQ(byId.status, 404) << byId.body.dump();
  EXPECT_FALSE(byId.body.contains("item"));
  EXPECT_EQ(get("/api/test/things/" + id, bearer(token)).status, 404) << "as a read answers";

  // The owner, who reaches store B, still gets the replay.
  Answer own = post("/api/test/things", {{"name", "Arroz da loja B"}},
                    bearer(owner.idToken, {{"X-Store-Id", storeB}, {"Idempotency-Key", "chave-b"}}));
  // The refused attempts in between must not have used up or replaced what is stored under the
  // key.
  EXPECT_EQ(own.status, 201);
  EXPECT_EQ(own.body["item"]["id"], id);
}

TEST_F(ReachTest, AReplayedStationRegistrationIssuesANewSecretAndStoresNone) {
  const json body{{"storeId", storeA}, {"name", "Caixa 9"}};
  Answer first = post("/api/team/postos", body, bearer(owner.idToken, {{"Idempotency-Key", "posto-1"}}));
  ASSERT_EQ(first.status, 201);
  Answer again = post("/api/team/postos", body, bearer(owner.idToken, {{"Idempotency-Key", "posto-1"}}));
  ASSERT_EQ(again.status, 201) << again.body.dump();
  EXPECT_EQ(again.header("Idempotent-Replayed"), "true");
  EXPECT_EQ(again.body["posto"], first.body["posto"]) << "the same station, not a second one";
  // This must come before the comparison, because a null secret would also differ from the first
  // one and pass.
  ASSERT_TRUE(again.body["secret"].is_string());
  EXPECT_NE(again.body["secret"], first.body["secret"]);

  // Both registrations name the same station, so only the secret can make the two statuses differ.
  auto roster = [&](const json& reg) {
    return post("/api/auth/posto/staff",
                {{"tenantId", reg["tenantId"]}, {"postoId", reg["posto"]["id"]}, {"secret", reg["secret"]}})
        .status;
  };
  EXPECT_EQ(roster(first.body), 403) << "the secret of the lost answer is void";
  EXPECT_EQ(roster(again.body), 200);

  {
    Stmt q(svc->db(), "SELECT body FROM idempotency");
    int rows = 0;
    while (q.step()) {
      ++rows;
      EXPECT_EQ(q.text(0).find("zps_"), std::string::npos) << q.text(0);
      EXPECT_EQ(q.text(0).find("secret"), std::string::npos) << q.text(0);
    }
    // Without this count an empty table would pass the loop unchecked. One row also shows that the
    // replay added none.
    EXPECT_EQ(rows, 1);
  }

  // This member may manage a team, but only in store B, while the station belongs to store A.
  member("equipa-b@alcance.ao", {"team"}, {storeB});
  Answer other = post("/api/team/postos", body,
                      bearer(signedIn("equipa-b@alcance.ao"), {{"Idempotency-Key", "posto-1"}}));
  EXPECT_EQ(other.status, 404) << other.body.dump();
  EXPECT_FALSE(other.body.contains("secret"));
}

}  // namespace
}  // namespace zcloud::testing
