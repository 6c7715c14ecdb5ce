#include "core/db.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <set>
#include <unordered_map>

namespace zcloud {

namespace {

std::atomic<uint64_t> nextDbId{1};

// The connections this thread holds, per Db (by id: a Db's address may be reused after it is gone).
struct ThreadBindings {
  std::unordered_map<uint64_t, void*> map;
};
thread_local ThreadBindings tlsBindings;

bool isWriteFailure(int primary) {
  return primary == SQLITE_FULL || primary == SQLITE_READONLY || primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN;
}

}  // namespace

static void check(Db& owner, sqlite3* db, int rc, const char* what) {
  if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
  owner.noteResult(rc);
  throw DbError(std::string(what) + ": " + sqlite3_errmsg(db), sqlite3_extended_errcode(db));
}

void Db::noteResult(int rc) {
  if (isWriteFailure(rc & 0xff)) lastWriteFailure_ = rc;
}

// ---- scopes --------------------------------------------------------------------------------------

DbScope::DbScope(Db& db) : db_(&db) { db.enter(); }
DbScope& DbScope::operator=(DbScope&& o) noexcept {
  if (this != &o) {
    end();
    db_ = o.db_;
    o.db_ = nullptr;
  }
  return *this;
}
DbScope::~DbScope() { end(); }
void DbScope::end() {
  if (db_) db_->leave();
  db_ = nullptr;
}

Db::Binding* Db::binding() {
  auto it = tlsBindings.map.find(id_);
  return it == tlsBindings.map.end() ? nullptr : static_cast<Binding*>(it->second);
}

void Db::enter() {
  if (Binding* b = binding()) {
    ++b->scopes;
    return;
  }
  Conn* c = nullptr;
  {
    std::unique_lock lk(poolMutex_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.busyTimeoutMs);
    while (free_.empty() && all_.size() >= options_.maxConnections)
      if (poolFree_.wait_until(lk, deadline) == std::cv_status::timeout && free_.empty())
        throw DbError("no database connection free", SQLITE_BUSY);
    if (!free_.empty()) {
      c = free_.back();
      free_.pop_back();
    }
  }
  if (!c) {
    auto fresh = open();  // outside the pool's mutex: opening reads the schema
    std::lock_guard lk(poolMutex_);
    c = fresh.get();
    all_.push_back(std::move(fresh));
  }
  tlsBindings.map[id_] = new Binding{c, 1};
}

void Db::leave() {
  Binding* b = binding();
  if (!b || --b->scopes > 0) return;
  Conn* c = b->conn;
  delete b;
  tlsBindings.map.erase(id_);
  {
    std::lock_guard lk(poolMutex_);
    free_.push_back(c);
  }
  poolFree_.notify_one();
}

Db::Conn& Db::current() {
  Binding* b = binding();
  if (!b) throw std::logic_error("database used outside a DbScope");
  return *b->conn;
}

// ---- connections ---------------------------------------------------------------------------------

// A file database is created 0600 (SQLite gives its -wal and -shm files the same mode), and an
// existing one is brought to 0600 with them.
static void restrictFiles(const std::string& path) {
  // Made here only when missing: closing a descriptor of a file SQLite has open would drop every
  // lock this process holds on it, and another program closing the database would then take the
  // write-ahead log away from under the service.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const std::string f = path + suffix;
    struct stat st {};
    if (::stat(f.c_str(), &st) == 0 && (st.st_mode & 0077)) ::chmod(f.c_str(), 0600);
  }
}

Db::Db(const std::string& path, DbOptions options) : id_(nextDbId++), path_(path), options_(options) {
  if (path.empty()) {
    // "In memory": a private WAL database in the memory file system (/dev/shm), removed when the
    // Db closes. SQLite's own in-memory databases cannot read while a writer holds its lock (memdb)
    // or fail at once instead of waiting (shared cache); this one behaves as the file database.
    std::error_code ec;
    std::string dir = "/dev/shm";
    if (access(dir.c_str(), W_OK) != 0) dir = std::filesystem::temp_directory_path(ec).string();
    target_ = dir + "/zuvarento-cloud-memory-" + std::to_string(getpid()) + "-" + std::to_string(id_) + "-" +
              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".db";
    temporary_ = true;
    // Files left by a service that was killed (kill -9 leaves them) are removed: their pid is gone.
    const std::string prefix = "zuvarento-cloud-memory-";
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(prefix, 0) != 0) continue;
      const long pid = std::atol(name.c_str() + prefix.size());
      if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) std::filesystem::remove(e.path(), ec);
    }
  } else {
    target_ = path;
  }
  restrictFiles(target_);
  {
    DbScope first(*this);
    usePageSize(current());
    execOn(current(), "PRAGMA journal_mode = WAL");
  }
  restrictFiles(target_);
  checkpointer_ = std::thread([this] { checkpoints(); });
}

