// Migrations and the SQLite layer.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/crypto.h"
#include "core/db.h"
#include "core/text.h"
#include "domain/activity.h"
#include "domain/cash.h"
#include "domain/documents.h"
#include "domain/products.h"
#include "domain/schema.h"
#include "domain/stock.h"
#include "domain/tenants.h"

namespace zcloud {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "zcloud-db-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string file(const std::string& name) const { return (fs::path(path_) / name).string(); }

 private:
  std::string path_;
};

int64_t count(Db& db, const std::string& sql) {
  Stmt q(db, sql);
  q.step();
  return q.integer(0);
}

bool tableExists(Db& db, const std::string& name) {
  Stmt q(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  q.bindAll(name);
  return q.step();
}

TEST(Migrations, FreshDatabaseReachesTheLatestVersion) {
  Db db("");
  db.migrate(schemaMigrations());
  EXPECT_EQ(db.schemaVersion(), schemaMigrations().back().version);
  for (const char* t :
       {"tenants", "users", "stores", "members", "postos", "sessions", "id_tokens", "idempotency", "records", "site"})
    EXPECT_TRUE(tableExists(db, t)) << t;
}

// A company whose codes the old rule held apart ("AÇO-1" and "aço-1") still opens: the later one
// is renamed, and the codes are then unique by the one folding rule; descriptions are searched.
TEST(Migrations, CodesThatNowFoldAlikeAreRenamedAndDescriptionsIndexed) {
  Db db("");
  std::vector<Migration> before;
  for (const auto& m : schemaMigrations())
    if (m.version < 16) before.push_back(m);
  ASSERT_EQ(before.back().version, 15);
  db.migrate(before);
  int n = 0;
  for (const char* code : {"AÇO-1", "aço-1", "aço-1-2", "outro"}) {
    Stmt ins(db,
             "INSERT INTO products (tenant_id, id, name, name_key, type, code, description, price_cents, iva, "
             "created_at, updated_at) VALUES ('t', ?, 'P', 'p', 'fisico', ?, 'garrafa de vidro', 1, 14, ?, ?)");
    const std::string at = "2026-01-0" + std::to_string(++n) + "T00:00:00.000Z";
    ins.bindAll("pd_" + std::to_string(n), code, at, at).run();
  }
  db.migrate(schemaMigrations());
  Stmt q(db, "SELECT code FROM products ORDER BY rowid");
  std::vector<std::string> codes;
  while (q.step()) codes.push_back(q.text(0));
  EXPECT_EQ(codes, (std::vector<std::string>{"AÇO-1", "aço-1-3", "aço-1-2", "outro"}));
  EXPECT_THROW(db.exec("INSERT INTO products (tenant_id, id, name, name_key, type, code, code_key, price_cents, iva, "
                       "created_at, updated_at) VALUES ('t', 'pd_9', 'P', 'p', 'fisico', 'AçO-1', '" +
                       foldCode("AçO-1") + "', 1, 14, '', '')"),
               DbError);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM products_search WHERE text LIKE '%vidro%'"), 4);
}

// The expenses received purchases booked before stores held expenses go to the store the goods
// went into (its own warehouse or the one it names); the others stay the company's.
TEST(Migrations, ExpensesOfReceivedPurchasesGoToTheirStore) {
  Db db("");
  std::vector<Migration> before;
  for (const auto& m : schemaMigrations())
    if (m.version < 17) before.push_back(m);
  ASSERT_EQ(before.back().version, 16);
  db.migrate(before);
  db.exec(
      "INSERT INTO tenants (id, nif, owner_uid, created_at, updated_at) VALUES "
      "('t', '5000000000', 'u', '', '')");
  db.exec(
      "INSERT INTO stores (id, tenant_id, name, warehouse_id, created_at, updated_at) VALUES "
      "('st_a', 't', 'A', NULL, '', ''), ('st_b', 't', 'B', 'wh_b', '', '')");
  db.exec(
      "INSERT INTO purchases (tenant_id, id, number, status, date, data, created_at, updated_at) VALUES "
      "('t', 'pu_1', 'C-1', 'RECEIVED', '2026-01-01', '{\"warehouseId\":\"st_a\"}', '', ''), "
      "('t', 'pu_2', 'C-2', 'RECEIVED', '2026-01-01', '{\"warehouseId\":\"wh_b\"}', '', ''), "
      "('t', 'pu_3', 'C-3', 'RECEIVED', '2026-01-01', '{\"warehouseId\":\"wh_geral\"}', '', '')");
  int n = 0;
  for (const char* number : std::initializer_list<const char*>{"C-1", "C-2", "C-3", nullptr}) {
    Stmt ins(db,
             "INSERT INTO expenses (tenant_id, id, date, supplier_name, supplier_key, category, total_cents, iva, "
             "base_cents, iva_cents, purchase_number, created_at, updated_at) "
             "VALUES ('t', ?, '2026-01-01', 'F', 'f', 'mercadorias', 100, 0, 100, 0, ?, '', '')");
    ins.bindAll("ex_" + std::to_string(++n), number ? DbValue(std::string(number)) : DbValue(nullptr)).run();
  }
  db.migrate(schemaMigrations());
  Stmt q(db, "SELECT COALESCE(store_id, '-') FROM expenses ORDER BY id");
  std::vector<std::string> stores;
  while (q.step()) stores.push_back(q.text(0));
  EXPECT_EQ(stores, (std::vector<std::string>{"st_a", "st_b", "-", "-"}));
}

// The log's own checkpoints copy it into the database and empty it: a commit past 1000 pages
// wakes the checkpointer, and small writes follow.
TEST(Checkpoints, CopyTheLogBackAndEmptyItAfterALargeCommit) {
  TempDir dir;
  Db db(dir.file("a.db"));
  db.exec("CREATE TABLE t (b BLOB)");
  auto insert = [&](size_t bytes) {
    db.write([&] {
      Stmt ins(db, "INSERT INTO t (b) VALUES (?)");
      ins.bindBlob(1, std::string(bytes, 'b')).run();
    });
  };
  auto size = [&](const char* name) {
    std::error_code ec;
    const auto n = fs::file_size(dir.file(name), ec);
    return ec ? uintmax_t{0} : n;
  };
  insert(6 << 20);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((size("a.db") < (6u << 20) || size("a.db-wal") > (1u << 20)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    insert(100);
  }
  EXPECT_GE(size("a.db"), 6u << 20) << "the log was never copied into the database";
  EXPECT_LE(size("a.db-wal"), 1u << 20) << "the log was never emptied";
}

// A database written with larger pages (and in its log) is rewritten with this program's on
// opening, every row kept; one another program holds open keeps its pages and still opens.
// Writers take their turns in the order they came; one whose deadline passes leaves the line
// without taking a turn from those behind it.
TEST(Writers, TakeTurnsInTheirOrderAndOneThatGivesUpLeavesTheLine) {
  WriterQueue queue;
  ASSERT_TRUE(queue.enter(std::chrono::steady_clock::now()));
  std::mutex m;
  std::vector<std::string> turns;
  auto writer = [&](const std::string& name, std::chrono::milliseconds patience,
                    WriterQueue::Place place = WriterQueue::Place::Last) {
    const bool entered = queue.enter(std::chrono::steady_clock::now() + patience, place);
    {
      std::lock_guard lk(m);
      turns.push_back(name + (entered ? "" : " gave up"));
    }
    if (entered) queue.leave();
  };
  auto waitQueued = [&](size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (queue.queued() < n && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(queue.queued(), n);
  };
  std::thread a(writer, "a", std::chrono::seconds(10));
  waitQueued(2);
  std::thread b(writer, "b", std::chrono::milliseconds(50));
  waitQueued(3);
  std::thread c(writer, "c", std::chrono::seconds(10));
  waitQueued(4);
  b.join();  // its deadline passed while the first writer held the turn
  EXPECT_EQ(queue.queued(), 3u);
  // The checkpoint's place: ahead of those already waiting.
  std::thread first(writer, "first", std::chrono::seconds(10), WriterQueue::Place::First);
  waitQueued(4);
  queue.leave();
  a.join();
  c.join();
  first.join();
  EXPECT_EQ(turns, (std::vector<std::string>{"b gave up", "first", "a", "c"}));
  EXPECT_EQ(queue.queued(), 0u);
  EXPECT_TRUE(queue.enter(std::chrono::steady_clock::now())) << "free again";
  queue.leave();
}

TEST(Pages, ADatabaseOfLargerPagesIsRewrittenWithItsRows) {
  TempDir dir;
  const std::string path = dir.file("old.db");
  auto pragma = [](sqlite3* c, const char* sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(c, sql, -1, &st, nullptr);
    const int64_t v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    return v;
  };
  sqlite3* old = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &old), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(old,
                         "PRAGMA page_size = 8192; PRAGMA journal_mode = WAL; CREATE TABLE t (n INTEGER, s TEXT);"
                         "WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < 5000) "
                         "INSERT INTO t SELECT n, printf('linha %d', n) FROM k",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  ASSERT_EQ(pragma(old, "PRAGMA page_size"), 8192);
  {
    // Held open by another program (a reader in its transaction): the pages stay as they are.
    ASSERT_EQ(sqlite3_exec(old, "BEGIN; SELECT COUNT(*) FROM t", nullptr, nullptr, nullptr), SQLITE_OK);
    Db held(path);
    EXPECT_EQ(count(held, "PRAGMA page_size"), 8192);
    EXPECT_EQ(count(held, "SELECT COUNT(*) FROM t"), 5000);
    sqlite3_exec(old, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_close(old);
  Db db(path);
  EXPECT_LT(count(db, "PRAGMA page_size"), 8192);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM t"), 5000);
  EXPECT_EQ(count(db, "SELECT SUM(n) FROM t WHERE s = printf('linha %d', n)"), 5000 * 5001 / 2);
  Stmt mode(db, "PRAGMA journal_mode");
  mode.step();
  EXPECT_EQ(mode.text(0), "wal");
}

TEST(Migrations, ReopeningKeepsRowsAndRunsNothingTwice) {
  TempDir dir;
  Clock clock;
  {
    Db db(dir.file("a.db"));
    db.migrate(schemaMigrations());
    ASSERT_TRUE(Tenants(db, clock).createTenant("u_1", "5000000000", "colectiva", {"Loja", "Rua 1", "", "", "", ""}));
  }
  Db db(dir.file("a.db"));
  db.migrate(schemaMigrations());
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM tenants"), 1);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM schema_version"), static_cast<int64_t>(schemaMigrations().size()));
  Stmt mode(db, "PRAGMA journal_mode");
  mode.step();
  EXPECT_EQ(mode.text(0), "wal");
}

TEST(Migrations, AFailingMigrationLeavesTheDatabaseAtThePreviousVersion) {
  Db db("");
  const std::vector<Migration> steps{{1, "CREATE TABLE a (x INTEGER)"},
                                     {2, "CREATE TABLE b (x INTEGER); INSERT INTO missing VALUES (1);"}};
  EXPECT_THROW(db.migrate(steps), std::runtime_error);
  EXPECT_EQ(db.schemaVersion(), 1);
  EXPECT_TRUE(tableExists(db, "a"));
  EXPECT_FALSE(tableExists(db, "b")) << "the half-done step was rolled back";
}

// Two branches may land their migrations in either order: a number below the highest applied
// still runs, once.
TEST(Migrations, AMigrationNumberedBelowTheHighestAppliedStillRuns) {
  Db db("");
  db.migrate({{1, "CREATE TABLE a (x INTEGER)"}, {3, "CREATE TABLE c (x INTEGER)"}});
  db.migrate({{1, "CREATE TABLE a (x INTEGER)"}, {2, "CREATE TABLE b (x INTEGER)"}, {3, "CREATE TABLE c (x INTEGER)"}});
  EXPECT_TRUE(tableExists(db, "b"));
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM schema_version"), 3);
}

TEST(Migrations, ADatabaseOfANewerVersionIsRefusedAndKept) {
  TempDir dir;
  {
    Db db(dir.file("n.db"));
    db.migrate(schemaMigrations());
    db.exec("INSERT INTO site (key, value) VALUES ('message', 'de uma versão futura')");
    db.exec("INSERT INTO schema_version (version, applied_at) VALUES (999, 'x')");
  }
  Db db(dir.file("n.db"));
  EXPECT_THROW(db.migrate(schemaMigrations()), std::runtime_error);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM site"), 1);
}

// A database as the previous version left it: logos and sealed keys as base64 texts, and two
// companies under one tax id.
TEST(Migrations, BinaryTextsBecomeBlobsAndATakenTaxIdStaysTaken) {
  TempDir dir;
  const std::string logo("\x89PNG\r\n\x1a\n\x00\xff", 10), sealed("\x01\x02\x00\xfe", 4);
  {
    Db db(dir.file("v2.db"));
    const auto& all = schemaMigrations();
    db.migrate({all[0], all[1]});
    for (const char* id : {"tn_a", "tn_b"}) {
      Stmt ins(db,
               "INSERT INTO tenants (id, nif, company, fe_key_sealed, created_at, updated_at) "
               "VALUES (?, '5417000123', '{}', ?, '2026-01-01', '2026-01-01')");
      ins.bindAll(std::string(id), toBase64(sealed)).run();
    }
    Stmt l(db, "INSERT INTO logos (tenant_id, content_type, data_b64, version) VALUES ('tn_a', 'image/png', ?, 3)");
    l.bindAll(toBase64(logo)).run();
  }
  Db db(dir.file("v2.db"));
  db.migrate(schemaMigrations());
  Clock clock;
  Tenants tenants(db, clock);
  auto kept = tenants.logo("tn_a");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->bytes, logo);
  EXPECT_EQ(kept->contentType, "image/png");
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM logos WHERE typeof(data) = 'blob' AND version = 3"), 1);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM tenants WHERE typeof(fe_key_sealed) = 'blob'"), 2);
  Stmt q(db, "SELECT fe_key_sealed FROM tenants WHERE id = 'tn_b'");
  ASSERT_TRUE(q.step());
  EXPECT_EQ(q.blob(0), sealed);
  // Both companies are kept; the tax id is taken for newcomers.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM tenants"), 2);
  auto again = tenants.createTenant("u_9", "5417000123", "colectiva", {"Nova", "Rua 2", "", "", "", ""});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, "NIF_TAKEN");
  EXPECT_TRUE(tenants.createTenant("u_9", "5417000124", "colectiva", {"Nova", "Rua 2", "", "", "", ""}));
}

