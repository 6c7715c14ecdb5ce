// The write-ahead log folded back into the database while the service runs, and writes outside
// every transaction that take their turn among the writers.
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "service_fixture.h"

namespace zcloud::testing {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "zcloud-log-XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path); }
  std::string path;
};

// Waits (up to a minute, so a fault fails instead of hanging) until `done` holds.
template <typename F>
bool eventually(F done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done())
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    else
      std::this_thread::yield();
  return true;
}

int64_t sizeOf(const std::string& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

json saleOfFiveLines(int n) {
  json items = json::array();
  for (int i = 0; i < 5; ++i)
    items.push_back({{"description", "Artigo " + std::to_string(i)},
                     {"quantity", 1 + (n + i) % 3},
                     {"unitPrice", 150 + 10 * i},
                     {"iva", 14}});
  return {{"invoiceType", "FR"},
          {"customer", {{"name", "Consumidor Final"}, {"nif", "999999999"}}},
          {"items", items},
          {"paymentMethod", "Dinheiro"}};
}

class WriteAheadLog : public ServiceTest {
 protected:
  void SetUp() override {
    Settings s = testSettings();
    s.dataDir = dir.path;
    start(s);
    owner = makeOwner("dono@registo.test");
    svc->tenants().setFeMode(Reach::wholeCompany(owner.user["tenantId"]), "interno");
  }
  std::string file(const char* suffix = "") const { return dir.path + "/zuvarento-cloud.db" + suffix; }
  // `sales` sales from `clients` connections at once, with a reader listing documents meanwhile.
  void sell(int sales, int clients) {
    std::atomic<int> next{0}, refused{0};
    std::atomic<bool> done{false};
    std::thread reader([&] {
      while (!done) get("/api/documents?pageSize=20", bearer(owner.idToken));
    });
    std::vector<std::thread> sellers;
    for (int c = 0; c < clients; ++c)
      sellers.emplace_back([&] {
        for (int n = next++; n < sales; n = next++)
          if (post("/api/invoices", saleOfFiveLines(n), bearer(owner.idToken)).status != 201) ++refused;
      });
    for (auto& t : sellers) t.join();
    done = true;
    reader.join();
    EXPECT_EQ(refused, 0);
  }
  json health() { return get("/api/health").body; }
  TempDir dir;
  Owner owner;
};

TEST_F(WriteAheadLog, StaysNearItsCheckpointSizeOverThousandsOfSales) {
  sell(2000, 4);
  // A few checkpoints' worth of pages at most (one is due every 1 000 pages, about 4 MB), however
  // many sales came before; before the checkpoints ran, 2 000 sales left hundreds of MB here.
  EXPECT_LT(sizeOf(file("-wal")), 24 << 20);
  EXPECT_GT(sizeOf(file()), 4 << 20) << "the sales live in the database file itself";
  const json h = health();
  EXPECT_EQ(h["database"]["log"]["growing"], false) << h.dump();
  EXPECT_LT(h["database"]["log"]["bytes"].get<int64_t>(), 24 << 20);
}

TEST_F(WriteAheadLog, AReaderThatHoldsTheLogIsToldThenLetGo) {
  // Another program's read transaction keeps its snapshot: no checkpoint can empty the log behind it.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file().c_str(), &other, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN; SELECT COUNT(*) FROM documents;", nullptr, nullptr, nullptr), SQLITE_OK);
  ::testing::internal::CaptureStderr();
  // Three stalled checkpoints at least: each is due after 1 000 more pages of log.
  for (int round = 0; round < 40 && !health()["database"]["log"]["growing"].get<bool>(); ++round) sell(25, 2);
  const std::string told = ::testing::internal::GetCapturedStderr();
  json h = health();
  EXPECT_EQ(h["database"]["log"]["growing"], true) << h.dump();
  EXPECT_TRUE(h.contains("warning"));
  EXPECT_EQ(h["ok"], true) << "the service still writes";
  EXPECT_NE(told.find("sem o esvaziar"), std::string::npos) << told << h.dump();

  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  for (int round = 0; round < 40 && health()["database"]["log"]["growing"].get<bool>(); ++round) sell(25, 2);
  h = health();
  EXPECT_EQ(h["database"]["log"]["growing"], false) << h.dump();
  EXPECT_LT(h["database"]["log"]["bytes"].get<int64_t>(), 24 << 20);
}

// A write outside every transaction (a sign-in's clearing of its failures) waits in the writers'
// queue: it goes before a writer that came after it, instead of polling SQLite's lock while the
// queue hands it from one writer to the next.
TEST(WritesOutsideTransactions, TakeTheirTurnInTheWritersQueue) {
  TempDir dir;
  Db db(dir.path + "/fila.db");
  db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, who TEXT)");
  std::atomic<bool> holding{false}, release{false};
  std::thread first([&] {
    Transaction tx(db);
    holding = true;
    while (!release) std::this_thread::yield();
    Stmt(db, "INSERT INTO t (who) VALUES ('primeiro')").run();
    tx.commit();
  });
  while (!holding) std::this_thread::yield();
  std::atomic<bool> outsideFailed{false};
  std::thread outside([&] {
    try {
      Stmt(db, "INSERT INTO t (who) VALUES ('fora')").run();
    } catch (const DbError&) {
      outsideFailed = true;
    }
  });
  const bool queued = eventually([&] { return db.writersQueued() >= 2; });
  if (!queued) release = true;
  std::thread later([&] {
    Transaction tx(db);
    Stmt(db, "INSERT INTO t (who) VALUES ('depois')").run();
    tx.commit();
  });
  if (queued) eventually([&] { return db.writersQueued() >= 3; });
  release = true;
  first.join();
  outside.join();
  later.join();
  std::vector<std::string> order;
  auto conn = db.connection();
  Stmt q(db, "SELECT who FROM t ORDER BY id");
  while (q.step()) order.push_back(q.text(0));
  EXPECT_TRUE(queued) << "the write outside a transaction never joined the queue";
  EXPECT_FALSE(outsideFailed);
  EXPECT_EQ(order, (std::vector<std::string>{"primeiro", "fora", "depois"}));
}