static int64_t pragmaValue(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  int64_t v = 0;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    v = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return v;
}

// One page size for every database: a new one takes it at once; one made with other pages is
// rewritten once (VACUUM, outside the log) and, if that cannot be done now (another program has
// it open, no room for the copy), goes on with the pages it has. (A write puts each page it
// touches into the log whole: smaller pages write less per sale, but reports read more of them.)
void Db::usePageSize(Conn& c) {
  if (pragmaValue(c.db, "PRAGMA page_size") != kPageSize) {
    const std::string set = "PRAGMA page_size = " + std::to_string(kPageSize);
    if (pragmaValue(c.db, "PRAGMA page_count") == 0) {
      execOn(c, set);
    } else {
      char* err = nullptr;
      const std::string sql = "PRAGMA journal_mode = DELETE; " + set + "; VACUUM";
      sqlite3_busy_timeout(c.db, 200);
      if (sqlite3_exec(c.db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK)
        std::fprintf(stderr, "base de dados: as páginas ficam como estavam (%s)\n", err ? err : "?");
      sqlite3_free(err);
      sqlite3_busy_timeout(c.db, options_.busyTimeoutMs);
    }
  }
  const int64_t size = pragmaValue(c.db, "PRAGMA page_size");
  checkpointPages_ = kCheckpointBytes / std::max<int64_t>(size, 512);
  std::lock_guard lk(checkpointMutex_);
  log_.pageSize = size;
}

// Called after each commit with the pages in the log: past kCheckpointBytes of them, the checkpointer
// is woken (each connection's own checkpoint on commit is off: a hook replaces it).
int Db::walHook(void* self, sqlite3*, const char*, int pages) {
  auto* db = static_cast<Db*>(self);
  // Commits come one at a time (the write lock): the log grew by the difference, or it began anew.
  const int64_t before = db->lastLogPages_.exchange(pages);
  db->pagesWritten_ += pages >= before ? pages - before : pages;
  if (pages >= db->checkpointPages_) {
    {
      std::lock_guard lk(db->checkpointMutex_);
      db->checkpointDue_ = true;
    }
    db->checkpointWanted_.notify_one();
  }
  return SQLITE_OK;
}

void Db::checkpoints() {
  sqlite3* conn = nullptr;
  std::unique_lock lk(checkpointMutex_);
  for (;;) {
    checkpointWanted_.wait(lk, [this] { return stopping_ || checkpointDue_; });
    if (stopping_) break;
    checkpointDue_ = false;
    lk.unlock();
    if (!conn) {
      if (sqlite3_open_v2(target_.c_str(), &conn, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
        sqlite3_extended_result_codes(conn, 1);
      } else {
        std::fprintf(stderr, "registo da base de dados: o checkpoint não abriu a base: %s\n", sqlite3_errmsg(conn));
        sqlite3_close(conn);
        conn = nullptr;
      }
    }
    if (conn) checkpoint(conn);
    lk.lock();
    // A log held by a reader is tried again a little later, not at every commit meanwhile.
    if (log_.stalled > 0) checkpointWanted_.wait_for(lk, std::chrono::milliseconds(500), [this] { return stopping_; });
  }
  lk.unlock();
  sqlite3_close(conn);
}

// Two steps: a passive checkpoint copies what it can while the writers go on; then, in a turn of
// the writers' queue (no writer of this process adds to the log meanwhile), the few pages written
// since are copied and the log is emptied once the readers still on it are done. Passive alone
// never catches up with writers that keep writing, and the log would only grow.
void Db::checkpoint(sqlite3* conn) {
  // A connection that has not read the database has not opened its log yet: its checkpoints
  // would copy nothing, and say so only in their counts.
  sqlite3_exec(conn, "SELECT 1 FROM sqlite_schema LIMIT 1", nullptr, nullptr, nullptr);
  int frames = -1, copied = -1;
  int rc = sqlite3_wal_checkpoint_v2(conn, nullptr, SQLITE_CHECKPOINT_PASSIVE, &frames, &copied);
  if (rc == SQLITE_OK && frames <= 0) return;  // begun anew by a writer meanwhile
  bool held = false;
  if (rc == SQLITE_OK && copied < frames) {
    // Pages left behind belong to readers older than the checkpoint. Short reads are over in a
    // moment; a reader still there after it is a long one, and emptying the log would stop the
    // writers while waiting for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int wanted = frames;
    rc = sqlite3_wal_checkpoint_v2(conn, nullptr, SQLITE_CHECKPOINT_PASSIVE, &frames, &copied);
    held = rc == SQLITE_OK && copied < wanted;
  }
  // What the writers added while it copied is copied again outside their turn: the turn is left
  // with only the last few pages.
  if (rc == SQLITE_OK && !held)
    rc = sqlite3_wal_checkpoint_v2(conn, nullptr, SQLITE_CHECKPOINT_PASSIVE, &frames, &copied);
  int emptied = SQLITE_BUSY;
  if (rc == SQLITE_OK && !held &&
      writers_.enter(std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.busyTimeoutMs),
                     WriterQueue::Place::First)) {
    // How long the readers still on the log may hold the writers up.
    sqlite3_busy_timeout(conn, 50);
    emptied = sqlite3_wal_checkpoint_v2(conn, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    writers_.leave();
  }
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lk(checkpointMutex_);
  log_.frames = frames;
  log_.copied = copied;
  if (emptied == SQLITE_OK) {
    log_.stalled = 0;
    ++log_.checkpoints;
    return;
  }
  ++log_.stalled;
  // Told at once when a long reader holds the log or the checkpoint fails, after three tries when
  // readers kept the log from being emptied (a passing one may hold up a single try), then every minute.
  const bool told = log_.stalled == 3 || ((held || rc != SQLITE_OK) && log_.stalled == 1);
  if (told || (log_.stalled > 3 && now - stallToldAt_ >= std::chrono::minutes(1))) {
    stallToldAt_ = now;
    if (rc != SQLITE_OK)
      std::fprintf(stderr, "registo da base de dados: o checkpoint falhou: %s\n", sqlite3_errstr(rc));
    else
      std::fprintf(stderr,
                   "registo da base de dados: %d checkpoint(s) seguidos sem o esvaziar (%d de %d páginas copiadas; "
                   "uma leitura longa retém-no)\n",
                   log_.stalled, copied, frames);
  }
}

LogState Db::logState() {
  LogState s;
  {
    std::lock_guard lk(checkpointMutex_);
    s = log_;
  }
  struct stat st {};
  s.bytes = ::stat((target_ + "-wal").c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  s.pagesWritten = pagesWritten_.load();
  return s;
}

std::unique_ptr<Db::Conn> Db::open() {
  auto c = std::make_unique<Conn>();
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
  const int rc = sqlite3_open_v2(target_.c_str(), &c->db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = c->db ? sqlite3_errmsg(c->db) : "out of memory";
    sqlite3_close(c->db);
    throw DbError("cannot open database " + (path_.empty() ? std::string("in memory") : path_) + ": " + msg, rc);
  }
  sqlite3_busy_timeout(c->db, options_.busyTimeoutMs);
  sqlite3_extended_result_codes(c->db, 1);
  sqlite3_wal_hook(c->db, &Db::walHook, this);
  execOn(*c, "PRAGMA foreign_keys = ON");
  execOn(*c, temporary_ ? "PRAGMA synchronous = OFF" : "PRAGMA synchronous = NORMAL");
  // A log a writer starts again from its beginning is cut back to this.
  execOn(*c, "PRAGMA journal_size_limit = 16777216");
  return c;
}

void Db::close(Conn& c) {
  for (auto& [sql, s] : c.cache) sqlite3_finalize(s.st);
  c.cache.clear();
  sqlite3_close_v2(c.db);
  c.db = nullptr;
}

Db::~Db() {
  {
    std::lock_guard lk(checkpointMutex_);
    stopping_ = true;
  }
  checkpointWanted_.notify_one();
  if (checkpointer_.joinable()) checkpointer_.join();
  // A scope still open on this thread (the constructor's is gone by now) would point at freed
  // connections; so would one on another thread, which the owner must have ended first.
  if (Binding* b = binding()) {
    delete b;
    tlsBindings.map.erase(id_);
  }
  for (auto& c : all_) close(*c);
  if (temporary_)
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((target_ + suffix).c_str());
}

size_t Db::connectionCount() {
  std::lock_guard lk(poolMutex_);
  return all_.size();
}

sqlite3* Db::raw() { return current().db; }

bool Db::inTransaction() {
  Binding* b = binding();
  return b && b->conn->txDepth > 0;
}

void Db::execOn(Conn& c, const std::string& sql) {
  char* err = nullptr;
  const int rc = sqlite3_exec(c.db, sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    const int code = sqlite3_extended_errcode(c.db);
    noteResult(code);
    throw DbError("sql: " + msg, code);
  }
}

void Db::exec(const std::string& sql) {
  DbScope scope(*this);
  execOn(current(), sql);
}

int Db::schemaVersion() {
  DbScope scope(*this);
  exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL, applied_at TEXT NOT NULL)");
  Stmt q(*this, "SELECT COALESCE(MAX(version), 0) FROM schema_version");
  q.step();
  return static_cast<int>(q.integer(0));
}

void Db::migrate(const std::vector<Migration>& migrations) {
  DbScope scope(*this);
  const int current = schemaVersion();
  int known = 0;
  for (const auto& m : migrations) known = std::max(known, m.version);
  if (current > known)
    throw std::runtime_error("database schema version " + std::to_string(current) +
                             " is newer than this program knows (" + std::to_string(known) + ")");
  // Each migration not applied yet runs, also one numbered below the highest applied (two
  // branches may land their numbers in either order).
  std::set<int> applied;
  {
    Stmt q(*this, "SELECT version FROM schema_version");
    while (q.step()) applied.insert(static_cast<int>(q.integer(0)));
  }
  for (const auto& m : migrations) {
    if (applied.count(m.version)) continue;
    Transaction tx(*this);
    exec(m.sql);
    if (m.then) m.then(*this);
    Stmt ins(*this, "INSERT INTO schema_version (version, applied_at) VALUES (?, datetime('now'))");
    ins.bindAll(m.version).run();
    tx.commit();
  }
  // Statements prepared before a migration changed the schema are prepared again by SQLite, but
  // connections opened before it keep a stale schema cache until their next statement: harmless.
}

sqlite3_stmt* Db::acquire(const std::string& sql, bool& cached) {
  Conn& c = current();
  auto it = c.cache.find(sql);
  if (it != c.cache.end() && !it->second.inUse) {
    it->second.inUse = true;
    cached = true;
    return it->second.st;
  }
  sqlite3_stmt* st = nullptr;
  check(*this, c.db, sqlite3_prepare_v2(c.db, sql.c_str(), -1, &st, nullptr), "prepare");
  cached = it == c.cache.end();
  if (cached) c.cache.emplace(sql, CachedStmt{st, true});
  return st;
}

void Db::release(sqlite3_stmt* st) {
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  for (auto& [sql, c] : current().cache)
    if (c.st == st) {
      c.inUse = false;
      return;
    }
}

// ---- statements ----------------------------------------------------------------------------------

Stmt::Stmt(Db& db, const std::string& sql) : db_(db), scope_(db) {
  conn_ = db_.raw();
  st_ = db_.acquire(sql, cached_);
}

Stmt::~Stmt() {
  if (implicit_) {
    // Cut short (a RETURNING statement read in part): its write is committed as it stands.
    sqlite3_reset(st_);
    endImplicit(true);
  }
  if (cached_)
    db_.release(st_);
  else
    sqlite3_finalize(st_);
}

void Stmt::endImplicit(bool commit) {
  auto tx = std::move(implicit_);
  if (!commit) return;  // the Transaction rolls back as it goes
  try {
    tx->commit();
  } catch (const DbError&) {
    // The statement's own step has told the failure, or will: the write is not kept.
  }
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
  check(db_, conn_, rc, "bind");
  return *this;
}

Stmt& Stmt::bindBlob(int i, const std::string& bytes) {
  check(db_, conn_, sqlite3_bind_blob(st_, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT), "bind");
  return *this;
}

bool Stmt::step() {
  if (!implicit_ && !sqlite3_stmt_readonly(st_) && sqlite3_get_autocommit(conn_) && !sqlite3_stmt_busy(st_))
    implicit_ = std::make_unique<Transaction>(db_);
  const int rc = sqlite3_step(st_);
  if (implicit_ && rc != SQLITE_ROW) {
    if (rc != SQLITE_DONE) {
      // Told before the rollback, which would leave the connection's message blank.
      const DbError failed("step: " + std::string(sqlite3_errmsg(conn_)), sqlite3_extended_errcode(conn_));
      db_.noteResult(failed.code());
      sqlite3_reset(st_);
      implicit_.reset();
      throw failed;
    }
    sqlite3_reset(st_);
    auto tx = std::move(implicit_);
    tx->commit();
  }
  check(db_, conn_, rc, "step");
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
  return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(st_, col)))
           : std::string();
}
bool Stmt::isNull(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }

