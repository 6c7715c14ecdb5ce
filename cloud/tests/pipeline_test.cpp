// The machinery every endpoint shares, exercised through the test-only "things" resource:
// error bodies, CORS, client ids, idempotency, conflicts, store scope and company isolation.
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

// Sends real HTTP requests to a running service and checks the answer and then, where it matters,
// the stored records, because a right status alone does not show that nothing was written. The
// fixture prepares a company with two stores, and createThing posts as its owner. Tables of cases
// drive the checks on error bodies, origins and store headers; the other tests walk through a
// sequence of calls in which later requests depend on what earlier ones left behind.
// WriteTransaction stands apart, with a service and a route of its own.
class PipelineTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // The array names a store beyond the company's first, which is why two stores are read below.
    // Tests rely on their order: a request without X-Store-Id works in the one at index 0.
    owner = makeOwner("dona@empresa-a.ao", json::array({"Loja do Kinaxixi"}));
    mainStore = owner.user["stores"][0]["id"];
    secondStore = owner.user["stores"][1]["id"];
  }
  // Without an X-Store-Id in extra the record lands in the main store. Callers that need another
  // token, as a member's or a second company's, call post directly.
  Answer createThing(const json& body, httplib::Headers extra = {}) {
    return post("/api/test/things", body, bearer(owner.idToken, std::move(extra)));
  }
  Owner owner;
  std::string mainStore, secondStore;
};

// ---- error bodies --------------------------------------------------------------------------

struct ErrorCase {
  const char* name;
  const char* method;
  const char* path;
  const char* body;  // raw text, nullptr for none
  bool signedIn;
  int status;
  const char* code;
  // GoogleTest prints a parameter through this function; without it a failure would show the raw
  // bytes of the struct instead of the case's name.
  friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }
};

// PipelineTest is a Test already, so only the parameter interface is added. TestWithParam would
// bring in a second Test base.
class ErrorBody : public PipelineTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorBody, HasSuccessFalseErrorAndCode) {
  const ErrorCase& c = GetParam();
  httplib::Client cli("127.0.0.1", port);
  httplib::Headers h;
  if (c.signedIn) h = bearer(owner.idToken);
  // Any method other than GET or DELETE goes out as a POST, so a row with a new method needs a
  // branch here. A null body is sent as an empty one.
  httplib::Result r = std::string(c.method) == "GET" ? cli.Get(c.path, h)
                      : std::string(c.method) == "DELETE"
                          ? cli.Delete(c.path, h)
                          : cli.Post(c.path, h, c.body ? c.body : "", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, c.status);
  EXPECT_NE(r->get_header_value("Content-Type").find("application/json"), std::string::npos);
  // Parsing without exceptions turns a body that is no JSON into a discarded value, so the next
  // check fails and shows the raw text instead of the test ending in a throw.
  json b = json::parse(r->body, nullptr, false);
  ASSERT_TRUE(b.is_object()) << r->body;
  EXPECT_EQ(b["success"], false);
  EXPECT_EQ(b["code"], c.code);
  ASSERT_TRUE(b["error"].is_string());
  EXPECT_FALSE(b["error"].get<std::string>().empty());
  EXPECT_FALSE(b.contains("current")) << "current comes only with a conflict";
}

