// Sessions end with what they rest on: a station switched off or taken over by another computer
// (registered again there), its store closed, or the member deactivated ends the session at its
// next call, and its refresh token renews nothing. A closed
// store opens no till.
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

// Checks over HTTP that a session signed in by PIN at a station stops working once the station,
// store or member it rests on is withdrawn. The fixture builds an owner with two stores, then a
// cashier and a registered station, both in the first store. Tests sign in with the PIN, withdraw
// a ground through switchOff, and look at what the cashier's tokens still do. The owner's token
// makes the changes, so it has to outlive them. Further tests withdraw things of the second store,
// and try to open a till in a closed one.
enum class Ground { StationOff, StationTakenOver, StoreClosed, MemberDeactivated };
// NextCall puts an ordinary call between the withdrawal and the renewal. Renewal leaves it out, so
// the refresh is the cashier's first request afterwards and its refusal cannot depend on an
// earlier call having ended the session.
enum class Use { NextCall, Renewal };

struct EndCase {
  const char* name;
  Ground ground;
  Use use;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of EndCase;
// otherwise a failing row is printed as raw bytes.
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

// Four grounds times two uses make eight rows. The name becomes the test's suffix, so it must be
// unique and hold only letters, digits or underscores. A new Ground needs its rows here and a case
// in switchOff.
const EndCase kEnds[] = {
    {"StationOffNextCall", Ground::StationOff, Use::NextCall},
    {"StationOffRenewal", Ground::StationOff, Use::Renewal},
    {"StationTakenOverNextCall", Ground::StationTakenOver, Use::NextCall},
    {"StationTakenOverRenewal", Ground::StationTakenOver, Use::Renewal},
    {"StoreClosedNextCall", Ground::StoreClosed, Use::NextCall},
    {"StoreClosedRenewal", Ground::StoreClosed, Use::Renewal},
    {"MemberDeactivatedNextCall", Ground::MemberDeactivated, Use::NextCall},
    {"MemberDeactivatedRenewal", Ground::MemberDeactivated, Use::Renewal},
};

class SessionEnds : public ServiceTest {
 protected:
  // The order matters: the base starts the service, the owner's token is needed by as(), and the
  // member and the station both need the id of storeA. stores[0] is the main store and stores[1]
  // the extra one named here.
  void SetUp() override {
    ServiceTest::SetUp();
    owner = makeOwner("dona@sessoes.ao", json::array({"Loja B"}));
    storeA = owner.user["stores"][0]["id"];
    storeB = owner.user["stores"][1]["id"];
    memberId = as("POST", "/api/team/members",
                  {{"name", "Rita Caixa"},
                   {"username", "rita"},
                   {"role", "caixa"},
                   {"storeIds", {storeA}},
                   {"perms", json::object()},
                   {"discountLimit", nullptr},
                   {"pin", "2468"}})
                   .body["member"]["id"];
    // The whole answer is kept because pinSignIn needs its tenantId and secret. Registering the
    // station again in switchOff does not update it, so reg goes on holding the first secret.
    reg = as("POST", "/api/team/postos", {{"storeId", storeA}, {"name", "Caixa 1"}}).body;
    postoId = reg["posto"]["id"];
  }
  // A GET passes a null body; other methods send at least an empty object, which is what the
  // register call in switchOff relies on.
  Answer as(const std::string& method, const std::string& path, const json& body = json::object()) {
    return call(method, path, method == "GET" ? nullptr : &body, bearer(owner.idToken));
  }
  json pinSignIn() {
    Answer a = post("/api/auth/posto/pin", {{"tenantId", reg["tenantId"]},
                                            {"postoId", postoId},
                                            {"secret", reg["secret"]},
                                            {"memberId", memberId},
                                            {"pin", "2468"}});
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_EQ(a.status, 200) << a.body.dump();
    return a.body;
  }
  json storeBody(const std::string& name, bool active) {
    return {{"name", name}, {"address", ""}, {"idleMinutes", 15}, {"scale", {{"mode", "off"}}}, {"active", active}};
  }
  // Repeats the fields SetUp created the member with, leaving out the pin and adding active, so
  // switching off and on differ in that one value.
  json memberBody(bool active) {
    return {{"name", "Rita Caixa"},    {"username", "rita"},       {"role", "caixa"}, {"storeIds", {storeA}},
            {"perms", json::object()}, {"discountLimit", nullptr}, {"active", active}};
  }
  // Each change must answer 200, or a refused change could pass for a session that survived it. A
  // failed ASSERT returns from this helper only, not from the test that called it.
  void switchOff(Ground g) {
    switch (g) {
      case Ground::StationOff:
        ASSERT_EQ(as("PATCH", "/api/team/postos/" + postoId, {{"active", false}}).status, 200);
        break;
      case Ground::StationTakenOver:
        // "Usar neste aparelho" on another computer: a new secret for the same station.
        ASSERT_EQ(as("POST", "/api/team/postos/" + postoId + "/register").status, 200);
        break;
      case Ground::StoreClosed:
        ASSERT_EQ(as("PUT", "/api/team/stores/" + storeA, storeBody("Loja A", false)).status, 200);
        break;
      case Ground::MemberDeactivated:
        ASSERT_EQ(as("PUT", "/api/team/members/" + memberId, memberBody(false)).status, 200);
        break;
    }
  }
  // The store reopened, or the member switched on again; a station switched off stays so.
  void switchOn(Ground g) {
    // Neither branch runs for the two station grounds, so there the checks after switchOn simply
    // repeat the refusal. Only the store and member rows try to bring a session back.
    if (g == Ground::StoreClosed) {
      ASSERT_EQ(as("PUT", "/api/team/stores/" + storeA, storeBody("Loja A", true)).status, 200);
    }
    if (g == Ground::MemberDeactivated) {
      ASSERT_EQ(as("PUT", "/api/team/members/" + memberId, memberBody(true)).status, 200);
    }
  }
  // Leaves the tokens passed in as they were, so repeated calls present the same refresh token
  // from the sign-in.
  Answer renew(const json& tokens) {
    return post("/api/auth/proxy/refresh", {{"refreshToken", tokens["refreshToken"]}});
  }

