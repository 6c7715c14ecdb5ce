// A thin SQLite layer: one connection guarded by one lock, statements with bound parameters only,
// transactions as scoped objects, and numbered migrations.
#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zcloud {

using DbValue = std::variant<std::nullptr_t, int64_t, double, std::string>;

class Db;

struct Migration {
  int version;
  const char* sql;
  // Work SQL alone cannot do (decoding stored texts), run after sql in the same transaction.
  void (*then)(Db&) = nullptr;
};

// Holds the database lock for its whole life.
class Stmt {
 public:
  Stmt(Db& db, const std::string& sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& bind(int index, const DbValue& v);
  template <typename... A>
  Stmt& bindAll(const A&... args) {
    int i = 1;
    (bind(i++, toValue(args)), ...);
    return *this;
  }
  // Binary data kept as a BLOB, not as text.
  Stmt& bindBlob(int index, const std::string& bytes);
  // true while a row is available.
  bool step();
  void run();  // step to completion, throwing on failure
  std::string text(int col) const;
  int64_t integer(int col) const;
  double real(int col) const;
  bool isNull(int col) const;
  std::string blob(int col) const;

 private:
  static DbValue toValue(const std::string& s) { return s; }
  static DbValue toValue(const char* s) { return std::string(s); }
  static DbValue toValue(int v) { return static_cast<int64_t>(v); }
  static DbValue toValue(int64_t v) { return v; }
  static DbValue toValue(bool v) { return static_cast<int64_t>(v ? 1 : 0); }
  static DbValue toValue(double v) { return v; }
  static DbValue toValue(std::nullptr_t) { return nullptr; }
  static DbValue toValue(const std::optional<std::string>& v) { return v ? DbValue(*v) : DbValue(nullptr); }
  Db& db_;
  std::unique_lock<std::recursive_mutex> lock_;
  sqlite3_stmt* st_ = nullptr;
  bool cached_ = false;
};

class Db {
 public:
  // An empty path opens a private in-memory database.
  explicit Db(const std::string& path);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock(mutex_); }
  void exec(const std::string& sql);
  sqlite3* raw() { return db_; }

  // Prepared statements are kept for reuse; one in use is never handed out twice.
  sqlite3_stmt* acquire(const std::string& sql, bool& cached);
  void release(sqlite3_stmt* st);

  // Applies every migration above the stored version, each in its own transaction. Throws when
  // the database was written by a newer version (its rows are left untouched).
  void migrate(const std::vector<Migration>& migrations);
  int schemaVersion();

 private:
  sqlite3* db_ = nullptr;
  std::recursive_mutex mutex_;
  struct CachedStmt {
    sqlite3_stmt* st;
    bool inUse;
  };
  std::map<std::string, CachedStmt> cache_;
  int txDepth_ = 0;
  friend class Transaction;
};

// Rolls back unless commit() was reached. Nested transactions become savepoints, so a module that
// writes in a transaction of its own can be called from inside a larger one.
class Transaction {
 public:
  explicit Transaction(Db& db);
  ~Transaction();
  void commit();

 private:
  Db& db_;
  std::unique_lock<std::recursive_mutex> lock_;
  bool done_ = false;
  int depth_ = 0;
};

}  // namespace zcloud