// The rows stop at different stages: no such path, a known path with another method, unreadable
// JSON, no session, and then the checks on the record itself. "{}" is valid JSON and so gets as
// far as the missing name. The case names become part of the test names, so they must be unique
// and hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorBody,
    ::testing::Values(ErrorCase{"unknownPath", "GET", "/api/nada", nullptr, true, 404, "NOT_FOUND"},
                      ErrorCase{"wrongMethod", "DELETE", "/api/auth/me", nullptr, true, 405, "METHOD_NOT_ALLOWED"},
                      ErrorCase{"badJson", "POST", "/api/test/things", "{nome:", true, 400, "BAD_JSON"},
                      ErrorCase{"noSession", "GET", "/api/tenant", nullptr, false, 401, "UNAUTHENTICATED"},
                      ErrorCase{"missingName", "POST", "/api/test/things", "{}", true, 400, "INVALID_NAME"},
                      ErrorCase{"unknownRecord", "GET", "/api/test/things/th_x", nullptr, true, 404, "NOT_FOUND"},
                      ErrorCase{"badClientId", "POST", "/api/test/things", R"({"id":"a b","name":"x"})", true, 400,
                                "INVALID_ID"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(PipelineTest, BodyIsReadAsJsonUnlessItsTypeSaysOtherwise) {
  httplib::Client cli("127.0.0.1", port);
  // fetch() labels a string body text/plain when the caller sets no type.
  auto text = cli.Post("/api/test/things", bearer(owner.idToken), R"({"name":"texto"})", "text/plain;charset=UTF-8");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->status, 201) << text->body;
  // An image type keeps the body from being read as JSON. The handler then finds no name, which
  // gives INVALID_NAME, where a parse attempt would have ended in BAD_JSON.
  auto bytes = cli.Post("/api/test/things", bearer(owner.idToken), "\x89PNG", "image/png");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(json::parse(bytes->body)["code"], "INVALID_NAME") << "raw bytes are no malformed JSON";
}

// ---- CORS ------------------------------------------------------------------------------------

struct OriginCase {
  const char* name;
  const char* origin;
  bool allowed;
  friend void PrintTo(const OriginCase& c, std::ostream* os) { *os << c.name; }
};

// Uses the same fixture as the other tests, although a preflight needs no session: a browser sends
// it without the Authorization header.
class Preflight : public PipelineTest, public ::testing::WithParamInterface<OriginCase> {};

TEST_P(Preflight, AnswersAllowedOriginsOnly) {
  const OriginCase& c = GetParam();
  // The path asked for requires a session, yet no token goes along. A preflight answered with 401
  // would stop the browser from sending the real request.
  Answer a = call("OPTIONS", "/api/auth/me", nullptr,
                  {{"Origin", c.origin},
                   {"Access-Control-Request-Method", "GET"},
                   {"Access-Control-Request-Headers", "authorization,x-store-id"}});
  if (c.allowed) {
    EXPECT_EQ(a.status, 204);
    // The answer must name the very origin that asked, so a fixed value or a wildcard would fail
    // here.
    EXPECT_EQ(a.header("Access-Control-Allow-Origin"), c.origin);
    const std::string headers = a.header("Access-Control-Allow-Headers");
    // A browser blocks the real request when it carries a header that the preflight answer does
    // not list, so a header missing here cuts off the calls that use it.
    for (const char* h : {"Authorization", "X-Store-Id", "Idempotency-Key", "X-Base-Updated-At", "X-Firebase-AppCheck"})
      EXPECT_NE(headers.find(h), std::string::npos) << h;
    EXPECT_NE(a.header("Access-Control-Allow-Methods").find("PATCH"), std::string::npos);
  } else {
    // A refused origin gets an ordinary error body but no allow-origin value, so a browser does
    // not let the page read the answer.
    EXPECT_EQ(a.status, 403);
    EXPECT_EQ(a.header("Access-Control-Allow-Origin"), "");
    EXPECT_EQ(a.body["code"], "ORIGIN_NOT_ALLOWED");
  }
}

// The free port is allowed because the test settings have test mode on; another test below turns
// it off. The lookalike row shows that a matching beginning of the host is not enough, and the
// https row that the scheme counts too. "null" is what browsers send for an opaque origin, such as
// a sandboxed frame.
INSTANTIATE_TEST_SUITE_P(Cases, Preflight,
                         ::testing::Values(OriginCase{"desktopHost", "zuvarento://localhost", true},
                                           OriginCase{"devServerLocalhost", "http://localhost:1420", true},
                                           OriginCase{"devServerLoopback", "http://127.0.0.1:1420", true},
                                           OriginCase{"testModeFreePort", "http://127.0.0.1:39123", true},
                                           OriginCase{"foreignSite", "https://evil.example", false},
                                           OriginCase{"lookalikeHost", "http://127.0.0.1.evil.example:1420", false},
                                           OriginCase{"httpsLocalhost", "https://localhost:1420", false},
                                           OriginCase{"nullOrigin", "null", false}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(PipelineTest, ForeignOriginIsRefusedBeforeAnyWrite) {
  Answer a = createThing({{"name", "via outro site"}}, {{"Origin", "https://evil.example"}});
  EXPECT_EQ(a.status, 403);
  // The empty list is the point of the test: a 403 sent after the record was stored would pass the
  // check above. This request carries no Origin and is answered normally.
  EXPECT_EQ(get("/api/test/things", bearer(owner.idToken)).body["total"], 0);
}

TEST_F(PipelineTest, AnswersToAnAllowedOriginCarryItsCorsHeaderAlsoOnErrors) {
  Answer ok = get("/api/health", {{"Origin", "zuvarento://localhost"}});
  EXPECT_EQ(ok.header("Access-Control-Allow-Origin"), "zuvarento://localhost");
  // No token is sent, so this is refused for lack of a session. CORS headers added just to
  // successful answers would hide the 401 from the page.
  Answer refused = get("/api/tenant", {{"Origin", "zuvarento://localhost"}});
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.header("Access-Control-Allow-Origin"), "zuvarento://localhost")
      << "the page must be able to read the 401 to renew its session";
}

TEST_F(PipelineTest, OutsideTestModeAFreeLoopbackPortIsNoAllowedOrigin) {
  Settings s = testSettings();
  s.testMode = false;
  // SetUp has already started a service with test mode on, so the changed settings need a second
  // start. The calls below use no session, as the owner made in SetUp belongs to the earlier
  // start.
  start(s);
  EXPECT_EQ(call("OPTIONS", "/api/health", nullptr, {{"Origin", "http://127.0.0.1:39123"}}).status, 403);
  // Port 1420 stays allowed with test mode off, while 39123 above is refused: the development
  // server's origin does not depend on test mode, the free choice of port does.
  EXPECT_EQ(call("OPTIONS", "/api/health", nullptr, {{"Origin", "http://127.0.0.1:1420"}}).status, 204);
  EXPECT_EQ(post("/api/test/users", {{"email", "x@example.ao"}, {"password", "segredo-123"}}).status, 404)
      << "test controls exist only in test mode";
}

// ---- client ids ------------------------------------------------------------------------------

TEST_F(PipelineTest, CreateKeepsTheClientIdAndAReplayAnswersTheSameRecord) {
  // The prefix and 32 characters, the same shape as the ids the service makes itself.
  const std::string id = "th_0123456789abcdef0123456789abcdef";
  Answer first = createThing({{"id", id}, {"name", "Arroz"}});
  ASSERT_EQ(first.status, 201) << first.body.dump();
  EXPECT_EQ(first.body["item"]["id"], id);

  // No Idempotency-Key goes along, so the client id alone makes this a replay. The changed name
  // shows that the first record wins, and 200 in place of 201 tells the client that nothing was
  // created.
  Answer replay = createThing({{"id", id}, {"name", "Arroz (reenvio)"}});
  EXPECT_EQ(replay.status, 200);
  EXPECT_EQ(replay.body["item"], first.body["item"]) << "a replay writes nothing";
  EXPECT_EQ(get("/api/test/things", bearer(owner.idToken)).body["total"], 1);
}

TEST_F(PipelineTest, CreateWithoutIdGetsOneOfThePrefix) {
  Answer a = createThing({{"name", "Feijão"}});
  ASSERT_EQ(a.status, 201);
  const std::string id = a.body["item"]["id"];
  // Searching backwards from position 0 can match only at the start, so this asks whether the id
  // begins with "th_".
  EXPECT_EQ(id.rfind("th_", 0), 0u);
  EXPECT_EQ(id.size(), 3u + 32u);
}

TEST_F(PipelineTest, TheSameClientIdInTwoCompaniesMakesTwoRecords) {
  Owner other = makeOwner("dono@empresa-b.ao");
  const json body{{"id", "th_shared"}, {"name", "A"}};
  ASSERT_EQ(createThing(body).status, 201);
  // Ids are unique within a company. If the lookup for a replay ignored the company, this call
  // would answer 200 with the name "A".
  Answer b = post("/api/test/things", {{"id", "th_shared"}, {"name", "B"}}, bearer(other.idToken));
  EXPECT_EQ(b.status, 201) << "B must not be handed A's record";
  EXPECT_EQ(b.body["item"]["name"], "B");
}

// ---- idempotency -----------------------------------------------------------------------------

TEST_F(PipelineTest, KeyOfARefusedRequestCanBeUsedAgain) {
  // The empty object fails on its missing name. The next request uses the key with a different
  // body, which would be answered 409 if the refusal had used the key up.
  Answer refused = createThing(json::object(), {{"Idempotency-Key", "venda-1"}});
  ASSERT_EQ(refused.status, 400);
  Answer ok = createThing({{"name", "Óleo"}}, {{"Idempotency-Key", "venda-1"}});
  EXPECT_EQ(ok.status, 201) << ok.body.dump();
  EXPECT_EQ(ok.body["item"]["name"], "Óleo");
}

TEST_F(PipelineTest, KeyAfterSuccessAnswersTheStoredAnswerOnlyForTheSameBody) {
  Answer first = createThing({{"name", "Açúcar"}}, {{"Idempotency-Key", "venda-2"}});
  ASSERT_EQ(first.status, 201);
  // The stored answer comes back with its original status and body, and the header alone tells it
  // from a first answer. A client that lost the first reply can therefore treat both alike.
  Answer again = createThing({{"name", "Açúcar"}}, {{"Idempotency-Key", "venda-2"}});
  EXPECT_EQ(again.status, 201);
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(again.header("Idempotent-Replayed"), "true");
  // The key is tied to the body it was first sent with. Replaying the old answer here would tell
  // the client that "Outra coisa" had been saved.
  Answer other = createThing({{"name", "Outra coisa"}}, {{"Idempotency-Key", "venda-2"}});
  EXPECT_EQ(other.status, 409);
  EXPECT_EQ(other.body["code"], "IDEMPOTENCY_KEY_REUSED");
  EXPECT_EQ(get("/api/test/things", bearer(owner.idToken)).body["total"], 1);
}

TEST_F(PipelineTest, KeysOfOneCompanyDoNotAnswerAnother) {
  Owner other = makeOwner("dono@empresa-b.ao");
  ASSERT_EQ(createThing({{"name", "de A"}}, {{"Idempotency-Key", "k"}}).status, 201);
  // Same key, other company and other body: were keys shared, this would meet either the stored
  // answer of A or a 409.
  Answer b = post("/api/test/things", {{"name", "de B"}}, bearer(other.idToken, {{"Idempotency-Key", "k"}}));
  EXPECT_EQ(b.status, 201);
  EXPECT_EQ(b.body["item"]["name"], "de B");
}

TEST_F(PipelineTest, ConcurrentRequestsWithOneKeyMakeOneRecord) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so each thread writes its own element without a lock and the
  // vector does not move. The joins below come before the first read.
  std::vector<Answer> answers(6);
  for (size_t i = 0; i < answers.size(); ++i)
    threads.emplace_back([&, i] { answers[i] = createThing({{"name", "x"}}, {{"Idempotency-Key", "corrida"}}); });
  for (auto& t : threads) t.join();
  // All six send the same body, so the requests that lose the race must get the winner's answer,
  // 201 and the same id, and not an error for a key in use.
  for (const auto& a : answers) {
    EXPECT_EQ(a.status, 201);
    EXPECT_EQ(a.body["item"]["id"], answers[0].body["item"]["id"]);
  }
  EXPECT_EQ(get("/api/test/things", bearer(owner.idToken)).body["total"], 1);
}

// ---- conflicts -------------------------------------------------------------------------------

TEST_F(PipelineTest, UpdateWithAStaleBaseIsRefusedWithTheCurrentRecord) {
  Answer created = createThing({{"name", "v1"}, {"price", 10}});
  const std::string id = created.body["item"]["id"];
  // The record's updatedAt serves as its version: the client sends back the one it last saw, and
  // the service compares it with the stored one.
  const std::string base = created.body["item"]["updatedAt"];

  json v2{{"name", "v2"}, {"price", 12}};
  Answer updated = call("PUT", "/api/test/things/" + id, &v2, bearer(owner.idToken, {{"X-Base-Updated-At", base}}));
  ASSERT_EQ(updated.status, 200) << updated.body.dump();
  EXPECT_NE(updated.body["item"]["updatedAt"], base) << "an update within the same millisecond still moves the time";

  json stale{{"name", "v3 de outro posto"}, {"price", 99}};
  // Sends the same base as the update before, which is stale now because that update moved
  // updatedAt. This is the case of two tills editing the same copy.
  Answer conflict = call("PUT", "/api/test/things/" + id, &stale, bearer(owner.idToken, {{"X-Base-Updated-At", base}}));
  EXPECT_EQ(conflict.status, 409);
  EXPECT_EQ(conflict.body["success"], false);
  EXPECT_EQ(conflict.body["code"], "CONFLICT");
  // The refusal carries the record as it stands, so the client can show or merge it without
  // another read.
  EXPECT_EQ(conflict.body["current"], updated.body["item"]);
  EXPECT_EQ(get("/api/test/things/" + id, bearer(owner.idToken)).body["item"]["name"], "v2");
}

TEST_F(PipelineTest, UpdateWithoutBaseOrWithTheCurrentBaseApplies) {
  const std::string id = createThing({{"name", "v1"}}).body["item"]["id"];
  json v2{{"name", "v2"}};
  // Without X-Base-Updated-At there is nothing to compare, so the write goes through whatever the
  // record's age.
  Answer noBase = call("PUT", "/api/test/things/" + id, &v2, bearer(owner.idToken));
  ASSERT_EQ(noBase.status, 200);
  // The id and storeId in the body try to rename and move the record; the two checks at the end
  // show that both are ignored while the request still succeeds.
  json v3{{"name", "v3"}, {"id", "th_tentativa"}, {"storeId", secondStore}};
  Answer withBase = call("PUT", "/api/test/things/" + id, &v3,
                         bearer(owner.idToken, {{"X-Base-Updated-At", noBase.body["item"]["updatedAt"]}}));
  ASSERT_EQ(withBase.status, 200);
  EXPECT_EQ(withBase.body["item"]["id"], id) << "the body cannot rename the record";
  EXPECT_EQ(withBase.body["item"]["storeId"], mainStore) << "nor move it to another store";
}

TEST_F(PipelineTest, RepeatedDeleteSucceedsAndTheRecordIsGone) {
  const std::string id = createThing({{"name", "a apagar"}}).body["item"]["id"];
  EXPECT_EQ(call("DELETE", "/api/test/things/" + id, nullptr, bearer(owner.idToken)).status, 200);
  EXPECT_EQ(call("DELETE", "/api/test/things/" + id, nullptr, bearer(owner.idToken)).status, 200)
      << "a replayed delete whose first answer was lost";
  EXPECT_EQ(get("/api/test/things/" + id, bearer(owner.idToken)).status, 404);
}

// Shows that the record and the idempotency key share one fate. The route writes first and refuses
// afterwards on demand, an order that the "things" resource does not offer from outside, so this
// test adds its own route to its own service before starting it.
TEST(WriteTransaction, ARefusalAfterAWriteLeavesNothingAndItsKeyFree) {
  Service svc(testSettings());
  const RecordKind kind{"half", "hf"};
  svc.router().add({.method = "POST",
                    .pattern = "/api/half",
                    .auth = AuthMode::Public,
                    .idempotent = true,
                    .handler = [kind, &svc](Ctx& ctx) -> Result<Reply> {
                      // The write comes before the fail flag is read. Swapping the two would leave
                      // nothing to undo and the test would prove nothing.
                      auto c = svc.records().create(kind, Reach::wholeCompany("tn_x"), "", {{"name", "a meio"}});
                      if (!c) return c.error();
                      if (ctx.body.value("fail", false)) return ApiError::badRequest("Falhou depois de escrever.");
                      return Reply{201, {{"item", c->item}}};
                    }});
  const int port = svc.startInBackground();
  ASSERT_GT(port, 0);
  httplib::Client cli("127.0.0.1", port);
  auto refused = cli.Post("/api/half", {{"Idempotency-Key", "k"}}, R"({"fail":true})", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  // Read straight from the record store, as the route added above offers no list.
  EXPECT_EQ(svc.records().list(kind, Reach::wholeCompany("tn_x"), "", PageRequest{})["total"], 0);
  // The same key again, with another body. A key kept from the failed attempt would give 409, so
  // 201 shows that it went back together with the record.
  auto ok = cli.Post("/api/half", {{"Idempotency-Key", "k"}}, R"({"fail":false})", "application/json");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 201);
  EXPECT_EQ(svc.records().list(kind, Reach::wholeCompany("tn_x"), "", PageRequest{})["total"], 1);
}

// ---- store scope and company isolation -------------------------------------------------------

TEST_F(PipelineTest, MemberIsRefusedAStoreNotTheirs) {
  // The member has the permission that "things" needs, so the refusals below come from the store
  // and not from a missing permission.
  json member = makeUser({{"email", "caixa@empresa-a.ao"},
                          {"owner", false},
                          {"tenantId", owner.user["tenantId"]},
                          {"permissions", {"sell", "catalog"}},
                          {"storeIds", {mainStore}}});
  json t = signIn("caixa@empresa-a.ao");
  const std::string token = t["idToken"];

  Answer mine = post("/api/test/things", {{"name", "na minha loja"}}, bearer(token, {{"X-Store-Id", mainStore}}));
  EXPECT_EQ(mine.status, 201);
  Answer noHeader = post("/api/test/things", {{"name", "sem cabeçalho"}}, bearer(token));
  EXPECT_EQ(noHeader.body["item"]["storeId"], mainStore) << "without X-Store-Id: the member's own store";
  // Naming a store outside the member's own is refused outright; the request does not fall back to
  // their own store as it does without the header.
  Answer other = post("/api/test/things", {{"name", "na outra"}}, bearer(token, {{"X-Store-Id", secondStore}}));
  EXPECT_EQ(other.status, 403);
  EXPECT_EQ(other.body["code"], "STORE_FORBIDDEN");

  const std::string otherStoresThing =
      createThing({{"name", "do kinaxixi"}}, {{"X-Store-Id", secondStore}}).body["item"]["id"];
  // A record in another store answers 404, as an unknown id does, so the member does not learn
  // that it exists.
  EXPECT_EQ(get("/api/test/things/" + otherStoresThing, bearer(token)).status, 404);
  json change{{"name", "mexido"}};
  EXPECT_EQ(call("PUT", "/api/test/things/" + otherStoresThing, &change, bearer(token)).status, 404);
  // Unlike the repeated delete of one's own record, which answers 200, a delete out of reach must
  // say 404. The read by the owner below proves that the record was neither changed nor removed.
  EXPECT_EQ(call("DELETE", "/api/test/things/" + otherStoresThing, nullptr, bearer(token)).status, 404);
  // The owner sends no store header and still reads a record of the second store: reading by id
  // reaches the whole company for an owner, while lists keep to one store.
  EXPECT_EQ(get("/api/test/things/" + otherStoresThing, bearer(owner.idToken)).body["item"]["name"], "do kinaxixi");

  // The company has two stores, but the member's list holds just the one assigned to them.
  Answer stores = get("/api/team/stores", bearer(token));
  ASSERT_EQ(stores.body["stores"].size(), 1u);
  EXPECT_EQ(stores.body["stores"][0]["id"], mainStore);
  Answer me = get("/api/auth/me", bearer(token, {{"X-Store-Id", secondStore}}));
  EXPECT_EQ(me.status, 200) << "a stale selected store must not end the session";
  EXPECT_EQ(me.body["kind"], "member");
  EXPECT_EQ(me.body["access"]["owner"], false);
  EXPECT_EQ(me.body["access"]["storeIds"], json::array({mainStore}));
}

struct StoreHeaderCase {
  const char* name;
  const char* header;  // "@main", "@second", "@foreign" or a literal
  int status;
  friend void PrintTo(const StoreHeaderCase& c, std::ostream* os) { *os << c.name; }
};

class StoreHeader : public PipelineTest, public ::testing::WithParamInterface<StoreHeaderCase> {};

// Store ids are made at run time and cannot stand in the table, so the rows hold marks that are
// swapped here. The foreign company is made for every row, though one row needs it.
TEST_P(StoreHeader, IsCheckedAgainstTheCompanysStores) {
  Owner foreign = makeOwner("dono@empresa-b.ao");
  std::string h = GetParam().header;
  if (h == "@main")
    h = mainStore;
  else if (h == "@second")
    h = secondStore;
  else if (h == "@foreign")
    h = foreign.user["stores"][0]["id"];
  EXPECT_EQ(get("/api/test/things", bearer(owner.idToken, {{"X-Store-Id", h}})).status, GetParam().status);
}

// A real store of another company, an unknown id and a malformed one get the same 403, so the
// answer does not tell a caller which ids exist.
INSTANTIATE_TEST_SUITE_P(Cases, StoreHeader,
                         ::testing::Values(StoreHeaderCase{"mainStore", "@main", 200},
                                           StoreHeaderCase{"secondStore", "@second", 200},
                                           StoreHeaderCase{"anotherCompanysStore", "@foreign", 403},
                                           StoreHeaderCase{"unknown", "st_nao_existe", 403},
                                           StoreHeaderCase{"badShape", "st' OR '1'='1", 403}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(PipelineTest, ListsAreScopedToTheStore) {
  createThing({{"name", "principal"}});
  createThing({{"name", "kinaxixi"}}, {{"X-Store-Id", secondStore}});
  // Without the header an owner's list covers the main store, not the company, so the record in
  // the second store must not be counted.
  Answer main = get("/api/test/things", bearer(owner.idToken));
  ASSERT_EQ(main.body["total"], 1);
  EXPECT_EQ(main.body["items"][0]["name"], "principal");
  Answer second = get("/api/test/things", bearer(owner.idToken, {{"X-Store-Id", secondStore}}));
  ASSERT_EQ(second.body["total"], 1);
  EXPECT_EQ(second.body["items"][0]["name"], "kinaxixi");
}

TEST_F(PipelineTest, OneCompanyCannotReadOrChangeAnothersRecords) {
  Owner other = makeOwner("dono@empresa-b.ao");
  const std::string id = createThing({{"name", "segredo de A"}}).body["item"]["id"];
  EXPECT_EQ(get("/api/test/things/" + id, bearer(other.idToken)).status, 404);
  EXPECT_EQ(get("/api/test/things", bearer(other.idToken)).body["total"], 0);
  json change{{"name", "mexido por B"}};
  EXPECT_EQ(call("PUT", "/api/test/things/" + id, &change, bearer(other.idToken)).status, 404);
  // The status is left unchecked; what counts is the next read, where the owner still finds the
  // record with its old name.
  call("DELETE", "/api/test/things/" + id, nullptr, bearer(other.idToken));
  EXPECT_EQ(get("/api/test/things/" + id, bearer(owner.idToken)).body["item"]["name"], "segredo de A");
  // Nor does naming the other company anywhere in the request help.
  Answer tenant = get("/api/tenant?tenantId=" + owner.user["tenantId"].get<std::string>(), bearer(other.idToken));
  // The query string names company A, but the answer follows the session and gives company B.
  EXPECT_EQ(tenant.body["tenant"]["id"], other.user["tenantId"]);
}

TEST_F(PipelineTest, RemovedMemberDoesNotInheritTheOwnersAccess) {
  json member = makeUser({{"email", "saiu@empresa-a.ao"},
                          {"owner", false},
                          {"tenantId", owner.user["tenantId"]},
                          {"permissions", {"sell"}}});
  json t = signIn("saiu@empresa-a.ao");
  // Proves that the token works before the removal, so the 403 below has no other cause.
  ASSERT_EQ(get("/api/auth/me", bearer(t["idToken"])).status, 200);
  {
    // Deletes the membership directly in the database, behind the session's back. The sign-in
    // itself stays, which is why the answer is 403 ACCESS_REVOKED and not a 401. The braces end
    // the statement's life before the next request.
    Stmt del(svc->db(), "DELETE FROM members WHERE id = ?");
    del.bindAll(member["memberId"].get<std::string>()).run();
  }
  Answer me = get("/api/auth/me", bearer(t["idToken"]));
  EXPECT_EQ(me.status, 403) << me.body.dump();
  EXPECT_EQ(me.body["code"], "ACCESS_REVOKED");
  EXPECT_EQ(get("/api/test/things", bearer(t["idToken"])).status, 403);
}

TEST_F(PipelineTest, MemberWithoutThePermissionIsRefused) {
  makeUser({{"email", "so-vende@empresa-a.ao"},
            {"owner", false},
            {"tenantId", owner.user["tenantId"]},
            {"permissions", {"sell"}}});
  // This member signs in normally and lacks just the permission; the member in the store test has
  // "catalog" as well and gets through.
  json t = signIn("so-vende@empresa-a.ao");
  Answer a = get("/api/test/things", bearer(t["idToken"]));
  EXPECT_EQ(a.status, 403);
  EXPECT_EQ(a.body["code"], "FORBIDDEN");
}

// ---- paged lists -----------------------------------------------------------------------------

TEST_F(PipelineTest, ListAnswersAPagedList) {
  // Five records in pages of two make three pages: two, two and one. The odd record shows that the
  // page count is rounded up and that the last page is short.
  for (int i = 0; i < 5; ++i) createThing({{"name", "n" + std::to_string(i)}});
  Answer p2 = get("/api/test/things?page=2&pageSize=2", bearer(owner.idToken));
  ASSERT_EQ(p2.status, 200);
  EXPECT_EQ(p2.body["page"], 2);
  EXPECT_EQ(p2.body["pageSize"], 2);
  EXPECT_EQ(p2.body["total"], 5);
  EXPECT_EQ(p2.body["pages"], 3);
  EXPECT_EQ(p2.body["items"].size(), 2u);
  Answer p3 = get("/api/test/things?page=3&pageSize=2", bearer(owner.idToken));
  EXPECT_EQ(p3.body["items"].size(), 1u);
  // A set drops repeats, so 2 + 2 + 1 entries reach five ids only when the pages do not overlap;
  // one repeated record would leave four.
  std::set<std::string> seen;
  for (const auto& p : {get("/api/test/things?page=1&pageSize=2", bearer(owner.idToken)), p2, p3})
    for (const auto& it : p.body["items"]) seen.insert(it["id"].get<std::string>());
  EXPECT_EQ(seen.size(), 5u) << "pages neither repeat nor skip records";
}

}  // namespace
}  // namespace zcloud::testing