// Documents stored before the list kept its totals: the migration adds them up, and the list
// answers the same figures a scan of the rows gives.
TEST(Migrations, DocumentsStoredBeforeTheKeptTotalsAreCountedIn) {
  TempDir dir;
  {
    Db db(dir.file("v5.db"));
    std::vector<Migration> before;
    for (const auto& m : schemaMigrations())
      if (m.version <= 5) before.push_back(m);
    db.migrate(before);
    db.exec(
        "INSERT INTO tenants (id, nif, company, created_at, updated_at) VALUES ('tn_a', '5417000123', '{}', "
        "'2026-01-01', '2026-01-01')");
    const struct {
      const char *number, *type, *store, *month;
      double fiscal;
    } rows[] = {{"FR 2026/1", "FR", "st_1", "2026-11", 114.0},
                {"FR 2026/2", "FR", "st_1", "2026-12", 0.1},
                {"FR 2026/3", "FR", nullptr, "2026-12", 0.2},
                {"FT 2026/1", "FT", "st_2", "2026-12", 1000.55},
                {"PF 2026/1", "PROFORMA", "st_1", "2026-12", 0}};
    int seq = 0;
    for (const auto& r : rows) {
      Stmt ins(db,
               "INSERT INTO documents (id, tenant_id, store_id, number, type, year, seq, month, issued_at, "
               "customer_name, customer_nif, fiscal_amount, data, updated_at) VALUES (?, 'tn_a', ?, ?, ?, 2026, ?, "
               "?, ?, 'Cliente', '999999999', ?, '{}', '2026-12-01')");
      ins.bindAll("dc_" + std::to_string(++seq), r.store ? std::optional<std::string>(r.store) : std::nullopt, r.number,
                  r.type, seq, r.month, std::string(r.month) + "-10T10:00:00.000Z", r.fiscal)
          .run();
    }
  }
  Db db(dir.file("v5.db"));
  db.migrate(schemaMigrations());
  Clock clock;
  Documents docs(db, clock);
  using Stores = std::optional<std::vector<std::string>>;
  const struct {
    DocumentFilters filters;
    Stores stores;  // the reader's; nullopt: every store
    int64_t total;
    double fiscal;
  } cases[] = {
      {{}, std::nullopt, 5, 1114.85},
      {{"FR", "", ""}, std::nullopt, 3, 114.3},
      {{"", "2026-12", ""}, std::nullopt, 4, 1000.85},
      {{"FR", "2026-12", ""}, std::nullopt, 2, 0.3},
      {{}, Stores{std::vector<std::string>{"st_1"}}, 3, 114.1},
      {{}, Stores{std::vector<std::string>{"st_1", "st_2"}}, 4, 1114.65},
      {{}, Stores{std::vector<std::string>{}}, 0, 0},
  };
  for (const auto& c : cases) {
    Access reader;
    reader.owner = false;
    reader.storeIds = c.stores;
    const auto page = docs.list(Reach::of("tn_a", reader), c.filters, PageRequest{});
    EXPECT_EQ(page["total"], c.total) << c.filters.type << c.filters.month;
    EXPECT_NEAR(page["fiscalTotal"].get<double>(), c.fiscal, 1e-9) << c.filters.type << c.filters.month;
    EXPECT_EQ(page["documents"].size(), static_cast<size_t>(c.total));
  }
}

