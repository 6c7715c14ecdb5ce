#include "core/db.h"

#include <stdexcept>

namespace zcloud {

static void check(sqlite3* db, int rc, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

Db::Db(const std::string& path) {
  const std::string target = path.empty() ? ":memory:" : path;
  int rc =
      sqlite3_open_v2(target.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw std::runtime_error("cannot open database " + target + ": " + msg);
  }
  sqlite3_busy_timeout(db_, 5000);
  exec("PRAGMA foreign_keys = ON");
  if (!path.empty()) {
    exec("PRAGMA journal_mode = WAL");
    exec("PRAGMA synchronous = NORMAL");
  }
}

Db::~Db() {
  for (auto& [sql, c] : cache_) sqlite3_finalize(c.st);
  sqlite3_close(db_);
}

void Db::exec(const std::string& sql) {
  auto lk = lock();
  char* err = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    throw std::runtime_error("sql: " + msg);
  }
}

int Db::schemaVersion() {
  auto lk = lock();
  exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL, applied_at TEXT NOT NULL)");
  Stmt q(*this, "SELECT COALESCE(MAX(version), 0) FROM schema_version");
  q.step();
  return static_cast<int>(q.integer(0));
}

void Db::migrate(const std::vector<Migration>& migrations) {
  auto lk = lock();
  const int current = schemaVersion();
  int known = 0;
  for (const auto& m : migrations) known = std::max(known, m.version);
  if (current > known)
    throw std::runtime_error("database schema version " + std::to_string(current) +
                             " is newer than this program knows (" + std::to_string(known) + ")");
  for (const auto& m : migrations) {
    if (m.version <= current) continue;
    Transaction tx(*this);
    exec(m.sql);
    if (m.then) m.then(*this);
    Stmt ins(*this, "INSERT INTO schema_version (version, applied_at) VALUES (?, datetime('now'))");
    ins.bindAll(m.version).run();
    tx.commit();
  }
}

sqlite3_stmt* Db::acquire(const std::string& sql, bool& cached) {
  auto it = cache_.find(sql);
  if (it != cache_.end() && !it->second.inUse) {
    it->second.inUse = true;
    cached = true;
    return it->second.st;
  }
  sqlite3_stmt* st = nullptr;
  check(db_, sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), "prepare");
  cached = it == cache_.end();
  if (cached) cache_.emplace(sql, CachedStmt{st, true});
  return st;
}

void Db::release(sqlite3_stmt* st) {
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  for (auto& [sql, c] : cache_)
    if (c.st == st) {
      c.inUse = false;
      return;
    }
}

Stmt::Stmt(Db& db, const std::string& sql) : db_(db), lock_(db.lock()) { st_ = db_.acquire(sql, cached_); }

Stmt::~Stmt() {
  if (cached_)
    db_.release(st_);
  else
    sqlite3_finalize(st_);
}

Stmt& Stmt::bind(int i, const DbValue& v) {
  int rc = SQLITE_OK;
  if (std::holds_alternative<std::nullptr_t>(v))
    rc = sqlite3_bind_null(st_, i);
  else if (auto p = std::get_if<int64_t>(&v))
    rc = sqlite3_bind_int64(st_, i, *p);
  else if (auto d = std::get_if<double>(&v))
    rc = sqlite3_bind_double(st_, i, *d);
  else {
    const auto& s = std::get<std::string>(v);
    rc = sqlite3_bind_text(st_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  }
  check(db_.raw(), rc, "bind");
  return *this;
}

Stmt& Stmt::bindBlob(int i, const std::string& bytes) {
  check(db_.raw(), sqlite3_bind_blob(st_, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT), "bind");
  return *this;
}

bool Stmt::step() {
  int rc = sqlite3_step(st_);
  check(db_.raw(), rc, "step");
  return rc == SQLITE_ROW;
}

void Stmt::run() {
  while (step()) {
  }
}

std::string Stmt::text(int col) const {
  auto p = sqlite3_column_text(st_, col);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(st_, col)))
           : std::string();
}

int64_t Stmt::integer(int col) const { return sqlite3_column_int64(st_, col); }
double Stmt::real(int col) const { return sqlite3_column_double(st_, col); }
std::string Stmt::blob(int col) const {
  const void* p = sqlite3_column_blob(st_, col);
  return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(st_, col))) : std::string();
}
bool Stmt::isNull(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }

Transaction::Transaction(Db& db) : db_(db), lock_(db.lock()), depth_(db.txDepth_) {
  db_.exec(depth_ == 0 ? std::string("BEGIN IMMEDIATE") : "SAVEPOINT sp" + std::to_string(depth_));
  ++db_.txDepth_;
}

Transaction::~Transaction() {
  if (!done_) {
    try {
      if (depth_ == 0)
        db_.exec("ROLLBACK");
      else
        db_.exec("ROLLBACK TO sp" + std::to_string(depth_) + "; RELEASE sp" + std::to_string(depth_));
    } catch (...) {
    }
    --db_.txDepth_;
  }
}

void Transaction::commit() {
  db_.exec(depth_ == 0 ? std::string("COMMIT") : "RELEASE sp" + std::to_string(depth_));
  done_ = true;
  --db_.txDepth_;
}

}  // namespace zcloud
