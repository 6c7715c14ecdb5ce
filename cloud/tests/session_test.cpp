// Sign-in, token life, renewal and sign-out, and the signed-in user's own profile calls.
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

// Exercises account sessions over HTTP: sign-in and its refusals, id token expiry, renewal,
// sign-out, clean-up of stored rows and the profile calls. Each test starts with a new service and
// an empty in-memory database, makes its users through the test control, and carries the id and
// refresh tokens from one answer into the next call. Time passes by posting advanceSeconds to the
// test clock, and the steps add up within a test. The clean-up test also calls the service object
// directly and counts rows in its database.
class SessionTest : public ServiceTest {};

TEST_F(SessionTest, IdTokenExpiresWithTheClockAndRenewalGivesAWorkingOne) {
  Owner o = makeOwner("ana@example.ao");
  ASSERT_EQ(get("/api/auth/me", bearer(o.idToken)).status, 200);

  // The two steps sit on either side of the 3600-second life: 3599 is still accepted, and 2 more
  // make 3601, which is refused.
  ASSERT_EQ(post("/api/test/clock", {{"advanceSeconds", 3599}}).status, 200);
  EXPECT_EQ(get("/api/auth/me", bearer(o.idToken)).status, 200) << "still inside its hour";
  ASSERT_EQ(post("/api/test/clock", {{"advanceSeconds", 2}}).status, 200);
  Answer expired = get("/api/auth/me", bearer(o.idToken));
  EXPECT_EQ(expired.status, 401);
  EXPECT_EQ(expired.body["code"], "UNAUTHENTICATED");

  Answer renewed = post("/api/auth/proxy/refresh", {{"refreshToken", o.refreshToken}});
  ASSERT_EQ(renewed.status, 200) << renewed.body.dump();
  ASSERT_TRUE(renewed.body["idToken"].is_string());
  // Renewal must issue a new id token and not hand back the expired one; the profile call below
  // then shows that it belongs to the same user.
  EXPECT_NE(renewed.body["idToken"], o.idToken);
  EXPECT_TRUE(renewed.body["refreshToken"].is_string());
  Answer me = get("/api/auth/me", bearer(renewed.body["idToken"]));
  EXPECT_EQ(me.status, 200);
  EXPECT_EQ(me.body["email"], "ana@example.ao");
}

TEST_F(SessionTest, SignOutEndsTheSessionForBothTokens) {
  Owner o = makeOwner("rui@example.ao");
  // Only the id token is presented, yet the refresh token of the same session must stop working
  // too.
  ASSERT_EQ(post("/api/auth/logout", json::object(), bearer(o.idToken)).status, 200);
  EXPECT_EQ(get("/api/auth/me", bearer(o.idToken)).status, 401);
  Answer refused = post("/api/auth/proxy/refresh", {{"refreshToken", o.refreshToken}});
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.body["code"], "INVALID_REFRESH_TOKEN");
}

TEST_F(SessionTest, SignOutOfOneSessionLeavesTheOtherAlive) {
  makeUser({{"email", "dois@example.ao"}});
  // Two sign-ins of one account give two separate sessions, so signing out must go by session and
  // not by user.
  json a = signIn("dois@example.ao");
  json b = signIn("dois@example.ao");
  ASSERT_EQ(post("/api/auth/logout", json::object(), bearer(a["idToken"])).status, 200);
  EXPECT_EQ(get("/api/auth/me", bearer(b["idToken"])).status, 200);
  EXPECT_EQ(post("/api/auth/proxy/refresh", {{"refreshToken", b["refreshToken"]}}).status, 200);
}

TEST_F(SessionTest, RenewalWhoseAnswerWasLostCanBeRepeated) {
  // The refresh token is not rotated: a renewal that reached the service but whose answer never
  // came back must not sign the person out.
  Owner o = makeOwner("perdida@example.ao");
  // This answer is dropped on purpose, to stand for the one that was lost; the same refresh token
  // is then used again.
  ASSERT_EQ(post("/api/auth/proxy/refresh", {{"refreshToken", o.refreshToken}}).status, 200);
  Answer again = post("/api/auth/proxy/refresh", {{"refreshToken", o.refreshToken}});
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(get("/api/auth/me", bearer(again.body["idToken"])).status, 200);
}