// Long work that writes step after step (filing sales again under a new category) hands the lock
// from one step to the next at once: a sign-in, a renewal and a sale still get their turn.
TEST_F(WriteAheadLog, SignInsAndSalesGetTheirTurnBetweenTheStepsOfLongWork) {
  std::atomic<bool> stop{false};
  std::thread job([&] {
    while (!stop)
      svc->db().write([&] {
        Stmt(svc->db(), "INSERT OR REPLACE INTO site (key, value) VALUES ('passo', 'x')").run();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      });
  });
  std::vector<int> statuses;
  for (int i = 0; i < 10; ++i) {
    statuses.push_back(
        post("/api/auth/proxy/signin", {{"email", "dono@registo.test"}, {"password", "errada-123"}}).status);
    Answer right = post("/api/auth/proxy/signin", {{"email", "dono@registo.test"}, {"password", "segredo-123"}});
    statuses.push_back(right.status);
    statuses.push_back(
        post("/api/auth/proxy/refresh", {{"refreshToken", right.body.value("refreshToken", "")}}).status);
    statuses.push_back(post("/api/invoices", saleOfFiveLines(i), bearer(owner.idToken)).status);
  }
  stop = true;
  job.join();
  for (size_t i = 0; i < statuses.size(); ++i)
    EXPECT_EQ(statuses[i], (std::vector<int>{401, 200, 200, 201})[i % 4]) << "call " << i;
}

TEST(WritesOutsideTransactions, CommitOrRollBackAsTheirStatement) {
  Db db("");
  db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER NOT NULL UNIQUE)");
  auto conn = db.connection();
  Stmt(db, "INSERT INTO t (n) VALUES (1), (2)").run();
  EXPECT_THROW(Stmt(db, "INSERT INTO t (n) VALUES (3), (1)").run(), DbError);
  {
    // Cut short after its first row: what it wrote is kept, and the connection is free again.
    Stmt del(db, "DELETE FROM t RETURNING n");
    ASSERT_TRUE(del.step());
  }
  EXPECT_FALSE(db.inTransaction());
  Stmt left(db, "SELECT COUNT(*) FROM t");
  left.step();
  EXPECT_EQ(left.integer(0), 0);
  Transaction tx(db);  // the turn was given back
  tx.commit();
}

}  // namespace
}  // namespace zcloud::testing
