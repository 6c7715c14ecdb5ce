// The page asks for "<endpoint>/api/..." with an endpoint that already ends in "/api": every route
// answers under "/api/api/..." as well as under "/api/...".
#include "http/mount.h"
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

// Checks that a path with the API mount doubled is served like the plain one. The first test takes
// the path function alone, text in and text out; the suite after it sends the same requests to a
// running service under both prefixes. There a user signs in first, and the token from that answer
// is used for the routes that need a session.
TEST(ApiMount, DropsExactlyOneLeadingMount) {
  // Just one mount is dropped, so three become two. The second "api" must be a whole segment:
  // "/api/apiary" stays as it is, while "/api/api" with nothing after it still becomes "/api".
  const std::pair<const char*, const char*> cases[] = {
      {"/api/api/health", "/api/health"},
      {"/api/api/auth/proxy/signin", "/api/auth/proxy/signin"},
      {"/api/api/api/health", "/api/api/health"},
      {"/api/health", "/api/health"},
      {"/api/apiary", "/api/apiary"},
      {"/api/api", "/api"},
      {"/apiapi/health", "/apiapi/health"},
      {"/", "/"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(stripApiMount(in), out) << in;
}

// Takes only the parameter interface, because ServiceTest already brings the gtest base class and
// TestWithParam would add a second one.
class MountedRoutes : public ServiceTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(MountedRoutes, SessionRoutesAnswerTheSameUnderBothForms) {
  const std::string prefix = GetParam();
  makeUser({{"email", "montagem@empresa.ao"}, {"tenant", {{"name", "Montagem, Lda"}}}});
  Answer in = post(prefix + "/auth/proxy/signin", {{"email", "montagem@empresa.ao"}, {"password", "segredo-123"}});
  ASSERT_EQ(in.status, 200) << in.body.dump();
  const std::string token = in.body["idToken"];

  EXPECT_EQ(get(prefix + "/health").status, 200);
  Answer tenant = get(prefix + "/tenant", bearer(token));
  ASSERT_EQ(tenant.status, 200);
  EXPECT_EQ(tenant.body["tenant"]["company"]["name"], "Montagem, Lda") << tenant.body.dump();
  // The query string must not disturb the removal of the mount.
  Answer me = get(prefix + "/auth/me?x=1", bearer(token));
  EXPECT_EQ(me.status, 200);
  EXPECT_EQ(me.body["email"], "montagem@empresa.ao");

  Answer unknown = get(prefix + "/nada-aqui");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body["code"], "NOT_FOUND");
}

TEST_P(MountedRoutes, InjectedFaultsMatchTheUnmountedPrefix) {
  const std::string prefix = GetParam();
  // The fault is set for the plain path in both runs. With the doubled prefix it can match only if
  // the mount is dropped before faults are looked up.
  ASSERT_EQ(post("/api/test/faults", {{"pathPrefix", "/api/health"}, {"kind", "status"}, {"status", 503}}).status, 200);
  EXPECT_EQ(get(prefix + "/health").status, 503);
  // Clears the fault through the prefix under test, and the request after it shows that the route
  // is back.
  ASSERT_EQ(call("DELETE", prefix + "/test/faults").status, 200);
  EXPECT_EQ(get(prefix + "/health").status, 200);
}

// The names follow the position in Values, so a new prefix needs a name here. The prefixes cannot
// serve as names themselves, since gtest does not accept slashes.
INSTANTIATE_TEST_SUITE_P(Forms, MountedRoutes, ::testing::Values("/api", "/api/api"),
                         [](const auto& row) { return std::string(row.index == 0 ? "Plain" : "Doubled"); });

}  // namespace
}  // namespace zcloud::testing