TEST_F(SessionTest, RenewalKeepsOlderIdTokensValidUntilTheyExpire) {
  // Requests already in flight with the previous token must not fail because another renewed.
  Owner o = makeOwner("voo@example.ao");
  Answer renewed = post("/api/auth/proxy/refresh", {{"refreshToken", o.refreshToken}});
  ASSERT_EQ(renewed.status, 200);
  EXPECT_EQ(get("/api/auth/me", bearer(o.idToken)).status, 200);
  EXPECT_EQ(get("/api/auth/me", bearer(renewed.body["idToken"])).status, 200);
}

// The refresh token lives 60 days (a setting) from the sign-in; renewing does not extend it, and
// the id tokens of a session past its life stop too.
TEST_F(SessionTest, RefreshTokenDiesAtTheEndOfItsLifetime) {
  // Starting again replaces the service and its in-memory database, so the owner must be made
  // after start(). The life is cut to 10 hours, 36000 s, while the check on testSettings() still
  // covers the default of 60 days.
  Settings s = testSettings();
  s.refreshTokenTtlSeconds = 10 * 3600;
  start(s);
  EXPECT_EQ(testSettings().refreshTokenTtlSeconds, 60 * 24 * 3600);
  Owner o = makeOwner("vida@example.ao");
  // 9 h 30 min is 34200 s, still inside the 36000 s. The id token renewed here would last until
  // 37800 s if only its own hour counted.
  post("/api/test/clock", {{"advanceSeconds", 9 * 3600 + 1800}});
  Answer renewed = post("/api/auth/proxy/refresh", {{"refreshToken", o.refreshToken}});
  ASSERT_EQ(renewed.status, 200);
  // Another 1800 s brings the total to 36000 s, the whole lifetime, and at that point the refresh
  // token is already refused.
  post("/api/test/clock", {{"advanceSeconds", 1800}});
  Answer late = post("/api/auth/proxy/refresh", {{"refreshToken", o.refreshToken}});
  EXPECT_EQ(late.status, 401);
  EXPECT_EQ(late.body["code"], "INVALID_REFRESH_TOKEN");
  EXPECT_EQ(get("/api/auth/me", bearer(renewed.body["idToken"])).status, 401)
      << "an id token issued late in the session ends with it";
  // signIn expects a 200 itself, so this checks that only the session ended and the account can
  // still open a new one.
  signIn("vida@example.ao");
}

