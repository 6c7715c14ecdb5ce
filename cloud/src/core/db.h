// A thin SQLite layer: a pool of connections (one per thread that is using the database), statements
// with bound parameters only, transactions as scoped objects, and numbered migrations.
//
// Locking: reads take no lock of this process. A file database runs in WAL mode, so reads on
// different connections run in parallel and never wait for a writer. A write takes SQLite's write
// lock with BEGIN IMMEDIATE, and only one object owns it: the outermost Transaction on the
// thread's connection. The writers of this process queue for it first, in order of arrival (up to
// the busy time-out), so that each is woken the moment the one before it ends instead of polling
// SQLite's lock with growing sleeps, which left writers waiting long after the lock came free. Transactions opened
// inside it are savepoints of the same one. The HTTP layer opens that outermost transaction for a write request (see
// http/router.h); domain code that must commit something of its own before a slow step (count a sign-in attempt, then
// hash outside every transaction) uses Db::write from a route that runs without the request transaction
// (Route::serialised = false). A write statement run outside every transaction takes its turn in the
// same queue, in a transaction of its own that ends with the statement.
#pragma once
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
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

// A failed SQLite call, with its result code (SQLITE_FULL, SQLITE_READONLY, SQLITE_BUSY...).
class DbError : public std::runtime_error {
 public:
  DbError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }            // extended result code
  int primary() const { return code_ & 0xff; }  // SQLITE_FULL, SQLITE_READONLY...
 private:
  int code_;
};

class Transaction;

// The write-ahead log as the checkpointer last left it.
struct LogState {
  int64_t bytes = 0;         // the -wal file now
  int64_t frames = 0;        // pages in the log when the last checkpoint began
  int64_t copied = 0;        // of them, copied into the database file
  int stalled = 0;           // checkpoints in a row that could not empty the log
  int64_t checkpoints = 0;   // checkpoints that emptied it
  int64_t pagesWritten = 0;  // pages written to the log since the database was opened
  int64_t pageSize = 4096;
  // Past this the log is not being folded back: a long reader holds it, or checkpoints fail.
  static constexpr int64_t kGrowingBytes = 64LL << 20;
  bool growing() const { return stalled >= 3 || bytes > kGrowingBytes; }
};

// The queue of this process's writers: first come, first served, with a deadline.
class WriterQueue {
 public:
  // Last in the line, or first: the checkpoint's turn must not wait behind every writer, who would
  // add to what it copies while the others wait.
  enum class Place { Last, First };
  bool enter(std::chrono::steady_clock::time_point deadline, Place place = Place::Last);
  void leave();
  // Writers holding or waiting for their turn now.
  size_t queued();

 private:
  // Each waiter is woken alone when its turn comes: one wake-up a turn, not one per waiter.
  struct Waiter {
    std::condition_variable turn;
    bool granted = false;
  };
  std::mutex mutex_;
  std::deque<Waiter*> waiting_;
  bool held_ = false;
};

// Keeps the calling thread's connection of a Db for its scope: statements made in between use that
// one connection (and see its transaction). Takes no lock.
class DbScope {
 public:
  DbScope() = default;
  explicit DbScope(Db& db);
  DbScope(DbScope&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  DbScope& operator=(DbScope&& o) noexcept;
  DbScope(const DbScope&) = delete;
  DbScope& operator=(const DbScope&) = delete;
  ~DbScope();
  void end();  // ends the scope early

 private:
  Db* db_ = nullptr;
};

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
  static DbValue toValue(const DbValue& v) { return v; }
  static DbValue toValue(const std::string& s) { return s; }
  static DbValue toValue(const char* s) { return std::string(s); }
  static DbValue toValue(int v) { return static_cast<int64_t>(v); }
  static DbValue toValue(int64_t v) { return v; }
  static DbValue toValue(bool v) { return static_cast<int64_t>(v ? 1 : 0); }
  static DbValue toValue(double v) { return v; }
  static DbValue toValue(std::nullptr_t) { return nullptr; }
  static DbValue toValue(const std::optional<std::string>& v) { return v ? DbValue(*v) : DbValue(nullptr); }
  void endImplicit(bool commit);
  Db& db_;
  DbScope scope_;
  sqlite3* conn_ = nullptr;
  sqlite3_stmt* st_ = nullptr;
  bool cached_ = false;
  // A write statement run outside every transaction takes its turn among the writers in a
  // transaction of its own, instead of polling SQLite's lock behind the queue.
  std::unique_ptr<Transaction> implicit_;
};

struct DbOptions {
  int busyTimeoutMs = 5000;  // how long a write waits for the write lock (and a request for a connection)
  size_t maxConnections = 64;
};

