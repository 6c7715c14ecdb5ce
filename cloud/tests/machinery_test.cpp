// The HTTP layer and the database under attack and load, against a started service: refusals before
// the body, caps, HTTP-layer error bodies, slow and idle connections, parallel reads while a write
// holds the lock, and the database errors that are no internal error.
#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "raw_http.h"
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long a wait may last on a loaded machine (sanitizers, parallel suites) before it counts as
// never: a bound, not a measure of speed.
constexpr int kLoadedBoundMs = 30000;

long long msSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

void expectErrorBody(const std::string& answer, int status, const char* code) {
  EXPECT_EQ(RawConn::status(answer), status) << answer.substr(0, 300);
  json b = RawConn::body(answer);
  ASSERT_TRUE(b.is_object()) << answer.substr(0, 300);
  EXPECT_EQ(b["success"], false);
  EXPECT_EQ(b["code"], code);
  EXPECT_TRUE(b["error"].is_string() && !b["error"].get<std::string>().empty());
  EXPECT_NE(answer.find("application/json"), std::string::npos);
}

class MachineryTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    owner = makeOwner("dona@maquina.ao");
  }
  std::string head(const std::string& method, const std::string& path, const std::string& extra = "") {
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
  }
  std::string authHeader() const { return "Authorization: Bearer " + owner.idToken + "\r\n"; }
  Owner owner;
};

// ---- before the body -----------------------------------------------------------------------------

TEST_F(MachineryTest, ARequestWithoutATokenIsRefusedBeforeItsBodyIsRead) {
  RawConn c(port);
  ASSERT_TRUE(c.ok());
  // 32 MiB announced, not a byte sent: an answer that comes at all did not wait for them.
  ASSERT_TRUE(
      c.send(head("POST", "/api/test/things", "Content-Type: application/json\r\nContent-Length: 33554432\r\n")));
  const std::string a = c.readAnswer(kLoadedBoundMs);
  expectErrorBody(a, 401, "UNAUTHENTICATED");
  EXPECT_TRUE(c.closedWithin(kLoadedBoundMs)) << "the unread body must not be taken for the next request";
}

TEST_F(MachineryTest, AClientThatAsksBeforeSendingItsBodyIsRefusedInsteadOfInvited) {
  RawConn c(port);
  ASSERT_TRUE(c.send(head("POST", "/api/test/things",
                          "Content-Type: application/json\r\nContent-Length: 33554432\r\nExpect: 100-continue\r\n")));
  const std::string a = c.readAnswer(3000);
  EXPECT_EQ(a.find("100 Continue"), std::string::npos) << a;
  expectErrorBody(a, 401, "UNAUTHENTICATED");
  // With a session the body is asked for.
  RawConn ok(port);
  ASSERT_TRUE(
      ok.send(head("POST", "/api/test/things",
                   authHeader() + "Content-Type: application/json\r\nContent-Length: 12\r\nExpect: 100-continue\r\n")));
  EXPECT_NE(ok.readAnswer(1000).find("100 Continue"), std::string::npos);
  ASSERT_TRUE(ok.send(R"({"name":"x"})"));
  EXPECT_EQ(RawConn::status(ok.readAnswer(3000)), 201);
}

TEST_F(MachineryTest, ABodyOverTheRoutesCapIsRefusedWith413BeforeItIsRead) {
  RawConn c(port);
  ASSERT_TRUE(c.send(
      head("POST", "/api/test/things", authHeader() + "Content-Type: application/json\r\nContent-Length: 100000\r\n")));
  expectErrorBody(c.readAnswer(3000), 413, "PAYLOAD_TOO_LARGE");
  // Under the cap it is read and handled.
  Answer ok = post("/api/test/things", {{"name", std::string(60000, 'a')}}, bearer(owner.idToken));
  EXPECT_EQ(ok.status, 201);
}

