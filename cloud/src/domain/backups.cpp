#include "domain/backups.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <vector>

#include "core/crypto.h"
#include "domain/activity.h"
#include "domain/backup_lists.h"
#include "domain/backup_readable.h"
#include "domain/backup_statement.h"
#include "domain/period.h"
#include "domain/sales_figures.h"
#include "domain/zip_writer.h"

namespace zcloud {

using nlohmann::json;

namespace {

// Tables that hold no record of the company's own (transient upload slots, the backups themselves and
// their failures, which records changed when for the offline copies).
const std::set<std::string> kSkippedTables{"backups", "backup_failures", "uploads", "category_moves", "record_changes"};
// Columns that are secrets or their digests.
const std::set<std::string> kSecretColumns{"password_hash", "pin_hash", "secret_digest", "fe_key_sealed",
                                           "refresh_digest"};

// What the list of copies counts, with the table (or record kind) of each.
const std::pair<const char*, const char*> kCounted[] = {{"customers", "customer"}, {"products", "product"},
                                                        {"documents", "invoice"},  {"expenses", "expense"},
                                                        {"suppliers", "supplier"}, {"purchases", "purchase"}};

using Raw = BackupStatement;

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

std::string extensionOf(const std::string& bytes) {
  if (bytes.rfind("\x89PNG", 0) == 0) return ".png";
  if (bytes.rfind("\xff\xd8", 0) == 0) return ".jpg";
  if (bytes.size() > 12 && bytes.compare(8, 4, "WEBP") == 0) return ".webp";
  return ".bin";
}

unsigned char* signingKey() {
  static unsigned char key[crypto_auth_KEYBYTES];
  static const bool made = (crypto_auth_keygen(key), true);
  (void)made;
  return key;
}

std::string signatureOf(const std::string& tenantId, const std::string& backupId, const std::string& expires) {
  const std::string message = tenantId + "\n" + backupId + "\n" + expires;
  unsigned char mac[crypto_auth_BYTES];
  crypto_auth(mac, reinterpret_cast<const unsigned char*>(message.data()), message.size(), signingKey());
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : mac) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

json backupJson(Stmt& q) {
  json counts = json::parse(q.text(3), nullptr, false);
  json b{{"id", q.text(0)},        {"kind", q.text(1)},
         {"createdAt", q.text(6)}, {"counts", counts.is_object() ? counts : json::object()},
         {"size", q.integer(4)},   {"fileName", q.text(5)}};
  if (!q.isNull(2)) b["by"] = q.text(2);
  return b;
}

// Every entry of the activity log, newest first, with its store's and station's names.
json activityOf(Db& db, const std::string& tenantId) {
  Activity activity(db);
  const Reach whole = Reach::of(tenantId, ownerAccess());
  json names = json::object();
  const json meta = activity.meta(whole);
  for (const char* list : {"stores", "postos"})
    for (const auto& p : meta.value(list, json::array()))
      if (p.is_object() && p.contains("id")) names[p.value("id", "")] = p.value("name", "");
  json entries = json::array();
  json query{{"limit", std::to_string(kActivityPageMax)}};
  for (;;) {
    auto page = activity.list(whole, query);
    if (!page.ok()) break;
    for (auto e : page.value()["items"]) {
      if (auto s = names.find(e.value("storeId", "")); s != names.end()) e["storeName"] = *s;
      if (auto p = names.find(e.value("postoId", "")); p != names.end()) e["postoName"] = *p;
      entries.push_back(std::move(e));
    }
    const json& next = page.value()["next"];
    if (!next.is_string() || query.value("after", json()) == next) break;  // a cursor that stands still ends it
    query["after"] = next;
  }
  return entries;
}

}  // namespace

namespace {

// The companies whose copy is being made now; a slot is given back when its holder is gone.
std::mutex slotsMutex;
std::set<std::string> busyTenants;

struct Slot {
  std::string tenantId;
  explicit Slot(std::string t) : tenantId(std::move(t)) {}
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  ~Slot() {
    std::lock_guard lk(slotsMutex);
    busyTenants.erase(tenantId);
  }
};

std::shared_ptr<void> takeSlot(const std::string& tenantId) {
  {
    std::lock_guard lk(slotsMutex);
    if (!busyTenants.insert(tenantId).second) return nullptr;
  }
  return std::make_shared<Slot>(tenantId);
}

// The private copies of the database in use now; the sweep removes any other (a crash's).
std::mutex snapshotsMutex;
std::set<std::string> liveSnapshots;

const char* const kSnapshotPrefix = "snapshot-";

void removeDatabaseFiles(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
}

ApiError diskRefusal(int err) {
  if (err == ENOSPC || err == EDQUOT)
    return ApiError(ErrorCode("STORAGE_FULL"), "Não foi possível gravar a cópia: o disco do serviço está cheio.");
  return ApiError(ErrorCode("BACKUP_FAILED"));
}

// The whole database as it stood at one instant, copied page by page (SQLite's backup, in one
// step, so from one read snapshot held only for the copy) into a private file of the files folder.
// It holds every company's rows and secrets: mode 0600, removed with this object.
class Snapshot {
 public:
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;
  ~Snapshot() {
    db_.reset();
    removeDatabaseFiles(path_);
    std::lock_guard lk(snapshotsMutex);
    liveSnapshots.erase(path_);
  }
  Db& db() { return *db_; }