TEST_F(SessionTest, PruneRemovesWhatHasOutlivedItsUse) {
  // Reads the service's own database, since HTTP answers do not show which rows remain. step()
  // must run before the column is read, and COUNT(*) always gives one row.
  auto count = [&](const std::string& sql) {
    Stmt q(svc->db(), sql);
    q.step();
    return q.integer(0);
  };
  // Two ways for a session to be over: this one by sign-out, the next by age. The second owner
  // also leaves a keyed request, a reset request and a failed sign-in behind.
  Owner ended = makeOwner("fim@example.ao");
  post("/api/auth/logout", json::object(), bearer(ended.idToken));
  Owner stale = makeOwner("velho@example.ao");
  post("/api/test/things", {{"name", "antigo"}}, bearer(stale.idToken, {{"Idempotency-Key", "k-antigo"}}));
  post("/api/auth/proxy/reset", {{"email", "velho@example.ao"}});
  post("/api/auth/proxy/signin", {{"email", "velho@example.ao"}, {"password", "errada-123"}});
  const Settings& set = svc->settings();
  // Taking the longer of the two lifetimes plus one second puts both the old keyed request and the
  // old session past their end, whichever setting is larger.
  post("/api/test/clock", {{"advanceSeconds", std::max(set.idempotencyTtlSeconds, set.refreshTokenTtlSeconds) + 1}});
  // Made after the jump, so still in use.
  Owner live = makeOwner("vivo@example.ao");
  // The same traces as the old owner's, made after the jump. A prune that emptied whole tables
  // would fail on the session and the idempotency row that must stay.
  post("/api/test/things", {{"name", "novo"}}, bearer(live.idToken, {{"Idempotency-Key", "k-novo"}}));
  post("/api/auth/proxy/reset", {{"email", "vivo@example.ao"}});
  post("/api/auth/proxy/signin", {{"email", "vivo@example.ao"}, {"password", "errada-123"}});
  // The live session's id token is now past its hour.
  post("/api/test/clock", {{"advanceSeconds", 3601}});

  svc->prune();
  // The two session counts work together: no row belongs to another user and one row is left, so
  // the row left is the live owner's.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE uid != '" + live.user["uid"].get<std::string>() + "'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM id_tokens"), 0) << "the live session's token is past its hour";
  EXPECT_EQ(count("SELECT COUNT(*) FROM idempotency"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM idempotency WHERE key = 'k-novo'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM auth_codes"), 0) << "reset codes live an hour";
  // The live owner's failed sign-in is 3601 s old by now, so it has to go along with the old one.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sign_in_failures"), 0);
  // The live session has lost its id token row but not itself: its refresh token must still renew.
  EXPECT_EQ(post("/api/auth/proxy/refresh", {{"refreshToken", live.refreshToken}}).status, 200);
}

struct SignInCase {
  const char* name;
  bool verified;
  const char* password;
  int status;
  const char* code;
  // As a friend defined inside the struct it is found only through its argument type, which is how
  // GoogleTest looks for it. Failures then show the row's name and not its bytes.
  friend void PrintTo(const SignInCase& c, std::ostream* os) { *os << c.name; }
};

class SignInRefusal : public ServiceTest, public ::testing::WithParamInterface<SignInCase> {};

TEST_P(SignInRefusal, AnswersTheErrorBody) {
  const SignInCase& c = GetParam();
  // The same address can serve every row, because each test has its own service and database.
  makeUser({{"email", "conta@example.ao"}, {"verified", c.verified}});
  // Posts directly and not through signIn, which would itself fail on any status but 200.
  Answer a = post("/api/auth/proxy/signin", {{"email", "conta@example.ao"}, {"password", c.password}});
  EXPECT_EQ(a.status, c.status);
  EXPECT_EQ(a.body["success"], false);
  EXPECT_EQ(a.body["code"], c.code);
  EXPECT_TRUE(a.body["error"].is_string() && !a.body["error"].get<std::string>().empty());
  EXPECT_FALSE(a.body.contains("idToken"));
}

// The rows also fix the order of the checks. An unverified account with the right password gets
// 403, but with a wrong one the same 401 as a verified account, and an empty password is a 400
// before either matters.
INSTANTIATE_TEST_SUITE_P(Cases, SignInRefusal,
                         ::testing::Values(SignInCase{"wrongPassword", true, "outra-coisa", 401, "INVALID_CREDENTIALS"},
                                           SignInCase{"unverified", false, "segredo-123", 403, "EMAIL_NOT_VERIFIED"},
                                           // The unconfirmed state is told only to whoever knows the password.
                                           SignInCase{"unverifiedWrongPassword", false, "outra-coisa", 401,
                                                      "INVALID_CREDENTIALS"},
                                           SignInCase{"emptyPassword", true, "", 400, "MISSING_FIELDS"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(SessionTest, SignInIgnoresCaseAndSpacesOfTheEmail) {
  // The address is registered with capitals and used below with other capitals and outer spaces,
  // so both forms must come down to the same one.
  makeUser({{"email", "Maria@Example.ao"}});
  EXPECT_EQ(post("/api/auth/proxy/signin", {{"email", "  maria@example.AO "}, {"password", "segredo-123"}}).status,
            200);
  // An unknown address gets 401, the same status as a wrong password.
  EXPECT_EQ(post("/api/auth/proxy/signin", {{"email", "nobody@example.ao"}, {"password", "segredo-123"}}).status, 401);
}

struct BearerCase {
  const char* name;
  const char* header;
  friend void PrintTo(const BearerCase& c, std::ostream* os) { *os << c.name; }
};

class BadBearer : public ServiceTest, public ::testing::WithParamInterface<BearerCase> {};

TEST_P(BadBearer, IsRefusedWith401) {
  httplib::Headers h;
  // An empty string in the row means that no Authorization header is sent at all, which is not the
  // same as sending an empty one.
  if (*GetParam().header) h.emplace("Authorization", GetParam().header);
  Answer a = get("/api/auth/me", h);
  EXPECT_EQ(a.status, 401);
  EXPECT_EQ(a.body["success"], false);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadBearer,
                         ::testing::Values(BearerCase{"none", ""}, BearerCase{"notBearer", "Basic abc"},
                                           BearerCase{"unknownToken", "Bearer zit_0000"},
                                           BearerCase{"refreshTokenUsedAsIdToken", "Bearer zrt_0000"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(SessionTest, RefreshTokenIsNoBearerToken) {
  Owner o = makeOwner("troca@example.ao");
  // This refresh token belongs to a live session, while the one in the BadBearer rows matches
  // nothing. The refusal must therefore come from the kind of token.
  EXPECT_EQ(get("/api/auth/me", bearer(o.refreshToken)).status, 401);
}

TEST_F(SessionTest, ProfileOfTheOwnerCarriesCompanyAndFullAccess) {
  Owner o = makeOwner("dono@example.ao");
  Answer me = get("/api/auth/me", bearer(o.idToken));
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.body["uid"], o.user["uid"]);
  EXPECT_EQ(me.body["tenantId"], o.user["tenantId"]);
  EXPECT_EQ(me.body["kind"], "account");
  EXPECT_EQ(me.body["tourDoneAt"], "");
  const json& access = me.body["access"];
  EXPECT_EQ(access["owner"], true);
  EXPECT_EQ(access["role"], "dono");
  // The count is exact, so adding or removing a permission means changing it here.
  EXPECT_EQ(access["perms"].size(), 15u);
  // An owner's storeIds is null, not a list of the company's stores.
  EXPECT_TRUE(access["storeIds"].is_null());
  EXPECT_FALSE(me.body.contains("success")) << "the profile is cached by the page as it comes";
}

TEST_F(SessionTest, UserWithoutCompanyHasEmptyTenantAndNullTenantRecord) {
  makeUser({{"email", "novo@example.ao"}});
  json t = signIn("novo@example.ao");
  // The missing company shows in three ways: an empty string in the profile, a 200 with a null
  // tenant, and the NO_TENANT code from a team call.
  EXPECT_EQ(get("/api/auth/me", bearer(t["idToken"])).body["tenantId"], "");
  Answer tenant = get("/api/tenant", bearer(t["idToken"]));
  EXPECT_EQ(tenant.status, 200);
  EXPECT_TRUE(tenant.body["tenant"].is_null());
  EXPECT_EQ(get("/api/team/stores", bearer(t["idToken"])).body["code"], "NO_TENANT");
}

TEST_F(SessionTest, SyncTakesANameOnlyWhenTheUserHasNone) {
  makeUser({{"email", "google@example.ao"}});
  json t = signIn("google@example.ao");
  // The user was made without a name, so this one is taken, with its outer spaces removed.
  Answer first = post("/api/auth/sync", {{"name", " Ana Gomes "}, {"avatarUrl", "https://img.example/a.png"}},
                      bearer(t["idToken"]));
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.body["name"], "Ana Gomes");
  EXPECT_EQ(first.body["avatarUrl"], "https://img.example/a.png");
  // A later name is passed over and the answer still carries the first one.
  Answer second = post("/api/auth/sync", {{"name", "Outro Nome"}}, bearer(t["idToken"]));
  EXPECT_EQ(second.body["name"], "Ana Gomes");
  EXPECT_EQ(post("/api/auth/sync", json::object(), bearer(t["idToken"])).status, 200) << "both members are optional";
}

TEST_F(SessionTest, PatchMeRenamesAndRefusesAnEmptyName) {
  Owner o = makeOwner("nome@example.ao");
  // call() takes the body by pointer, so it needs a named object that lives through the request.
  json rename{{"name", "  Joana  "}};
  Answer ok = call("PATCH", "/api/auth/me", &rename, bearer(o.idToken));
  ASSERT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body["name"], "Joana");
  EXPECT_EQ(get("/api/auth/me", bearer(o.idToken)).body["name"], "Joana");
  // Spaces alone are trimmed to nothing and count as an empty name.
  json blank{{"name", "   "}};
  Answer refused = call("PATCH", "/api/auth/me", &blank, bearer(o.idToken));
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body["code"], "INVALID_NAME");
}

TEST_F(SessionTest, TourDoneIsRecordedOnceAndShowsInTheProfile) {
  Owner o = makeOwner("tour@example.ao");
  Answer first = post("/api/auth/tour", {{"done", true}}, bearer(o.idToken));
  ASSERT_EQ(first.status, 200);
  const std::string at = first.body["tourDoneAt"];
  EXPECT_TRUE(msFromIso(at).has_value()) << at;
  // Without this minute a second recording could carry nearly the same time; with it, an equal
  // mark shows that the first was kept.
  post("/api/test/clock", {{"advanceSeconds", 60}});
  EXPECT_EQ(post("/api/auth/tour", {{"done", true}}, bearer(o.idToken)).body["tourDoneAt"], at);
  EXPECT_EQ(get("/api/auth/me", bearer(o.idToken)).body["tourDoneAt"], at);
}

TEST_F(SessionTest, TourReplayWithItsKeyAnswersTheCallersOwnMark) {
  Owner o = makeOwner("chave@example.ao");
  // The cashier is placed in the owner's company, since the point is what happens when two people
  // of one company send the same key.
  json staff = makeUser(
      {{"email", "caixa@example.ao"}, {"owner", false}, {"tenantId", o.user["tenantId"]}, {"permissions", {"sell"}}});
  const std::string staffToken = signIn("caixa@example.ao").value("idToken", "");
  const httplib::Headers ownerKey = bearer(o.idToken, {{"Idempotency-Key", "tour-1"}});

  Answer first = post("/api/auth/tour", {{"done", true}}, ownerKey);
  ASSERT_EQ(first.status, 200) << first.body.dump();
  post("/api/test/clock", {{"advanceSeconds", 60}});
  Answer again = post("/api/auth/tour", {{"done", true}}, ownerKey);
  // The mark alone would prove little, because the tour is recorded only once anyway. The header
  // shows that this answer was replayed by its key.
  EXPECT_EQ(again.header("Idempotent-Replayed"), "true");
  EXPECT_EQ(again.body["tourDoneAt"], first.body["tourDoneAt"]);

  // Keys are shared by a company's people: the same key from the cashier marks the cashier, and
  // does not hand over the owner's mark.
  Answer cashier = post("/api/auth/tour", {{"done", true}}, bearer(staffToken, {{"Idempotency-Key", "tour-1"}}));
  ASSERT_EQ(cashier.status, 200) << cashier.body.dump();
  // The clock moved 60 s after the owner's mark, so a cashier's mark of its own has to differ;
  // equal marks would mean that the owner's stored answer was handed over.
  EXPECT_NE(cashier.body["tourDoneAt"], first.body["tourDoneAt"]);
  EXPECT_EQ(get("/api/auth/me", bearer(staffToken)).body["tourDoneAt"], cashier.body["tourDoneAt"]);
  EXPECT_EQ(get("/api/auth/me", bearer(o.idToken)).body["tourDoneAt"], first.body["tourDoneAt"]);
}

}  // namespace
}  // namespace zcloud::testing
