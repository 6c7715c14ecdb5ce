// Migrations and the SQLite layer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/db.h"
#include "domain/schema.h"
#include "domain/tenants.h"

namespace zcloud {
namespace {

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

TEST(Statements, TextIsBoundNeverSpliced) {
  Db db("");
  db.migrate(schemaMigrations());
  Clock clock;
  Tenants tenants(db, clock);
  const std::string id = *tenants.createTenant("u_1", "1", "colectiva", {"A", "B", "", "", "", ""});
  const std::string evil = "x'); DROP TABLE stores; --";
  tenants.createStore(id, evil, false);
  auto stores = tenants.stores(id);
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

}  // namespace
}  // namespace zcloud