  static Result<std::unique_ptr<Snapshot>> take(Db& live, const std::string& dir, const std::string& id) {
    std::unique_ptr<Snapshot> s(new Snapshot(dir + "/" + kSnapshotPrefix + id + ".db"));
    const int fd = ::open(s->path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return diskRefusal(errno);
    ::close(fd);
    sqlite3* dest = nullptr;
    int rc = sqlite3_open_v2(s->path_.c_str(), &dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_extended_result_codes(dest, 1);
      sqlite3_exec(dest, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
      DbScope scope(live);
      if (sqlite3_backup* copy = sqlite3_backup_init(dest, "main", live.raw(), "main")) {
        // All pages in one step: a step of a few pages starts over after every write of another
        // connection, and may never end while sales go on.
        for (int tries = 0;; ++tries) {
          rc = sqlite3_backup_step(copy, -1);
          if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || tries == 100) break;
          sqlite3_sleep(10);
        }
        sqlite3_backup_finish(copy);
      } else {
        rc = sqlite3_extended_errcode(dest);
      }
    }
    sqlite3_close_v2(dest);
    if (rc != SQLITE_DONE) {
      if ((rc & 0xff) == SQLITE_FULL) return diskRefusal(ENOSPC);
      return ApiError(ErrorCode("BACKUP_FAILED"));
    }
    s->db_ = std::make_unique<Db>(s->path_);
    return s;
  }

 private:
  explicit Snapshot(std::string path) : path_(std::move(path)) {
    std::lock_guard lk(snapshotsMutex);
    liveSnapshots.insert(path_);
  }
  std::string path_;
  std::unique_ptr<Db> db_;
};

// What a ZIP that could not be written answers.
ApiError zipRefusal(const ZipWriter& zip) {
  switch (zip.fault()) {
    case ZipFault::DiskFull:
      return diskRefusal(ENOSPC);
    case ZipFault::NameTooLong:
      return ApiError(ErrorCode("BACKUP_FAILED"),
                      "Não foi possível gravar a cópia de segurança: um ficheiro da empresa tem um nome demasiado "
                      "longo para um ZIP.");
    default:
      return ApiError(ErrorCode("BACKUP_FAILED"));
  }
}

// One table of the company for the restore, read twice in the same snapshot (its files, its
// JSON), so that only one row is in memory at a time.
struct TableShape {
  std::string name;
  bool own = false;  // has tenant_id (else: the tenants row itself)
  std::vector<std::string> columns;
  std::vector<bool> binary;  // declared BLOB: its values become files of their own
};

std::string fileNameOf(const TableShape& t, int64_t row, size_t col, const char* head, size_t headSize) {
  return "dados/ficheiros/" + t.name + "/" + std::to_string(row) + "-" + t.columns[col] +
         extensionOf(std::string(head, headSize));
}

// SELECT of the table's columns for this company; `heads`: binary columns cut to their first bytes.
Raw selectRows(sqlite3* raw, const TableShape& t, const std::string& tenantId, bool heads) {
  std::string select;
  for (size_t i = 0; i < t.columns.size(); ++i) {
    const std::string c = quoted(t.columns[i]);
    select += (i ? ", " : "") + (heads && t.binary[i] ? "substr(" + c + ", 1, 16)" : c);
  }
  Raw q(raw, "SELECT " + select + " FROM " + quoted(t.name) + " WHERE " + (t.own ? "tenant_id" : "id") +
                 " = ? ORDER BY rowid");
  sqlite3_bind_text(q.st, 1, tenantId.c_str(), static_cast<int>(tenantId.size()), SQLITE_TRANSIENT);
  return q;
}

json cellJson(const TableShape& t, Raw& q, size_t i, int64_t row) {
  const int col = static_cast<int>(i);
  switch (sqlite3_column_type(q.st, col)) {
    case SQLITE_NULL:
      return nullptr;
    case SQLITE_INTEGER:
      return sqlite3_column_int64(q.st, col);
    case SQLITE_FLOAT:
      return sqlite3_column_double(q.st, col);
    case SQLITE_BLOB: {
      const auto* p = static_cast<const char*>(sqlite3_column_blob(q.st, col));
      const size_t n = static_cast<size_t>(sqlite3_column_bytes(q.st, col));
      return {{"ficheiro", fileNameOf(t, row, i, p ? p : "", p ? n : 0)}};
    }
    default:
      return q.text(col);
  }
}

bool writeTable(ZipWriter& zip, sqlite3* raw, const TableShape& t, const std::string& tenantId,
                std::vector<std::string>& fileKeys) {
  if (std::find(t.binary.begin(), t.binary.end(), true) != t.binary.end()) {
    Raw q = selectRows(raw, t, tenantId, false);
    for (int64_t row = 1; q.step(); ++row)
      for (size_t i = 0; i < t.columns.size(); ++i) {
        if (!t.binary[i] || sqlite3_column_type(q.st, static_cast<int>(i)) != SQLITE_BLOB) continue;
        const auto* p = static_cast<const char*>(sqlite3_column_blob(q.st, static_cast<int>(i)));
        const size_t n = p ? static_cast<size_t>(sqlite3_column_bytes(q.st, static_cast<int>(i))) : 0;
        if (!zip.begin(fileNameOf(t, row, i, p ? p : "", n), n) || !zip.write(p ? p : "", n) || !zip.end())
          return false;
      }
  }
  {
    Raw q = selectRows(raw, t, tenantId, true);
    if (!zip.begin("dados/" + t.name + ".json") || !zip.write("[", 1)) return false;
    for (int64_t row = 1; q.step(); ++row) {
      json r = json::object();
      for (size_t i = 0; i < t.columns.size(); ++i) r[t.columns[i]] = cellJson(t, q, i, row);
      if (t.name == "product_files") fileKeys.push_back(r.value("key", ""));
      const std::string line = (row > 1 ? ",\n" : "\n") + r.dump(-1, ' ', false, json::error_handler_t::replace);
      if (!zip.write(line)) return false;
    }
    if (!zip.write("\n]\n", 3) || !zip.end()) return false;
  }
  return true;
}

// Whether deflate gains anything on this sample (pictures, videos and archives are packed already).
bool shrinks(const char* data, size_t n) {
  if (n < 512) return true;
  std::vector<Bytef> packed(compressBound(static_cast<uLong>(n)));
  uLongf made = static_cast<uLongf>(packed.size());
  if (compress2(packed.data(), &made, reinterpret_cast<const Bytef*>(data), static_cast<uLong>(n), 1) != Z_OK)
    return true;
  return made < n - n / 20;
}

// A file of the files folder, in pieces; kept as it is when its first bytes do not shrink.
// false when the ZIP failed, or `unread` when the file could not be read to its end.
bool writeFile(ZipWriter& zip, const std::string& name, const std::string& path, bool& unread) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return true;  // gone meanwhile: the copy goes without it
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  std::vector<char> buf(1 << 20);
  in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
  auto got = in.gcount();
  if (!zip.begin(name, ec ? std::nullopt : std::optional<uint64_t>(size),
                 !shrinks(buf.data(), static_cast<size_t>(got))))
    return false;
  while (got > 0) {
    if (!zip.write(buf.data(), static_cast<size_t>(got))) return false;
    if (!in) break;
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    got = in.gcount();
  }
  if (in.bad()) {
    unread = true;
    return false;
  }
  return zip.end();
}

// What the ZIP holds, in the words of the person who opens it, with the time of the copy in Luanda.
std::string readMe(const std::string& createdAt, bool digitalFiles) {
  const std::string iso = isoFromMs(msFromIso(createdAt).value_or(0) + kLuandaOffsetMs);
  const std::string when = iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4) + " às " +
                           iso.substr(11, 5) + " (hora de Luanda)";
  std::string text = "Cópia de segurança do Zuvarento, feita a " + when +
                     ".\r\n\r\n"
                     "listas/: as listas da empresa em CSV, para abrir numa folha de cálculo (Excel, LibreOffice): "
                     "documentos e as suas linhas, clientes, produtos, categorias, stock, movimentos de stock, "
                     "compras e as suas linhas, fornecedores, despesas, caixas, equipa, lojas e o registo de "
                     "actividade.\r\n"
                     "imagens/: o logotipo e as imagens dos produtos, com o código e o nome de cada produto.\r\n";
  if (digitalFiles) text += "ficheiros/: os ficheiros dos produtos digitais, numa pasta por produto.\r\n";
  text +=
      "dados/: os dados completos, para repor a cópia no Zuvarento. Não os altere.\r\n\r\n"
      "A cópia não leva a chave da AGT, nem os PIN e as palavras-passe da equipa.\r\n";
  return text;
}

int64_t luandaHour(int64_t ms) { return ((ms + kLuandaOffsetMs) / (3600 * 1000)) % 24; }

}  // namespace