// ---- the writers' queue ---------------------------------------------------------------------------

bool WriterQueue::enter(std::chrono::steady_clock::time_point deadline, Place place) {
  std::unique_lock lk(mutex_);
  if (!held_ && waiting_.empty()) {
    held_ = true;
    return true;
  }
  Waiter me;
  if (place == Place::First)
    waiting_.push_front(&me);
  else
    waiting_.push_back(&me);
  while (!me.granted) {
    if (me.turn.wait_until(lk, deadline) == std::cv_status::timeout && !me.granted) {
      waiting_.erase(std::find(waiting_.begin(), waiting_.end(), &me));
      return false;
    }
  }
  return true;
}

size_t WriterQueue::queued() {
  std::lock_guard lk(mutex_);
  return waiting_.size() + (held_ ? 1 : 0);
}

// The turn goes straight to the first waiter, told under the lock: it cannot have gone meanwhile.
void WriterQueue::leave() {
  std::lock_guard lk(mutex_);
  if (waiting_.empty()) {
    held_ = false;
    return;
  }
  Waiter* next = waiting_.front();
  waiting_.pop_front();
  next->granted = true;
  next->turn.notify_one();
}

// ---- transactions --------------------------------------------------------------------------------

Transaction::Transaction(Db& db) : Transaction(db, std::chrono::milliseconds(db.options_.busyTimeoutMs)) {}

