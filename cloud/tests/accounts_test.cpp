// E-mail accounts over HTTP: sign-up and its verification link, password reset, one-time codes.
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

// Adds to the service fixture a way to get at e-mailed codes, so a test can follow a link without
// real mail.
class AccountsTest : public ServiceTest {
 protected:
  // Each match overwrites the one before, so the last message of that kind in the mailbox's order
  // wins. Without a match the result is empty, which a test should check before using the code.
  std::string codeOf(const std::string& email, const std::string& kind) {
    Answer box = get("/api/test/mailbox?email=" + email);
    std::string code;
    for (const auto& m : box.body["messages"])
      if (m["kind"] == kind) code = m["code"];
    return code;
  }
};

TEST_F(AccountsTest, SignUpVerifyThenSignIn) {
  // This call uses the doubled /api/api prefix and the later ones the single form, so both must
  // reach the same accounts.
  Answer up = post("/api/api/auth/proxy/signup",
                   {{"name", "Joana"}, {"email", "joana@novo.ao"}, {"password", "segredo-123"}});
  ASSERT_EQ(up.status, 201) << up.body.dump();
  EXPECT_EQ(up.body["email"], "joana@novo.ao");

  // The password is right, so the refusal is a 403 with its own code, not the 401 of a wrong
  // password.
  Answer before = post("/api/auth/proxy/signin", {{"email", "joana@novo.ao"}, {"password", "segredo-123"}});
  EXPECT_EQ(before.status, 403);
  EXPECT_EQ(before.body["code"], "EMAIL_NOT_VERIFIED");

  Answer box = get("/api/test/mailbox?email=joana@novo.ao");
  // An ASSERT, because the next line reads element 0.
  ASSERT_EQ(box.body["messages"].size(), 1u);
  const json msg = box.body["messages"][0];
  EXPECT_EQ(msg["kind"], "verifyEmail");
  EXPECT_NE(msg["link"].get<std::string>().find("mode=verifyEmail&oobCode=" + msg["code"].get<std::string>()),
            std::string::npos);

  // The code alone confirms the account; no password or session goes with it. The next check
  // compares the whole body, so an extra field in the answer would fail it.
  Answer done = post("/api/auth/proxy/action", {{"mode", "verifyEmail"}, {"oobCode", msg["code"]}});
  ASSERT_EQ(done.status, 200) << done.body.dump();
  EXPECT_EQ(done.body, json({{"email", "joana@novo.ao"}, {"done", true}}));
  signIn("joana@novo.ao");

  // The same code a second time is refused: confirming uses it up.
  Answer again = post("/api/auth/proxy/action", {{"mode", "verifyEmail"}, {"oobCode", msg["code"]}});
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.body["code"], "INVALID_OOB_CODE");
}

// Follows the number of messages: 1 after sign-up, still 1 after the wrong password, 2 after the
// right one.
TEST_F(AccountsTest, ResendNeedsThePasswordAndSendsAFreshCode) {
  post("/api/auth/proxy/signup", {{"email", "rui@novo.ao"}, {"password", "segredo-123"}});
  EXPECT_EQ(post("/api/auth/proxy/resend-verification", {{"email", "rui@novo.ao"}, {"password", "errada-123"}}).status,
            401);
  EXPECT_EQ(get("/api/test/mailbox?email=rui@novo.ao").body["messages"].size(), 1u);
  EXPECT_EQ(post("/api/auth/proxy/resend-verification", {{"email", "rui@novo.ao"}, {"password", "segredo-123"}}).status,
            200);
  EXPECT_EQ(get("/api/test/mailbox?email=rui@novo.ao").body["messages"].size(), 2u);
}

// Covers an account from makeUser and one signed up but not yet confirmed; both get a 200.
TEST_F(AccountsTest, ResendOpensNoSession) {
  makeUser({{"email", "ja@novo.ao"}});
  post("/api/auth/proxy/signup", {{"email", "ainda@novo.ao"}, {"password", "segredo-123"}});
  for (const char* email : {"ja@novo.ao", "ainda@novo.ao"})
    EXPECT_EQ(post("/api/auth/proxy/resend-verification", {{"email", email}, {"password", "segredo-123"}}).status, 200);
  // Counts the whole table, which works because this test never signs in. A session opened by
  // sign-up itself would fail it too.
  Stmt q(svc->db(), "SELECT COUNT(*) FROM sessions");
  q.step();
  EXPECT_EQ(q.integer(0), 0);
}

// Using one reset code voids every other: an older link does not work after a reset.
TEST_F(AccountsTest, UsingOneResetCodeVoidsTheOthers) {
  makeUser({{"email", "duas@empresa.ao"}});
  post("/api/auth/proxy/reset", {{"email", "duas@empresa.ao"}});
  // Must be read before the second request, as codeOf returns only the last code.
  const std::string older = codeOf("duas@empresa.ao", "resetPassword");
  post("/api/auth/proxy/reset", {{"email", "duas@empresa.ao"}});
  const std::string newer = codeOf("duas@empresa.ao", "resetPassword");
  ASSERT_NE(older, newer);
  ASSERT_EQ(
      post("/api/auth/proxy/action", {{"mode", "resetPassword"}, {"oobCode", newer}, {"newPassword", "nova-senha-1"}})
          .status,
      200);
  // The first body only looks at the code, the second also sets a password; a voided code must
  // fail both ways.
  for (const json& body : {json{{"mode", "resetPassword"}, {"oobCode", older}},
                           json{{"mode", "resetPassword"}, {"oobCode", older}, {"newPassword", "do-atacante-1"}}}) {
    Answer a = post("/api/auth/proxy/action", body);
    EXPECT_EQ(a.status, 400) << body.dump();
    EXPECT_EQ(a.body["code"], "INVALID_OOB_CODE");
  }
  // Shows that the password set with the newer code is the one in force.
  signIn("duas@empresa.ao", "nova-senha-1");
}