  Owner owner;
  std::string storeA, storeB, memberId, postoId;
  json reg;
};

class SessionEndsWith : public SessionEnds, public ::testing::WithParamInterface<EndCase> {};

TEST_P(SessionEndsWith, ItsGround) {
  const EndCase& c = GetParam();
  const json tokens = pinSignIn();
  // Both tokens are shown to work first, so the refusals below can be put down to switchOff.
  ASSERT_EQ(get("/api/auth/me", bearer(tokens["idToken"])).status, 200);
  ASSERT_EQ(renew(tokens).status, 200);
  switchOff(c.ground);

  if (c.use == Use::NextCall) {
    Answer next = get("/api/cash/current", bearer(tokens["idToken"]));
    // Either status will do for this first call; after it, the renewal must answer exactly 401.
    EXPECT_TRUE(next.status == 401 || next.status == 403) << next.body.dump();
    EXPECT_EQ(next.body["success"], false);
  }
  Answer renewed = renew(tokens);
  EXPECT_EQ(renewed.status, 401) << renewed.body.dump();
  EXPECT_EQ(renewed.body["code"], "INVALID_REFRESH_TOKEN");
  EXPECT_EQ(get("/api/auth/me", bearer(tokens["idToken"])).status == 200, false);

  // Switched on again, what ended stays ended.
  switchOn(c.ground);
  // With the store open or the member active again, a check of the present state alone would let
  // the token through. A 401 here shows that the session itself was ended.
  EXPECT_EQ(get("/api/auth/me", bearer(tokens["idToken"])).status, 401);
  EXPECT_EQ(renew(tokens).status, 401);
}

INSTANTIATE_TEST_SUITE_P(Grounds, SessionEndsWith, ::testing::ValuesIn(kEnds),
                         [](const auto& row) { return std::string(row.param.name); });

// What rests on another station, store or member goes on.
TEST_F(SessionEnds, OtherSessionsGoOn) {
  const json tokens = pinSignIn();
  // The second station is in storeB, where the cashier has neither station nor membership.
  // Switching it off and then closing that store must leave the cashier's and the owner's sessions
  // alone.
  json other = as("POST", "/api/team/postos", {{"storeId", storeB}, {"name", "Caixa B"}}).body;
  ASSERT_EQ(as("PATCH", "/api/team/postos/" + other["posto"]["id"].get<std::string>(), {{"active", false}}).status,
            200);
  ASSERT_EQ(as("PUT", "/api/team/stores/" + storeB, storeBody("Loja B", false)).status, 200);
  EXPECT_EQ(get("/api/auth/me", bearer(tokens["idToken"])).status, 200);
  EXPECT_EQ(renew(tokens).status, 200);
  EXPECT_EQ(get("/api/auth/me", bearer(owner.idToken)).status, 200);
}

struct TillCase {
  const char* name;
  bool atStation;  // the till of the store's station, else the store's own (X-Store-Id)
};

void PrintTo(const TillCase& c, std::ostream* os) { *os << c.name; }

class ClosedStoreTill : public SessionEnds, public ::testing::WithParamInterface<TillCase> {};

TEST_P(ClosedStoreTill, DoesNotOpen) {
  switchOff(Ground::StoreClosed);
  json body{{"openingFloat", 1000}};
  if (GetParam().atStation) body["postoId"] = postoId;
  // The owner's token is used because closing the store ends the cashier's session. The owner has
  // two stores, so the header says which one is meant.
  Answer a = post("/api/cash/open", body, bearer(owner.idToken, {{"X-Store-Id", storeA}}));
  EXPECT_EQ(a.status, 409) << a.body.dump();
  EXPECT_EQ(a.body["code"], "STORE_CLOSED");
  EXPECT_EQ(a.body["error"], "Esta loja está fechada: não se abrem caixas nela.");
  // Asks for the same till that was refused, by station or by store. A null session shows that the
  // refusal left nothing half opened.
  Answer none = get("/api/cash/current" + std::string(GetParam().atStation ? "?postoId=" + postoId : ""),
                    bearer(owner.idToken, {{"X-Store-Id", storeA}}));
  ASSERT_EQ(none.status, 200) << none.body.dump();
  EXPECT_TRUE(none.body["session"].is_null());
  // An open store still opens one.
  Answer open = post("/api/cash/open", {{"openingFloat", 1000}}, bearer(owner.idToken, {{"X-Store-Id", storeB}}));
  EXPECT_EQ(open.status, 201) << open.body.dump();
}

INSTANTIATE_TEST_SUITE_P(Tills, ClosedStoreTill,
                         ::testing::Values(TillCase{"StoresOwn", false}, TillCase{"AtItsStation", true}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace zcloud::testing