Result<BuiltBackup> Backups::build(const Reach& reach, const std::string& kind, const std::string& byName) {
  const std::string& tenantId = reach.tenantId();
  if (db_.inTransaction()) throw std::logic_error("a backup is read outside every transaction");
  BuiltBackup b;
  b.slot = takeSlot(tenantId);
  if (!b.slot) return ApiError(ErrorCode("BACKUP_RUNNING"));
  b.tenantId = tenantId;
  b.kind = kind;
  b.byName = byName;
  b.id = newId("bk");
  b.createdAt = clock_.nowIso();
  b.fileName = "zuvarento-copia-" + luandaDay(b.createdAt).value_or(b.createdAt.substr(0, 10)) + "-" +
               b.id.substr(3, 6) + ".zip";
  b.path = dir_ + "/backup-" + b.id + ".zip";
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);

  ZipWriter zip(b.path, clock_.nowSeconds());
  const auto failed = [&](std::optional<ApiError> why = std::nullopt) {
    std::filesystem::remove(b.path, ec);
    return why ? *why : zipRefusal(zip);
  };
  std::vector<std::string> fileKeys;
  std::vector<BackupFile> productFiles;
  std::string activity;
  {
    // A private copy of the database, taken at once: the ZIP, however long it takes, is read from
    // it and holds no read snapshot of the live database (which would keep its log from being
    // reset meanwhile).
    auto taken = Snapshot::take(db_, dir_, b.id);
    if (!taken) return failed(taken.error());
    std::unique_ptr<Snapshot> snapshot = std::move(taken.value());
    Db& copy = snapshot->db();
    DbScope scope(copy);
    sqlite3* raw = copy.raw();
    std::vector<std::string> names;
    {
      Raw q(raw, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
      while (q.step()) names.push_back(q.text(0));
    }
    for (const auto& name : names) {
      // The kept sales figures are made from the documents, which the copy holds.
      if (kSkippedTables.count(name) || name == kSaleFiguresTable ||
          std::count(saleFigureTables().begin(), saleFigureTables().end(), name))
        continue;
      TableShape t{name, false, {}, {}};
      Raw info(raw, "PRAGMA table_info(" + quoted(name) + ")");
      std::vector<std::pair<std::string, std::string>> cols;
      while (info.step()) cols.emplace_back(info.text(1), info.text(2));
      for (const auto& [c, type] : cols) {
        if (c == "tenant_id") t.own = true;
        if (kSecretColumns.count(c)) continue;
        t.columns.push_back(c);
        t.binary.push_back(type.find("BLOB") != std::string::npos);
      }
      if (!t.own && name != "tenants") continue;
      if (!writeTable(zip, raw, t, tenantId, fileKeys)) return failed();
      if (afterTable_) afterTable_(name);
    }
    if (!writeReadableCopy(zip, raw, tenantId, productFiles)) return failed();
    for (const auto& [table, recordKind] : kCounted) {
      int64_t n = 0;
      if (std::find(names.begin(), names.end(), table) != names.end()) {
        Raw q(raw, std::string("SELECT COUNT(*) FROM ") + quoted(table) + " WHERE tenant_id = ?");
        sqlite3_bind_text(q.st, 1, tenantId.c_str(), -1, SQLITE_TRANSIENT);
        if (q.step()) n += sqlite3_column_int64(q.st, 0);
      }
      Raw q(raw, "SELECT COUNT(*) FROM records WHERE tenant_id = ? AND kind = ?");
      sqlite3_bind_text(q.st, 1, tenantId.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(q.st, 2, recordKind, -1, SQLITE_STATIC);
      if (q.step()) n += sqlite3_column_int64(q.st, 0);
      b.counts[table == std::string("documents") ? "invoices" : table] = n;
    }
    activity = activityCsv(activityOf(copy, tenantId));
  }
  // Digital files of the products, from the files folder, once the private copy is gone: named
  // after their product, and listed for the restore by the key product_files.json holds.
  json placed = json::array();
  for (const auto& f : productFiles) {
    if (f.key.empty() || f.key.find('/') != std::string::npos ||
        std::find(fileKeys.begin(), fileKeys.end(), f.key) == fileKeys.end())
      continue;
    bool unread = false;
    if (!writeFile(zip, f.zipName, dir_ + "/" + f.key, unread))
      return unread ? failed(ApiError(ErrorCode("BACKUP_FAILED"),
                                      "Não foi possível gravar a cópia de segurança: um ficheiro de produto não se "
                                      "deixou ler. Tente de novo mais tarde."))
                    : failed();
    placed.push_back({{"key", f.key}, {"ficheiro", f.zipName}});
  }
  if (!zip.add("dados/ficheiros.json", placed.dump(1)) || !zip.add("listas/actividade.csv", activity) ||
      !zip.add("LEIA-ME.txt", readMe(b.createdAt, !placed.empty())) || !zip.finish())
    return failed();
  std::filesystem::permissions(b.path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
  b.size = static_cast<int64_t>(std::filesystem::file_size(b.path, ec));
  return b;
}

json Backups::record(const BuiltBackup& b) {
  Transaction tx(db_);
  Stmt ins(db_,
           "INSERT INTO backups (tenant_id, id, kind, by_name, counts, size, file_name, path, created_at) "
           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  ins.bindAll(b.tenantId, b.id, b.kind, b.byName.empty() ? std::optional<std::string>() : std::optional(b.byName),
              b.counts.dump(), b.size, b.fileName, b.path, b.createdAt)
      .run();
  // Rows beyond the newest are dropped here; their files go with the next sweep.
  Stmt old(db_,
           "DELETE FROM backups WHERE tenant_id = ?1 AND id IN (SELECT id FROM backups WHERE tenant_id = ?1 "
           "ORDER BY created_at DESC, id DESC LIMIT -1 OFFSET ?2)");
  old.bindAll(b.tenantId, kBackupsKept).run();
  Stmt cleared(db_, "DELETE FROM backup_failures WHERE tenant_id = ?");
  cleared.bindAll(b.tenantId).run();
  tx.commit();
  json out{{"id", b.id},         {"kind", b.kind}, {"createdAt", b.createdAt},
           {"counts", b.counts}, {"size", b.size}, {"fileName", b.fileName}};
  if (!b.byName.empty()) out["by"] = b.byName;
  return out;
}

Result<json> Backups::make(const Reach& reach, const std::string& byName) {
  auto built = ZUV_TRY(build(reach, "manual", byName));
  return record(built);
}

void Backups::sweep() {
  std::set<std::string> listed;
  {
    auto conn = db_.connection();
    Stmt q(db_, "SELECT path FROM backups");
    while (q.step()) listed.insert(q.text(0));
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto before = fs::file_time_type::clock::now() - std::chrono::hours(1);
  std::set<std::string> inUse;
  {
    std::lock_guard lk(snapshotsMutex);
    inUse = liveSnapshots;
  }
  for (const auto& e : fs::directory_iterator(dir_, ec)) {
    const std::string name = e.path().filename().string();
    // A private copy of the database no backup is reading (one a crash left, or its log files).
    if (name.rfind(kSnapshotPrefix, 0) == 0) {
      const std::string full = e.path().string();
      const auto db = full.find(".db");
      if (db != std::string::npos && !inUse.count(full.substr(0, db + 3))) fs::remove(e.path(), ec);
      continue;
    }
    if (name.rfind("backup-", 0) != 0 || e.path().extension() != ".zip") continue;
    if (listed.count(e.path().string()) || e.last_write_time(ec) > before) continue;
    fs::remove(e.path(), ec);
  }
}

std::vector<std::string> Backups::dueForWeekly() {
  const int64_t now = clock_.nowMs();
  const int64_t hour = luandaHour(now);
  if (hour < 2 || hour >= 6) return {};
  auto conn = db_.connection();
  Stmt q(db_,
         "SELECT t.id FROM tenants t WHERE NOT EXISTS (SELECT 1 FROM backups b WHERE b.tenant_id = t.id AND "
         "b.kind = 'auto' AND b.created_at > ?1) AND NOT EXISTS (SELECT 1 FROM backup_failures f WHERE "
         "f.tenant_id = t.id AND f.failed_at > ?2) ORDER BY t.id");
  // A copy that failed is tried again the next night, not at every run of the timed jobs.
  q.bindAll(isoFromMs(now - 7 * 86400 * 1000 + 6 * 3600 * 1000), isoFromMs(now - 12 * 3600 * 1000));
  std::vector<std::string> due;
  while (q.step()) due.push_back(q.text(0));
  return due;
}

void Backups::recordFailure(const std::string& tenantId, const std::string& kind, const ApiError& why) {
  db_.write([&] {
    Stmt q(
        db_,
        "INSERT INTO backup_failures (tenant_id, kind, code, message, failed_at, attempts) VALUES (?, ?, ?, ?, ?, 1) "
        "ON CONFLICT (tenant_id) DO UPDATE SET kind = excluded.kind, code = excluded.code, message = "
        "excluded.message, failed_at = excluded.failed_at, attempts = attempts + 1");
    q.bindAll(tenantId, kind, why.code, why.message, clock_.nowIso()).run();
  });
}

json Backups::failure(const Reach& reach) {
  auto conn = db_.connection();
  Stmt q(db_, "SELECT kind, code, message, failed_at, attempts FROM backup_failures WHERE tenant_id = ?");
  q.bindAll(reach.tenantId());
  if (!q.step()) return nullptr;
  return json{{"kind", q.text(0)}, {"code", q.text(1)},        {"error", q.text(2)},
              {"at", q.text(3)},   {"attempts", q.integer(4)}, {"nextTry", nextNight(q.text(3))}};
}

std::string Backups::nextNight(const std::string& failedAt) const {
  // The first 02:00 in Luanda at least 12 hours after the failure.
  const auto failed = msFromIso(failedAt);
  if (!failed) return "";
  const int64_t day = 86400 * 1000;
  const int64_t earliest = *failed + 12 * 3600 * 1000 + kLuandaOffsetMs;
  int64_t at = earliest - earliest % day + 2 * 3600 * 1000;
  if (at < earliest) at += day;
  return isoFromMs(at - kLuandaOffsetMs);
}

void Backups::runWeekly() {
  for (const auto& tenantId : dueForWeekly()) {
    std::optional<ApiError> why;
    try {
      auto built = build(Reach::wholeCompany(tenantId), "auto", "");
      if (built)
        record(*built);
      else if (built.error().code != "BACKUP_RUNNING")
        why = built.error();
    } catch (const DbError& e) {
      why = e.primary() == SQLITE_FULL
                ? ApiError(ErrorCode("STORAGE_FULL"), "Não foi possível gravar a cópia: o disco do serviço está cheio.")
                : ApiError(ErrorCode("BACKUP_FAILED"));
    } catch (const std::exception&) {
      why = ApiError(ErrorCode("BACKUP_FAILED"));
    }
    if (!why) continue;
    try {
      recordFailure(tenantId, "auto", *why);
    } catch (const std::exception&) {
      // Not even the failure could be written (a full disk): the next run tries again.
    }
  }
}

json Backups::list(const Reach& reach) {
  const std::string& tenantId = reach.tenantId();
  auto conn = db_.connection();
  Stmt q(db_,
         "SELECT id, kind, by_name, counts, size, file_name, created_at FROM backups WHERE tenant_id = ? "
         "ORDER BY created_at DESC, id DESC");
  q.bindAll(tenantId);
  json out = json::array();
  while (q.step()) out.push_back(backupJson(q));
  return out;
}

std::optional<StoredBackup> Backups::file(const std::string& tenantId, const std::string& backupId) {
  auto conn = db_.connection();
  Stmt q(db_, "SELECT path, file_name FROM backups WHERE tenant_id = ? AND id = ?");
  q.bindAll(tenantId, backupId);
  if (!q.step()) return std::nullopt;
  return StoredBackup{q.text(0), q.text(1)};
}

std::string backupLinkQuery(const std::string& tenantId, const std::string& backupId, int64_t expiresMs) {
  const std::string e = std::to_string(expiresMs);
  return "t=" + tenantId + "&e=" + e + "&s=" + signatureOf(tenantId, backupId, e);
}

bool backupLinkValid(const std::string& tenantId, const std::string& backupId, const std::string& expires,
                     const std::string& signature, int64_t nowMs) {
  if (expires.empty() || expires.size() > 15 || expires.find_first_not_of("0123456789") != std::string::npos)
    return false;
  if (std::stoll(expires) < nowMs) return false;
  const std::string expected = signatureOf(tenantId, backupId, expires);
  return signature.size() == expected.size() && sodium_memcmp(signature.data(), expected.data(), expected.size()) == 0;
}

}  // namespace zcloud