// Status and body must be equal for both addresses, so the answer does not tell whether an account
// exists. Only the mailbox shows the difference.
TEST_F(AccountsTest, ResetAnswersAlikeForKnownAndUnknownAddresses) {
  makeUser({{"email", "conhecida@empresa.ao"}});
  Answer known = post("/api/auth/proxy/reset", {{"email", "conhecida@empresa.ao"}});
  Answer unknown = post("/api/auth/proxy/reset", {{"email", "ninguem@empresa.ao"}});
  EXPECT_EQ(known.status, 200);
  EXPECT_EQ(known.status, unknown.status);
  EXPECT_EQ(known.body, unknown.body);
  EXPECT_TRUE(get("/api/test/mailbox?email=ninguem@empresa.ao").body["messages"].empty());

  const std::string code = codeOf("conhecida@empresa.ao", "resetPassword");
  ASSERT_FALSE(code.empty());
  // Looking at the link does not use it; setting the password does, and signs old sessions out.
  json old = signIn("conhecida@empresa.ao");
  // Without newPassword the action only reports whose code it is, with done false, and the code
  // stays usable for the next call.
  Answer look = post("/api/auth/proxy/action", {{"mode", "resetPassword"}, {"oobCode", code}});
  EXPECT_EQ(look.body, json({{"email", "conhecida@empresa.ao"}, {"done", false}}));
  Answer set = post("/api/auth/proxy/action",
                    {{"mode", "resetPassword"}, {"oobCode", code}, {"newPassword", "nova-senha-9"}});
  EXPECT_EQ(set.body, json({{"email", "conhecida@empresa.ao"}, {"done", true}}));
  signIn("conhecida@empresa.ao", "nova-senha-9");
  EXPECT_EQ(post("/api/auth/proxy/signin", {{"email", "conhecida@empresa.ao"}, {"password", "segredo-123"}}).status,
            401);
  // This refresh token was issued before the reset, so its refusal shows that old sessions end
  // with the old password.
  EXPECT_EQ(post("/api/auth/proxy/refresh", {{"refreshToken", old["refreshToken"]}}).status, 401);
  EXPECT_EQ(
      post("/api/auth/proxy/action", {{"mode", "resetPassword"}, {"oobCode", code}, {"newPassword", "outra-senha-9"}})
          .status,
      400);
}

// The e-mail in the answer is the last part of the token, after the second colon; the name comes
// from the body.
TEST_F(AccountsTest, SyncTakesTheTestIdentityTokenInTestModeOnly) {
  const std::string token = "test:g-123:ana.google@empresa.ao";
  Answer sync = post("/api/api/auth/sync", {{"name", "Ana Google"}}, bearer(token));
  ASSERT_EQ(sync.status, 200) << sync.body.dump();
  EXPECT_EQ(sync.body["email"], "ana.google@empresa.ao");
  EXPECT_EQ(sync.body["name"], "Ana Google");
  // The same uid shows that the token leads back to the account sync made, not to a second one.
  EXPECT_EQ(get("/api/auth/me", bearer(token)).body["uid"], sync.body["uid"]);
  EXPECT_EQ(post("/api/auth/sync", json::object(), bearer("google-id")).status, 401);

  // Starts the service with test mode off; the token accepted above must now get a 401.
  Settings s = testSettings();
  s.testMode = false;
  start(s);
  Answer off = post("/api/auth/sync", json::object(), bearer(token));
  EXPECT_EQ(off.status, 401);
  EXPECT_EQ(off.body["code"], "UNAUTHENTICATED");
}

// One way to misuse a fresh reset code. The name becomes part of the test's name, so it must be
// unique and use only letters, digits or underscores.
struct BadCode {
  const char* name;
  const char* mode;  // mode used to check the code of a fresh reset e-mail
  // How far the service's clock moves after the code is issued; 0 leaves it alone.
  int64_t advanceSeconds;
};

class RefusedCodes : public AccountsTest, public ::testing::WithParamInterface<BadCode> {};

TEST_P(RefusedCodes, AreRefusedAndChangeNothing) {
  makeUser({{"email", "codigo@empresa.ao"}});
  post("/api/auth/proxy/reset", {{"email", "codigo@empresa.ao"}});
  const std::string code = codeOf("codigo@empresa.ao", "resetPassword");
  if (GetParam().advanceSeconds) post("/api/test/clock", {{"advanceSeconds", GetParam().advanceSeconds}});
  Answer a = post("/api/auth/proxy/action",
                  {{"mode", GetParam().mode}, {"oobCode", code}, {"newPassword", "nova-senha-9"}});
  EXPECT_EQ(a.status, 400) << a.body.dump();
  EXPECT_EQ(a.body["success"], false);
  // Signing in as before shows that the refused call did not change the password, though it
  // carried a new one.
  signIn("codigo@empresa.ao");
}

// 3601 seconds is one second past an hour, by when the code must have expired. The other rows keep
// the clock still, so the mode alone causes the refusal.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedCodes,
                         ::testing::Values(BadCode{"Expired", "resetPassword", 3601},
                                           BadCode{"OtherKind", "verifyEmail", 0},
                                           BadCode{"UnknownMode", "changeEmail", 0}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace zcloud::testing