TEST_F(MachineryTest, ABodyWithoutADeclaredLengthIsRefused) {
  RawConn chunked(port);
  ASSERT_TRUE(chunked.send(head("POST", "/api/test/things", authHeader() + "Transfer-Encoding: chunked\r\n") +
                           "5\r\n{\"a\":\r\n0\r\n\r\n"));
  expectErrorBody(chunked.readAnswer(3000), 411, "LENGTH_REQUIRED");
  RawConn none(port);
  ASSERT_TRUE(none.send(head("POST", "/api/test/things", authHeader())));
  expectErrorBody(none.readAnswer(3000), 411, "LENGTH_REQUIRED");
  RawConn gzip(port);
  ASSERT_TRUE(gzip.send(
      head("POST", "/api/test/things", authHeader() + "Content-Encoding: gzip\r\nContent-Length: 4\r\n") + "abcd"));
  expectErrorBody(gzip.readAnswer(3000), 415, "UNSUPPORTED_ENCODING");
}

TEST_F(MachineryTest, DeeplyNestedJsonIsRefusedWith400) {
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  httplib::Client cli("127.0.0.1", port);
  auto r = cli.Post("/api/test/things", bearer(owner.idToken), deep, "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(json::parse(r->body)["code"], "JSON_TOO_DEEP");
  // A body of ordinary depth still passes.
  EXPECT_EQ(
      post("/api/test/things", {{"name", "n"}, {"a", {{"b", {{"c", json::array({1, 2})}}}}}}, bearer(owner.idToken))
          .status,
      201);
}

// ---- HTTP-layer refusals -------------------------------------------------------------------------

TEST_F(MachineryTest, HttpLayerRefusalsCarryTheErrorBody) {
  {
    RawConn c(port);
    ASSERT_TRUE(c.send(head("TRACE", "/api/health")));
    expectErrorBody(c.readAnswer(), 405, "METHOD_NOT_ALLOWED");
  }
  {
    RawConn c(port);
    ASSERT_TRUE(c.send(head("BREW", "/api/health")));
    expectErrorBody(c.readAnswer(), 405, "METHOD_NOT_ALLOWED");
  }
  {
    RawConn c(port);
    ASSERT_TRUE(c.send(head("GET", "/api/health", "X-Huge: " + std::string(20000, 'x') + "\r\n")));
    expectErrorBody(c.readAnswer(), 431, "HEADERS_TOO_LARGE");
  }
  {
    RawConn c(port);
    std::string many;
    for (int i = 0; i < 2000; ++i) many += "X-Many-" + std::to_string(i) + ": " + std::string(40, 'y') + "\r\n";
    ASSERT_TRUE(c.send(head("GET", "/api/health", many)));
    expectErrorBody(c.readAnswer(), 431, "HEADERS_TOO_LARGE");
  }
  {
    RawConn c(port);
    ASSERT_TRUE(c.send(head("GET", "/api/" + std::string(100000, 'p'))));
    expectErrorBody(c.readAnswer(), 431, "HEADERS_TOO_LARGE");
  }
  {
    RawConn c(port);
    ASSERT_TRUE(c.send("GET /api/health HTTP/1.1\r\nthis is no header\r\nContent-Length: x\r\n\r\n"));
    const std::string a = c.readAnswer();
    EXPECT_EQ(RawConn::body(a).value("success", true), false) << a;
  }
}

// ---- slow and idle connections -------------------------------------------------------------------

TEST_F(MachineryTest, SixtyFourSlowOrIdleConnectionsDoNotFreezeTheService) {
  // The service's own deadlines are put far beyond the wait here, so an answer that comes at all
  // came while every hog still hung.
  Settings s = testSettings();
  s.readTimeoutMs = s.headerTimeoutMs = s.bodyTimeoutMs = s.keepAliveTimeoutMs = 10 * kLoadedBoundMs;
  start(s);
  owner = makeOwner("dona@maquina.ao");
  std::vector<std::unique_ptr<RawConn>> hogs;
  for (int i = 0; i < 32; ++i) {
    hogs.push_back(std::make_unique<RawConn>(port));  // idle: connected, says nothing
    auto slow = std::make_unique<RawConn>(port);      // slow: half a request line
    slow->send("GET /api/heal");
    hogs.push_back(std::move(slow));
  }
  for (int i = 0; i < 8; ++i) {  // bodies announced and never sent
    auto body = std::make_unique<RawConn>(port);
    body->send(head("POST", "/api/test/things", authHeader() + "Content-Length: 1000\r\n"));
    hogs.push_back(std::move(body));
  }
  // Every hog is still connected and silent while health and a read answer.
  EXPECT_EQ(get("/api/health").status, 200);
  EXPECT_EQ(get("/api/auth/me", bearer(owner.idToken)).status, 200);
  for (auto& h : hogs) EXPECT_FALSE(h->closedWithin(1)) << "a hog was dropped to make room";
}

TEST_F(MachineryTest, ARequestTrickledByteByByteIsCutAtTheHeaderDeadline) {
  Settings s = testSettings();
  s.headerTimeoutMs = 1500;
  start(s);
  RawConn c(port);
  const std::string req = head("GET", "/api/health");
  // Each byte comes within the read time-out; only the deadline of the whole header cuts it, so
  // the answer comes before the request is complete.
  std::string answer;
  size_t sent = 0;
  const auto t0 = Clock::now();
  while (sent < req.size() && answer.empty() && msSince(t0) < kLoadedBoundMs) {
    if (!c.send(std::string(1, req[sent]))) break;
    ++sent;
    answer = c.readAnswer(300);
  }
  EXPECT_LT(sent, req.size()) << "the whole request went through: nothing cut it";
  expectErrorBody(answer, 408, "REQUEST_TIMEOUT");
}

TEST_F(MachineryTest, AnIdleKeptAliveConnectionIsClosed) {
  Settings s = testSettings();
  s.keepAliveTimeoutMs = 500;
  start(s);
  RawConn c(port);
  ASSERT_TRUE(c.send(head("GET", "/api/health")));
  EXPECT_EQ(RawConn::status(c.readAnswer()), 200);
  EXPECT_TRUE(c.closedWithin(kLoadedBoundMs));
}

TEST_F(MachineryTest, ABurstOfNewConnectionsIsAnsweredWithoutHandshakeRetries) {
  // A hundred clients connect at the same moment (within the per-client cap). The kernel drops the
  // handshakes that do not fit the accept queue, and each of those clients sends its handshake
  // again a second or more later: with a queue of 5, most of them had to. Counted, not timed.
  constexpr int kClients = 100;
  std::latch go(kClients);
  std::vector<std::future<std::pair<int, unsigned>>> answers;
  for (int i = 0; i < kClients; ++i)
    answers.push_back(std::async(std::launch::async, [&] {
      go.arrive_and_wait();
      RawConn c(port);
      if (!c.ok() || !c.send(head("GET", "/api/health", "Connection: close\r\n"))) return std::pair{-1, 0u};
      const int status = RawConn::status(c.readAnswer(kLoadedBoundMs));
      return std::pair{status, c.retransmits()};
    }));
  int answered = 0;
  unsigned retried = 0;
  for (auto& a : answers) {
    const auto [status, resent] = a.get();
    if (status == 200) ++answered;
    if (resent > 0) ++retried;
  }
  EXPECT_EQ(answered, kClients);
  EXPECT_EQ(retried, 0u) << "clients had to send their handshake or request again";
}

TEST_F(MachineryTest, ConnectionsPerClientAreCapped) {
  Settings s = testSettings();
  s.maxConnectionsPerClient = 4;
  start(s);
  std::vector<std::unique_ptr<RawConn>> open;
  for (int i = 0; i < 4; ++i) {
    open.push_back(std::make_unique<RawConn>(port));
    ASSERT_TRUE(open.back()->send(head("GET", "/api/health")));
    ASSERT_EQ(RawConn::status(open.back()->readAnswer()), 200);  // kept alive
  }
  // Past the cap only health and signed-in requests are let in: a public address is not.
  RawConn fifth(port);
  fifth.send(head("GET", "/api/public/files/nenhum"));
  expectErrorBody(fifth.readAnswer(), 429, "TOO_MANY_CONNECTIONS");
  open.pop_back();
  // The service sees the close when it next reads that connection: asked again until it has.
  int status = 429;
  for (const auto t0 = Clock::now(); status == 429 && msSince(t0) < kLoadedBoundMs;) {
    RawConn again(port);
    again.send(head("GET", "/api/public/files/nenhum"));
    status = RawConn::status(again.readAnswer());
    if (status == 429) std::this_thread::sleep_for(50ms);
  }
  EXPECT_NE(status, 429) << "a freed place is taken again";
  EXPECT_GT(status, 0);
}

// ---- the database lock ---------------------------------------------------------------------------

// A write route that holds its transaction (the write lock) until it is let go: `inside` is
// reached with the lock held, `release` lets it finish (or the bound does, so a fault cannot hang
// the suite), and `left` says it has.
struct SlowWrite {
  std::promise<void> inside;
  std::promise<void> release;
  std::atomic<bool> left{false};
};

void addSlowWrite(Service& svc, SlowWrite& w) {
  svc.router().add({.method = "POST",
                    .pattern = "/api/slow-write",
                    .auth = AuthMode::Public,
                    .handler = [&w, &svc](Ctx&) -> Result<Reply> {
                      EXPECT_TRUE(svc.db().inTransaction());
                      Stmt up(svc.db(), "INSERT OR REPLACE INTO site (key, value) VALUES ('slow', 'x')");
                      up.run();
                      w.inside.set_value();
                      w.release.get_future().wait_for(std::chrono::milliseconds(kLoadedBoundMs));
                      w.left = true;
                      return Reply{200, {{"success", true}}};
                    }});
}

TEST(DatabaseLock, ReadsRunWhileAWriteHoldsTheLockInMemoryAndOnDisk) {
  for (const bool onDisk : {false, true}) {
    SCOPED_TRACE(onDisk ? "file database" : "in-memory database");
    Settings s = testSettings();
    std::string dir;
    if (onDisk) {
      std::string tmpl = "/tmp/zcloud-lock-XXXXXX";
      dir = mkdtemp(tmpl.data());
      s.dataDir = dir;
    }
    {
      Service svc(s);
      SlowWrite slow;
      addSlowWrite(svc, slow);
      svc.router().add({.method = "GET",
                        .pattern = "/api/read-probe",
                        .auth = AuthMode::Public,
                        .handler = [&svc](Ctx&) -> Result<Reply> {
                          EXPECT_FALSE(svc.db().inTransaction()) << "a read takes no write lock";
                          Stmt q(svc.db(), "SELECT COUNT(*) FROM users");
                          q.step();
                          return Reply{200, {{"users", q.integer(0)}}};
                        }});
      const int port = svc.startInBackground();
      ASSERT_GT(port, 0);
      auto writer = std::async(std::launch::async, [port] {
        httplib::Client cli("127.0.0.1", port);
        cli.set_read_timeout(10, 0);
        auto r = cli.Post("/api/slow-write", "{}", "application/json");
        return r ? r->status : 0;
      });
      ASSERT_EQ(slow.inside.get_future().wait_for(std::chrono::milliseconds(kLoadedBoundMs)),
                std::future_status::ready);
      // Parallel readers while the write lock is held: they answer before the writer is let go.
      std::vector<std::future<int>> readers;
      for (int i = 0; i < 8; ++i)
        readers.push_back(std::async(std::launch::async, [port] {
          httplib::Client cli("127.0.0.1", port);
          auto r = cli.Get("/api/read-probe");
          return r ? r->status : 0;
        }));
      for (auto& r : readers) EXPECT_EQ(r.get(), 200);
      EXPECT_FALSE(slow.left) << "readers waited for the writer";
      slow.release.set_value();
      EXPECT_EQ(writer.get(), 200);
      EXPECT_GT(svc.db().connectionCount(), 1u);
    }
    if (onDisk) std::filesystem::remove_all(dir);
  }
}

TEST(DatabaseLock, ARouteWithoutTheRequestTransactionCommitsItsOwnStepsAndHashesOutsideThem) {
  Service svc(testSettings());
  svc.router().add({.method = "POST",
                    .pattern = "/api/attempt",
                    .auth = AuthMode::Public,
                    .serialised = false,
                    .handler = [&svc](Ctx&) -> Result<Reply> {
                      Db& db = svc.db();
                      EXPECT_FALSE(db.inTransaction());
                      db.write([&] {
                        Stmt up(db, "INSERT OR REPLACE INTO site (key, value) VALUES ('attempts', '1')");
                        up.run();
                      });
                      EXPECT_FALSE(db.inTransaction()) << "the slow step runs outside every transaction";
                      return ApiError::unauthorized();  // the counted attempt stays
                    }});
  svc.router().add({.method = "POST",
                    .pattern = "/api/nested-write",
                    .auth = AuthMode::Public,
                    .handler = [&svc](Ctx&) -> Result<Reply> {
                      svc.db().write([] {});
                      return Reply{200, {}};
                    }});
  const int port = svc.startInBackground();
  httplib::Client cli("127.0.0.1", port);
  auto r = cli.Post("/api/attempt", "{}", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  Stmt q(svc.db(), "SELECT value FROM site WHERE key = 'attempts'");
  EXPECT_TRUE(q.step()) << "committed although the request was refused";
  auto nested = cli.Post("/api/nested-write", "{}", "application/json");
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->status, 500) << "Db::write inside the request's transaction is a programming error";
}

// ---- database failures ---------------------------------------------------------------------------

struct DbFailureCase {
  const char* name;
  int sqliteCode;
  int status;
  const char* code;
  friend void PrintTo(const DbFailureCase& c, std::ostream* os) { *os << c.name; }
};

class DbFailure : public ::testing::TestWithParam<DbFailureCase> {};

TEST_P(DbFailure, AnswersItsOwnRefusalNotAnInternalError) {
  Service svc(testSettings());
  const int rc = GetParam().sqliteCode;
  svc.router().add(
      {.method = "POST", .pattern = "/api/failing", .auth = AuthMode::Public, .handler = [rc](Ctx&) -> Result<Reply> {
         throw DbError("simulated", rc);
       }});
  const int port = svc.startInBackground();
  httplib::Client cli("127.0.0.1", port);
  auto r = cli.Post("/api/failing", "{}", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, GetParam().status);
  json b = json::parse(r->body);
  EXPECT_EQ(b["success"], false);
  EXPECT_EQ(b["code"], GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Cases, DbFailure,
                         ::testing::Values(DbFailureCase{"diskFull", SQLITE_FULL, 507, "STORAGE_FULL"},
                                           DbFailureCase{"readOnly", SQLITE_READONLY, 503, "DATABASE_READ_ONLY"},
                                           DbFailureCase{"busy", SQLITE_BUSY, 503, "DATABASE_BUSY"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(MachineryTest, HealthReportsThatTheDatabaseCanBeWritten) {
  Answer h = get("/api/health");
  EXPECT_EQ(h.status, 200);
  EXPECT_EQ(h.body["ok"], true);
  EXPECT_EQ(h.body["database"]["writable"], true);
}

TEST(JsonDepth, CountsNestingOutsideStrings) {
  EXPECT_EQ(jsonDepth(R"({"a":[1,{"b":2}]})"), 3);
  EXPECT_EQ(jsonDepth(R"({"a":"[[[[\"[["})"), 1);
  EXPECT_EQ(jsonDepth("12"), 0);
}

}  // namespace
}  // namespace zcloud::testing