Transaction::Transaction(Db& db, std::chrono::milliseconds wait) : db_(db), scope_(db) {
  Db::Conn& c = db_.current();
  depth_ = c.txDepth;
  if (depth_ == 0) {
    if (!db_.writers_.enter(std::chrono::steady_clock::now() + wait))
      throw DbError("database is locked: no turn to write in time", SQLITE_BUSY);
    try {
      db_.execOn(c, "BEGIN IMMEDIATE");
    } catch (...) {
      db_.writers_.leave();
      throw;
    }
  } else {
    db_.execOn(c, "SAVEPOINT sp" + std::to_string(depth_));
  }
  ++c.txDepth;
}

Transaction::~Transaction() {
  if (done_) return;
  Db::Conn& c = db_.current();
  try {
    if (depth_ == 0)
      db_.execOn(c, "ROLLBACK");
    else
      db_.execOn(c, "ROLLBACK TO sp" + std::to_string(depth_) + "; RELEASE sp" + std::to_string(depth_));
  } catch (...) {
    // A failed statement may have ended the transaction already (SQLITE_FULL rolls it back).
  }
  --c.txDepth;
  if (depth_ == 0) db_.writers_.leave();
}

void Transaction::commit() {
  Db::Conn& c = db_.current();
  if (depth_ == 0) {
    try {
      db_.execOn(c, "COMMIT");
    } catch (...) {
      // A COMMIT that failed leaves the transaction open: end it here so the connection is clean.
      if (!sqlite3_get_autocommit(c.db)) sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
      done_ = true;
      --c.txDepth;
      db_.writers_.leave();
      throw;
    }
    db_.lastWriteFailure_ = 0;
    done_ = true;
    --c.txDepth;
    db_.writers_.leave();
    return;
  } else {
    db_.execOn(c, "RELEASE sp" + std::to_string(depth_));
  }
  done_ = true;
  --c.txDepth;
}

}  // namespace zcloud