class Db {
 public:
  // An empty path opens a private database in memory (a WAL file in /dev/shm, removed with the Db).
  explicit Db(const std::string& path, DbOptions options = {});
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Keeps the thread's connection for the scope of the answer. It excludes nobody: read-then-write
  // steps need a Transaction or write().
  DbScope connection() { return DbScope(*this); }
  void exec(const std::string& sql);
  // The calling thread's connection (inside a DbScope, Stmt or Transaction).
  sqlite3* raw();

  // Prepared statements are kept for reuse per connection; one in use is never handed out twice.
  sqlite3_stmt* acquire(const std::string& sql, bool& cached);
  void release(sqlite3_stmt* st);

  // Applies every migration above the stored version, each in its own transaction. Throws when
  // the database was written by a newer version (its rows are left untouched).
  void migrate(const std::vector<Migration>& migrations);
  int schemaVersion();

  // Runs fn in a write transaction of its own that commits when fn returns (whatever it returns)
  // and rolls back when it throws. For steps that must be committed before something slow runs
  // outside every transaction. Throws std::logic_error inside a transaction on this thread (in a
  // write request's handler): that transaction owns the write lock, and a second one would wait
  // for it forever.
  template <typename F>
  auto write(F&& fn) -> decltype(fn());
  // Whether the calling thread is inside a transaction of this database.
  bool inTransaction();

  const std::string& path() const { return path_; }
  // Connections opened so far (each thread that uses the database at the same time has one).
  size_t connectionCount();
  // The last write failure that says the database cannot be written (SQLITE_FULL, SQLITE_READONLY,
  // SQLITE_IOERR, SQLITE_CANTOPEN), 0 after a write that succeeded.
  int lastWriteFailure() const { return lastWriteFailure_.load(); }
  void noteResult(int rc);
  LogState logState();
  size_t writersQueued() { return writers_.queued(); }

 private:
  struct CachedStmt {
    sqlite3_stmt* st;
    bool inUse;
  };
  struct Conn {
    sqlite3* db = nullptr;
    std::map<std::string, CachedStmt> cache;
    int txDepth = 0;
  };
  struct Binding {
    Conn* conn = nullptr;
    int scopes = 0;
  };
  Conn& current();  // the thread's bound connection (a scope must be open)
  void enter();     // opens a scope: binds a connection to the thread when it has none
  void leave();     // closes one: returns the connection to the pool when it was the last
  Binding* binding();
  std::unique_ptr<Conn> open();
  void close(Conn& c);
  // Half the system's 4 KB: a sale writes about a third less to the log, while the longest reads
  // (a product's lines over a year) take up to twice as long.
  static constexpr int64_t kPageSize = 2048;
  // The log is copied back into the database and emptied past this size.
  static constexpr int64_t kCheckpointBytes = 4LL << 20;
  void usePageSize(Conn& c);
  void execOn(Conn& c, const std::string& sql);

  const uint64_t id_;
  std::string path_;
  std::string target_;      // the file sqlite3_open_v2 is given
  bool temporary_ = false;  // "in memory": removed with the Db
  DbOptions options_;
  std::mutex poolMutex_;
  std::condition_variable poolFree_;
  std::vector<std::unique_ptr<Conn>> all_;
  std::vector<Conn*> free_;
  std::atomic<int> lastWriteFailure_{0};
  WriterQueue writers_;
  // Checkpoints of the write-ahead log run on a thread of their own, not in a writer's COMMIT.
  void checkpoints();
  void checkpoint(sqlite3* conn);
  static int walHook(void* self, sqlite3* db, const char* name, int pages);
  LogState log_;  // under checkpointMutex_
  std::atomic<int64_t> pagesWritten_{0}, lastLogPages_{0}, checkpointPages_{1000};
  std::chrono::steady_clock::time_point stallToldAt_{};
  std::mutex checkpointMutex_;
  std::condition_variable checkpointWanted_;
  bool checkpointDue_ = false, stopping_ = false;
  std::thread checkpointer_;
  friend class DbScope;
  friend class Transaction;
  friend class Stmt;
};

// Rolls back unless commit() was reached. The outermost one on a connection takes the write lock
// (BEGIN IMMEDIATE); nested ones become savepoints, so a module that writes in a transaction of its
// own can be called from inside a larger one.
class Transaction {
 public:
  explicit Transaction(Db& db);
  // The outermost one waits at most `wait` for its turn (instead of the busy time-out).
  Transaction(Db& db, std::chrono::milliseconds wait);
  ~Transaction();
  void commit();

 private:
  Db& db_;
  DbScope scope_;
  bool done_ = false;
  int depth_ = 0;
};

template <typename F>
auto Db::write(F&& fn) -> decltype(fn()) {
  if (inTransaction()) throw std::logic_error("Db::write inside a transaction: run the route with serialised = false");
  Transaction tx(*this);
  if constexpr (std::is_void_v<decltype(fn())>) {
    fn();
    tx.commit();
  } else {
    auto out = fn();
    tx.commit();
    return out;
  }
}

}  // namespace zcloud