// A database of the version before the kept sales figures: its documents are counted in by the
// rule of the sales (an invoice in its own month, converted or not, and its receipt not again; a
// credit note against, no pro-forma, no test document), and its open invoices are owed.
TEST(Migrations, SalesStoredBeforeTheKeptFiguresAreCountedIn) {
  TempDir dir;
  {
    Db db(dir.file("v16.db"));
    std::vector<Migration> before;
    for (const auto& m : schemaMigrations())
      if (m.version <= 16) before.push_back(m);
    db.migrate(before);
    db.exec(
        "INSERT INTO tenants (id, nif, company, created_at, updated_at) VALUES ('tn_a', '5417000123', '{}', "
        "'2026-01-01', '2026-01-01')");
    const struct {
      const char *number, *type, *at, *extra;
      double total;
    } rows[] = {
        {"FR 2026/1", "FR", "2026-11-30T23:30:00.000Z", "{}", 114},  // 1 December in Luanda
        {"FT 2026/1", "FT", "2026-11-10T10:00:00.000Z", R"({"status":"CONVERTED"})", 500},
        {"FR 2026/2", "FR", "2026-12-02T10:00:00.000Z", R"({"convertedFrom":"FT 2026/1"})", 500},
        {"FT 2026/2", "FT", "2026-12-03T10:00:00.000Z", R"({"creditedTotal":100})", 300},
        {"NC 2026/1", "NC", "2026-12-04T10:00:00.000Z", R"({"creditedFrom":"FT 2026/2"})", 100},
        {"PF 2026/1", "PROFORMA", "2026-12-05T10:00:00.000Z", "{}", 900},
        {"FR 2026/3", "FR", "2026-12-06T10:00:00.000Z", R"({"mock":true})", 50},
    };
    int seq = 0;
    for (const auto& r : rows) {
      json data = json::parse(r.extra);
      data.update({{"invoiceNumber", r.number},
                   {"invoiceType", r.type},
                   {"issuedAt", r.at},
                   {"customerName", "Cliente"},
                   {"items", {{{"description", "Mesa"}, {"quantity", 1}, {"unitPrice", r.total}, {"iva", 0}}}},
                   {"total", r.total},
                   {"taxes", 0},
                   {"paymentMethod", "TPA"}});
      if (seq == 0) data["items"][0]["productId"] = "pd_mesa";
      Stmt ins(db,
               "INSERT INTO documents (id, tenant_id, store_id, number, type, year, seq, month, issued_at, "
               "customer_name, customer_nif, fiscal_amount, data, updated_at) VALUES (?, 'tn_a', 'st_1', ?, ?, 2026, "
               "?, ?, ?, 'Cliente', '999999999', 0, ?, '2026-12-01')");
      ins.bindAll("dc_" + std::to_string(++seq), r.number, r.type, seq, std::string(r.at).substr(0, 7), r.at,
                  data.dump())
          .run();
    }
    db.exec(
        "INSERT INTO products (tenant_id, id, name, name_key, type, price_cents, iva, category_id, created_at, "
        "updated_at) VALUES ('tn_a', 'pd_mesa', 'Mesa', 'mesa', 'servico', 11400, 0, 'ct_moveis', '2026-01-01', "
        "'2026-01-01')");
  }
  Db db(dir.file("v16.db"));
  db.migrate(schemaMigrations());
  const struct {
    const char* sql;
    int64_t value;
  } cases[] = {
      {"SELECT SUM(total_cents) FROM sales_by_day WHERE day < '2026-12-01'", 50000},
      {"SELECT SUM(total_cents) FROM sales_by_day WHERE day >= '2026-12-01'", 11400 + 30000 - 10000},
      {"SELECT SUM(count) FROM sales_by_day", 3},
      {"SELECT SUM(total_cents) FROM sales_by_payment", 11400},
      {"SELECT SUM(due_cents) FROM receivables WHERE number = 'FT 2026/2'", 20000},
      {"SELECT SUM(due_cents) FROM receivable_totals", 20000},
      // Each document's lines and payments, which the reports of a category and of a product read.
      {"SELECT SUM(total_cents) FROM sales_lines", 11400 + 50000 + 30000 - 10000},
      {"SELECT COUNT(*) FROM sales_lines WHERE number = 'NC 2026/1' AND sign = -1", 1},
      // Paid one way: the payment is on the lines, none apart.
      {"SELECT COUNT(*) FROM sales_line_payments", 0},
      // Each category's part, filed under the category its products have.
      {"SELECT SUM(total_cents) FROM sales_by_category WHERE category_id = 'ct_moveis' AND dim = 'type'", 11400},
      {"SELECT COUNT(*) FROM sale_categories WHERE product_key = 'pd_mesa' AND category_id = 'ct_moveis'", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(count(db, c.sql), c.value) << c.sql;
}

// A database that took the documents' totals (7) before the tills (6): the tills come in beside the
// stored documents, which keep counting, and a till opens and takes a sale.
TEST(Migrations, TillsArriveBesideStoredDocuments) {
  TempDir dir;
  {
    Db db(dir.file("v7.db"));
    std::vector<Migration> before;
    // A database of that time: without the tills, nor anything added after them.
    for (const auto& m : schemaMigrations())
      if (m.version != 6 && m.version < 17) before.push_back(m);
    db.migrate(before);
    db.exec(
        "INSERT INTO tenants (id, nif, company, created_at, updated_at) VALUES ('tn_a', '5417000123', '{}', "
        "'2026-01-01', '2026-01-01')");
    db.exec(
        "INSERT INTO documents (id, tenant_id, store_id, number, type, year, seq, month, issued_at, customer_name, "
        "customer_nif, fiscal_amount, data, updated_at) VALUES ('dc_1', 'tn_a', 'st_1', 'FR 2026/1', 'FR', 2026, 1, "
        "'2026-12', '2026-12-10T10:00:00.000Z', 'Cliente', '999999999', 114, '{}', '2026-12-10')");
  }
  Db db(dir.file("v7.db"));
  db.migrate(schemaMigrations());
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM schema_version WHERE version = 6"), 1);
  Clock clock;
  Documents docs(db, clock);
  EXPECT_EQ(docs.list(Reach::wholeCompany("tn_a"), {}, PageRequest{})["total"], 1);
  CashSessions cash(db, clock);
  auto opened = cash.open(Reach::wholeCompany("tn_a"), {"cs_1", {"st_1", ""}, 100000, "", "u_1", "Ana"});
  ASSERT_TRUE(opened);
  EXPECT_FALSE(cash.recordSale("tn_a", {"st_1", "", "cs_1", "FR 2026/2", 11400, {{"Dinheiro", 11400}}, ""}));
  EXPECT_EQ((*cash.get(Reach::wholeCompany("tn_a"), "cs_1"))["sales"]["byMethod"]["Dinheiro"], 114);
}

// What the records held before the log was written with each write becomes its first entries:
// the documents (a credit note against sales), the tills and their movements, the expenses.
TEST(Migrations, TheActivityLogIsFilledFromTheRecordsStoredBeforeIt) {
  TempDir dir;
  {
    Db db(dir.file("v16.db"));
    std::vector<Migration> before;
    for (const auto& m : schemaMigrations())
      if (m.version < 17) before.push_back(m);
    db.migrate(before);
    db.exec(
        "INSERT INTO tenants (id, nif, company, created_at, updated_at) VALUES ('tn_a', '5417000123', '{}', "
        "'2026-01-01', '2026-01-01')");
    db.exec(
        "INSERT INTO documents (id, tenant_id, store_id, number, type, year, seq, month, issued_at, customer_name, "
        "customer_nif, fiscal_amount, data, updated_at) VALUES ('dc_1', 'tn_a', 'st_1', 'FR 2026/1', 'FR', 2026, 1, "
        "'2026-12', '2026-12-10T10:00:00.000Z', 'Cliente', '999999999', 114, "
        "'{\"total\":114,\"issuedByName\":\"Ana\",\"soldOfflineAt\":\"2026-12-10T09:00:00.000Z\"}', "
        "'2026-12-10'), ('dc_2', 'tn_a', 'st_1', 'NC 2026/1', 'NC', 2026, 1, '2026-12', '2026-12-11T10:00:00.000Z', "
        "'Cliente', '999999999', 14, '{\"total\":14}', '2026-12-11')");
    db.exec(
        "INSERT INTO expenses (tenant_id, id, date, supplier_name, supplier_key, category, total_cents, iva, "
        "base_cents, iva_cents, created_by, created_at, updated_at) VALUES ('tn_a', 'ex_1', '2026-12-09', 'ENDE', "
        "'ende', 'agua_luz', 114000, 14, 100000, 14000, 'Bruno', '2026-12-09T08:00:00.000Z', "
        "'2026-12-09T08:00:00.000Z')");
  }
  Db db(dir.file("v16.db"));
  db.migrate(schemaMigrations());
  Activity log(db);
  auto page = log.list(Reach::wholeCompany("tn_a"), nlohmann::json::object());
  ASSERT_TRUE(page);
  const nlohmann::json& items = (*page)["items"];
  ASSERT_EQ(items.size(), 3u) << page->dump();
  EXPECT_EQ(items[0]["summary"], "Nota de crédito NC 2026/1 · Cliente");
  EXPECT_EQ(items[0]["amount"], -14);
  EXPECT_EQ(items[1]["action"], "document.issue");
  EXPECT_EQ(items[1]["actor"]["name"], "Ana");
  EXPECT_EQ(items[1]["occurredAt"], "2026-12-10T09:00:00.000Z");
  EXPECT_EQ(items[1]["storeId"], "st_1");
  EXPECT_EQ(items[2]["summary"], "Registou uma despesa: ENDE");
  EXPECT_EQ(items[2]["amount"], 1140);
  EXPECT_FALSE(items[2].contains("storeId"));
}

// A catalogue stored before the stock summary was kept: the migration adds it up per company
// and warehouse, counting a product without a level as 0 there.
TEST(Migrations, StockStoredBeforeTheKeptSummaryIsCountedIn) {
  TempDir dir;
  {
    Db db(dir.file("v7.db"));
    std::vector<Migration> before;
    for (const auto& m : schemaMigrations())
      if (m.version < 8) before.push_back(m);
    db.migrate(before);
    db.exec(
        "INSERT INTO products (tenant_id, id, name, name_key, type, price_cents, iva, cost_cents, stock_alert_milli, "
        "created_at, updated_at) VALUES "
        "('tn_a', 'p1', 'A', 'a', 'fisico', 100, 14, 250, 2000, '', ''),"   // 5 in w1: not low; none in w2: low
        "('tn_a', 'p2', 'B', 'b', 'fisico', 100, 14, NULL, 0, '', ''),"     // -1 in w1: low; 3 in w2
        "('tn_a', 'p3', 'C', 'c', 'fisico', 100, 14, 100, NULL, '', ''),"   // 1.5 in w1, never low
        "('tn_a', 'p4', 'D', 'd', 'servico', 100, 14, 999, 5000, '', ''),"  // no stock
        "('tn_b', 'p5', 'E', 'e', 'fisico', 100, 14, 100, 1000, '', '');"
        "INSERT INTO stock_levels (tenant_id, warehouse_id, product_id, qty_milli) VALUES "
        "('tn_a', 'w1', 'p1', 5000), ('tn_a', 'w1', 'p2', -1000), ('tn_a', 'w1', 'p3', 1500),"
        "('tn_a', 'w2', 'p2', 3000), ('tn_a', 'w1', 'p4', 7000), ('tn_b', 'w1', 'p5', 4000);");
  }
  Db db(dir.file("v7.db"));
  db.migrate(schemaMigrations());
  Clock clock;
  Stock stock(db, clock);
  const struct {
    const char *tenant, *warehouse;
    nlohmann::json summary;
  } cases[] = {
      {"tn_a", "w1", {{"products", 3}, {"low", 1}, {"value", 14}}},
      {"tn_a", "w2", {{"products", 3}, {"low", 1}, {"value", 0}}},
      {"tn_a", "w3", {{"products", 3}, {"low", 2}, {"value", 0}}},
      {"tn_b", "w1", {{"products", 1}, {"low", 0}, {"value", 4}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ((*stock.levels(Reach::wholeCompany(c.tenant), {c.warehouse, "", false, PageRequest{}}))["summary"],
              c.summary)
        << c.tenant << " " << c.warehouse;
}

// Customers stored before their count was kept: the migration counts them per company, and the
// count follows every insert and removal after it.
TEST(Migrations, CustomersStoredBeforeTheKeptCountAreCountedIn) {
  TempDir dir;
  {
    Db db(dir.file("v29.db"));
    std::vector<Migration> before;
    for (const auto& m : schemaMigrations())
      if (m.version < 30) before.push_back(m);
    db.migrate(before);
    db.exec(
        "INSERT INTO customers (tenant_id, id, name, name_key, nif, created_at, updated_at) VALUES "
        "('tn_a', 'c1', 'A', 'a', '1', '', ''), ('tn_a', 'c2', 'B', 'b', '2', '', ''),"
        "('tn_b', 'c3', 'C', 'c', '3', '', '');");
  }
  Db db(dir.file("v29.db"));
  db.migrate(schemaMigrations());
  auto counts = [&] {
    std::vector<std::pair<std::string, int64_t>> out;
    Stmt q(db, "SELECT tenant_id, count FROM customer_totals WHERE count > 0 ORDER BY tenant_id");
    while (q.step()) out.emplace_back(q.text(0), q.integer(1));
    return out;
  };
  using Counts = std::vector<std::pair<std::string, int64_t>>;
  EXPECT_EQ(counts(), (Counts{{"tn_a", 2}, {"tn_b", 1}}));
  db.exec(
      "INSERT INTO customers (tenant_id, id, name, name_key, nif, created_at, updated_at) VALUES "
      "('tn_c', 'c4', 'D', 'd', '4', '', ''); DELETE FROM customers WHERE id = 'c3';");
  EXPECT_EQ(counts(), (Counts{{"tn_a", 2}, {"tn_c", 1}}));
}

TEST(Statements, TextIsBoundNeverSpliced) {
  Db db("");
  db.migrate(schemaMigrations());
  Clock clock;
  Tenants tenants(db, clock);
  const std::string id = *tenants.createTenant("u_1", "1", "colectiva", {"A", "B", "", "", "", ""});
  const std::string evil = "x'); DROP TABLE stores; --";
  tenants.createStore(id, evil, false);
  auto stores = tenants.stores(Reach::wholeCompany(id));
  ASSERT_EQ(stores.size(), 2u);
  EXPECT_EQ(stores[1]["name"], evil);
}

TEST(Statements, TransactionRollsBackUnlessCommitted) {
  Db db("");
  db.exec("CREATE TABLE t (x INTEGER)");
  {
    Transaction tx(db);
    db.exec("INSERT INTO t VALUES (1)");
  }
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM t"), 0);
  {
    Transaction tx(db);
    db.exec("INSERT INTO t VALUES (1)");
    tx.commit();
  }
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM t"), 1);
}

TEST(Statements, InnerTransactionRollsBackAloneAndCommitsWithTheOuter) {
  Db db("");
  db.exec("CREATE TABLE t (x INTEGER)");
  {
    Transaction outer(db);
    db.exec("INSERT INTO t VALUES (1)");
    {
      Transaction inner(db);
      db.exec("INSERT INTO t VALUES (2)");
    }  // rolled back: only its own row goes
    {
      Transaction inner(db);
      db.exec("INSERT INTO t VALUES (3)");
      inner.commit();
    }
    outer.commit();
  }
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM t"), 2);
  EXPECT_EQ(count(db, "SELECT SUM(x) FROM t"), 4);
  {
    Transaction outer(db);
    Transaction inner(db);
    db.exec("INSERT INTO t VALUES (10)");
    inner.commit();
  }  // the outer one never committed: the inner commit goes with it
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM t"), 2);
}

// A catalogue stored before the product list kept its count: the migration counts it per company,
// type and category, and the list answers what the rows hold.
TEST(Migrations, ProductsStoredBeforeTheKeptCountAreCountedIn) {
  TempDir dir;
  {
    Db db(dir.file("v16.db"));
    std::vector<Migration> before;
    for (const auto& m : schemaMigrations())
      if (m.version < 19) before.push_back(m);
    db.migrate(before);
    db.exec(
        "INSERT INTO products (tenant_id, id, name, name_key, type, price_cents, iva, category_id, created_at, "
        "updated_at) VALUES "
        "('tn_a', 'p1', 'A', 'a', 'fisico', 100, 14, 'ct_1', '', ''), ('tn_a', 'p2', 'B', 'b', 'fisico', 100, 14, "
        "NULL, '', ''), ('tn_a', 'p3', 'C', 'c', 'servico', 100, 14, 'ct_1', '', ''), ('tn_b', 'p4', 'D', 'd', "
        "'fisico', 100, 14, NULL, '', '')");
  }
  Db db(dir.file("v16.db"));
  db.migrate(schemaMigrations());
  Clock clock;
  Stock stock(db, clock);
  Products products(db, clock, stock, [] { return std::string(); });
  const struct {
    const char *tenant, *type, *category;
    int64_t total;
  } cases[] = {{"tn_a", "", "", 3}, {"tn_a", "fisico", "", 2}, {"tn_a", "", "ct_1", 2}, {"tn_a", "servico", "ct_1", 1},
               {"tn_b", "", "", 1}, {"tn_c", "", "", 0}};
  for (const auto& c : cases) {
    const auto page = products.list(Reach::wholeCompany(c.tenant), {"", c.type, c.category, PageRequest{}}, {});
    EXPECT_EQ(page["total"], c.total) << c.tenant << " " << c.type << " " << c.category;
    EXPECT_EQ(page["items"].size(), static_cast<size_t>(c.total));
  }
}

// A catalogue stored before the products had places in name order: the migration places them and
// keys the search index by the places, so a search finds names, codes and descriptions as before,
// each company's in name order, and the products added afterwards among them.
TEST(Migrations, ProductsStoredBeforeTheirPlacesAreSearchedInNameOrder) {
  TempDir dir;
  {
    Db db(dir.file("v20.db"));
    std::vector<Migration> before;
    for (const auto& m : schemaMigrations())
      if (m.version < 21) before.push_back(m);
    ASSERT_EQ(before.back().version, 20);
    db.migrate(before);
    const struct {
      const char *tenant, *id, *name, *code, *description;
    } rows[] = {{"tn_a", "p1", "Sumo Ginga", "SG-1", ""},
                {"tn_b", "p2", "Sumo de Fora", "", ""},
                {"tn_a", "p3", "Água Pura", "", "sumo de nada"},
                {"tn_a", "p4", "Bolacha", "SUMO-9", ""},
                {"tn_a", "p5", "Arroz", "", ""}};
    for (const auto& r : rows) {
      Stmt ins(db,
               "INSERT INTO products (tenant_id, id, name, name_key, type, code, description, price_cents, iva, "
               "created_at, updated_at) VALUES (?, ?, ?, ?, 'fisico', ?, ?, 100, 14, '', '')");
      ins.bindAll(r.tenant, r.id, r.name, foldForSearch(r.name), r.code, r.description).run();
      Stmt search(db, "INSERT INTO products_search (rowid, text) VALUES (last_insert_rowid(), ?)");
      search.bindAll(foldForSearch(std::string(r.name) + "\x1f" + r.code + "\x1f\x1f" + r.description)).run();
    }
  }
  Db db(dir.file("v20.db"));
  db.migrate(schemaMigrations());
  Clock clock;
  Stock stock(db, clock);
  Products products(db, clock, stock, [] { return std::string(); });
  auto names = [&](const std::string& tenant, const std::string& q) {
    const auto page = products.list(Reach::wholeCompany(tenant), {q, "", "", PageRequest{}}, {});
    std::vector<std::string> out;
    for (const auto& p : page["items"]) out.push_back(p["name"].get<std::string>());
    EXPECT_EQ(page["total"], out.size()) << q;
    return out;
  };
  EXPECT_EQ(names("tn_a", "sumo"), (std::vector<std::string>{"Água Pura", "Bolacha", "Sumo Ginga"}));
  EXPECT_EQ(names("tn_b", "sumo"), (std::vector<std::string>{"Sumo de Fora"}));
  ASSERT_TRUE(products.create(Reach::wholeCompany("tn_a"), {{"name", "Sumo Aberto"}, {"price", 1}}, {}, "", ""));
  EXPECT_EQ(names("tn_a", "sumo"), (std::vector<std::string>{"Água Pura", "Bolacha", "Sumo Aberto", "Sumo Ginga"}));
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM products_search"), 6);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM products p JOIN products_search s ON s.rowid = p.name_pos"), 6);
}

// A database of version 25: codes folded by the older rule (case and Latin letters only) and
// barcodes unique as typed, so look-alikes stand side by side; a level below zero counted in
// alert only with an alert level. After the migration a scanned code finds one product, the
// later of two look-alike codes is renamed, a later barcode another product holds keeps its text
// but no key, nothing is lost, and the negative level is in the warehouse's alert count.
TEST(Migrations, LookAlikeCodesAreMadeOneNameSpaceAndNegativeLevelsCountInAlert) {
  TempDir dir;
  const std::string file = dir.file("v25.db");
  {
    Db db(file);
    std::vector<Migration> before;
    for (const auto& m : schemaMigrations())
      if (m.version <= 25) before.push_back(m);
    db.migrate(before);
    db.exec(
        "INSERT INTO products (tenant_id, id, name, name_key, type, code, code_key, barcode, price_cents, iva, "
        "created_at, updated_at) VALUES "
        "('tn_a', 'q1', 'Fita', 'fita', 'fisico', 'FW-123', 'fw-123', '', 1, 14, '1', ''),"
        "('tn_a', 'q2', 'Fita larga', 'fita larga', 'fisico', 'FW-\uff11\uff12\uff13', 'fw-\uff11\uff12\uff13', '', 1, "
        "14, '2', ''),"
        "('tn_a', 'q3', 'Sumo', 'sumo', 'fisico', '', '', '036000291452', 1, 14, '3', ''),"
        "('tn_a', 'q4', 'Sumo grande', 'sumo grande', 'fisico', '', '', '0036000291452', 1, 14, '4', ''),"
        "('tn_a', 'q5', 'Agua', 'agua', 'fisico', '5601234567890', '5601234567890', '', 1, 14, '5', ''),"
        "('tn_a', 'q6', 'Agua grande', 'agua grande', 'fisico', '', '', '5601234567890', 1, 14, '6', ''),"
        "('tn_a', 'q7', 'Caixa', 'caixa', 'fisico', 'ABC', 'abc', 'abc', 1, 14, '7', ''),"
        "('tn_b', 'q8', 'Fita', 'fita', 'fisico', 'FW-\uff11\uff12\uff13', 'fw-\uff11\uff12\uff13', '', 1, 14, '8', "
        "'');"
        "INSERT INTO stock_levels (tenant_id, warehouse_id, product_id, qty_milli) VALUES ('tn_a', 'w1', 'q1', -2000),"
        "('tn_a', 'w1', 'q3', 5000);");
    ASSERT_EQ(count(db, "SELECT low_delta FROM stock_warehouse_totals WHERE warehouse_id = 'w1'"), 0);
  }
  Db db(file);
  db.migrate(schemaMigrations());
  Stmt rows(db, "SELECT id, code, code_key, barcode, barcode_key FROM products ORDER BY id");
  std::vector<std::vector<std::string>> got;
  while (rows.step()) got.push_back({rows.text(0), rows.text(1), rows.text(2), rows.text(3), rows.text(4)});
  const std::vector<std::vector<std::string>> want{
      {"q1", "FW-123", "fw-123", "", ""},
      {"q2", "FW-\uff11\uff12\uff13-2", "fw-123-2", "", ""},
      {"q3", "", "", "036000291452", "0036000291452"},
      {"q4", "", "", "0036000291452", ""},
      {"q5", "5601234567890", "5601234567890", "", ""},
      {"q6", "", "", "5601234567890", ""},
      {"q7", "ABC", "abc", "abc", "abc"},
      {"q8", "FW-\uff11\uff12\uff13", "fw-123", "", ""},
  };
  EXPECT_EQ(got, want);
  EXPECT_EQ(count(db, "SELECT low_delta FROM stock_warehouse_totals WHERE warehouse_id = 'w1'"), 1);

  Clock clock;
  Stock stock(db, clock);
  Products products(db, clock, stock, [] { return std::string(); });
  const Reach a = Reach::wholeCompany("tn_a");
  for (const auto& [code, found] :
       {std::pair{"FW-\uff11\uff12\uff13", "q1"}, std::pair{"036000291452", "q3"}, std::pair{"0036000291452", "q3"},
        std::pair{"5601234567890", "q5"}, std::pair{"ABC", "q7"}}) {
    auto p = products.byCode(a, code, {});
    EXPECT_EQ(p ? p.value()["id"].get<std::string>() : "", found) << code;
  }
  // The kept barcode is the editor's to change: saving it again is refused until it is.
  auto again = products.update(a, "q4", {{"name", "Sumo grande"}, {"barcode", "0036000291452"}, {"price", 1}},
                               std::nullopt, {});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, "BARCODE_TAKEN");
  EXPECT_THROW(db.exec("UPDATE products SET barcode_key = '0036000291452' WHERE id = 'q4'"), DbError)
      << "the index holds";
}

// A database of version 23 as the service left it: product codes unique through an index that
// compares them by a collation of the program ("CODE"), which nothing else has. Migration 24 keeps
// the folded code in code_key under a plain unique index, and the file opens in any SQLite.
TEST(Migrations, CodesKeptFoldedInAColumnOfTheirOwnAndTheFileNeedsNoCollation) {
  TempDir dir;
  const std::string file = dir.file("v23.db");
  {
    Db db(file);
    std::vector<Migration> before;
    for (const auto& m : schemaMigrations())
      if (m.version < 24) before.push_back(m);
    ASSERT_EQ(before.back().version, 23);
    db.migrate(before);
  }
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    auto compare = [](void*, int na, const void* a, int nb, const void* b) {
      return foldCode({static_cast<const char*>(a), static_cast<size_t>(na)})
          .compare(foldCode({static_cast<const char*>(b), static_cast<size_t>(nb)}));
    };
    ASSERT_EQ(sqlite3_create_collation_v2(raw, "CODE", SQLITE_UTF8, nullptr, compare, nullptr), SQLITE_OK);
    const char* rows =
        "INSERT INTO products (tenant_id, id, name, name_key, type, code, price_cents, iva, created_at, updated_at) "
        "VALUES ('tn_a', 'p1', 'Aço', 'aco', 'fisico', 'AÇO-1', 1, 14, '', ''),"
        " ('tn_b', 'p2', 'Aço', 'aco', 'fisico', 'aço-1', 1, 14, '', ''),"
        " ('tn_a', 'p3', 'Aço', 'aco', 'fisico', 'aco-1', 1, 14, '', ''),"
        " ('tn_a', 'p4', 'Sem', 'sem', 'fisico', '', 1, 14, '', ''),"
        " ('tn_a', 'p5', 'Sem', 'sem', 'fisico', '', 1, 14, '', ''),"
        " ('tn_a', 'p6', 'Vela', 'vela', 'fisico', 'Ñ1', 1, 14, '', '');"
        "CREATE UNIQUE INDEX products_code ON products(tenant_id, code COLLATE CODE) WHERE code <> '';";
    ASSERT_EQ(sqlite3_exec(raw, rows, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
    sqlite3_close(raw);
  }
  Db db(file);
  db.migrate(schemaMigrations());
  Stmt keys(db, "SELECT id, code_key FROM products ORDER BY id");
  std::vector<std::pair<std::string, std::string>> got;
  while (keys.step()) got.emplace_back(keys.text(0), keys.text(1));
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"p1", foldCode("aço-1")},
                                                                   {"p2", foldCode("aço-1")},
                                                                   {"p3", "aco-1"},
                                                                   {"p4", ""},
                                                                   {"p5", ""},
                                                                   {"p6", foldCode("ñ1")}}));
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM sqlite_master WHERE sql LIKE '%COLLATE CODE%'"), 0);

  Clock clock;
  Stock stock(db, clock);
  Products products(db, clock, stock, [] { return std::string(); });
  const Reach a = Reach::wholeCompany("tn_a");
  struct Case {
    const char* code;
    const char* found;  // the product that code names in tn_a, or "" for none
  };
  for (const Case& c :
       {Case{"aço-1", "p1"}, Case{"AçO-1", "p1"}, Case{"ACO-1", "p3"}, Case{"aço-2", ""}, Case{"ñ1", "p6"}}) {
    auto p = products.byCode(a, c.code, {});
    EXPECT_EQ(p ? p.value()["id"].get<std::string>() : "", c.found) << c.code;
  }
  // A short search text is matched as a whole code, through code_key.
  const auto page = products.list(a, {"ñ1", "", "", PageRequest{}}, {});
  ASSERT_EQ(page["total"], 1);
  EXPECT_EQ(page["items"][0]["id"], "p6");
  auto clash = products.create(a, {{"name", "Outro"}, {"code", "aÇo-1"}, {"price", 1}}, {}, "", "");
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().code, "CODE_TAKEN");
  ASSERT_TRUE(
      products.create(Reach::wholeCompany("tn_c"), {{"name", "Outro"}, {"code", "aÇo-1"}, {"price", 1}}, {}, "", ""))
      << "another company's code is its own";
  auto renamed = products.update(a, "p3", {{"name", "Aço"}, {"code", "Aço-1"}, {"price", 1}}, std::nullopt, {});
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().code, "CODE_TAKEN");
  ASSERT_TRUE(products.update(a, "p3", {{"name", "Aço"}, {"code", "AÇO-9"}, {"price", 1}}, std::nullopt, {}));
  {
    Stmt q(db, "SELECT code_key FROM products WHERE id = 'p3'");
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.text(0), foldCode("aço-9"));
  }
  EXPECT_THROW(db.exec("UPDATE products SET code_key = '" + foldCode("aço-1") + "' WHERE id = 'p3'"), DbError)
      << "the index holds";

  // A program without the service's functions reads and writes the file.
  sqlite3* plain = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &plain), SQLITE_OK);
  std::string check;
  ASSERT_EQ(sqlite3_exec(
                plain, "PRAGMA integrity_check",
                [](void* out, int, char** values, char**) {
                  *static_cast<std::string*>(out) += values[0];
                  return 0;
                },
                &check, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(plain);
  EXPECT_EQ(check, "ok");
  EXPECT_EQ(sqlite3_exec(plain, "UPDATE products SET price_cents = price_cents + 1", nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(plain);
  sqlite3_close(plain);
}

}  // namespace
}  // namespace zcloud
