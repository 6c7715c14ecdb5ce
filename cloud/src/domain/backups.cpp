#include "domain/backups.h"

#include <sodium.h>

#include <filesystem>
#include <set>
#include <vector>

#include "core/crypto.h"
#include "domain/activity.h"
#include "domain/backup_lists.h"
#include "domain/period.h"
#include "domain/zip_writer.h"

namespace zcloud {

using nlohmann::json;

namespace {

// Tables that hold no record of the company's own (transient upload slots, the backups themselves).
const std::set<std::string> kSkippedTables{"backups", "uploads"};
// Columns that are secrets or their digests.
const std::set<std::string> kSecretColumns{"password_hash", "pin_hash", "secret_digest", "fe_key_sealed",
                                           "refresh_digest"};

// What the list of copies counts, with the table (or record kind) of each.
const std::pair<const char*, const char*> kCounted[] = {{"customers", "customer"}, {"products", "product"},
                                                        {"documents", "invoice"},  {"expenses", "expense"},
                                                        {"suppliers", "supplier"}, {"purchases", "purchase"}};

struct Raw {
  sqlite3_stmt* st = nullptr;
  Raw(sqlite3* db, const std::string& sql) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) throw DbError(sqlite3_errmsg(db), 1);
  }
  ~Raw() { sqlite3_finalize(st); }
  bool step() {
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw DbError("backup read", rc);
    return rc == SQLITE_ROW;
  }
  std::string text(int col) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(st, col))) : std::string();
  }
};

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

std::vector<std::string> columnsOf(sqlite3* db, const std::string& table) {
  std::vector<std::string> cols;
  Raw q(db, "PRAGMA table_info(" + quoted(table) + ")");
  while (q.step()) cols.push_back(q.text(1));
  return cols;
}

std::string extensionOf(const std::string& bytes) {
  if (bytes.rfind("\x89PNG", 0) == 0) return ".png";
  if (bytes.rfind("\xff\xd8", 0) == 0) return ".jpg";
  if (bytes.size() > 12 && bytes.compare(8, 4, "WEBP") == 0) return ".webp";
  return ".bin";
}

struct TableDump {
  std::string name;
  json rows = json::array();
  std::vector<std::string> columns;
};

// Ends a read transaction of its own, if it began one.
struct ReadSnapshot {
  sqlite3* db;
  bool mine;
  ReadSnapshot(sqlite3* d, bool begin) : db(d), mine(begin) {
    if (mine) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  }
  ~ReadSnapshot() {
    if (mine) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
};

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
  json names = json::object();
  const json meta = activity.meta(tenantId);
  for (const char* list : {"stores", "postos"})
    for (const auto& p : meta.value(list, json::array()))
      if (p.is_object() && p.contains("id")) names[p.value("id", "")] = p.value("name", "");
  json entries = json::array();
  json query{{"limit", std::to_string(kActivityPageMax)}};
  for (;;) {
    auto page = activity.list(tenantId, query);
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

Result<json> Backups::make(const std::string& tenantId, const std::string& byName) {
  const std::string id = newId("bk");
  const std::string createdAt = clock_.nowIso();
  const std::string day = luandaDay(createdAt).value_or(createdAt.substr(0, 10));
  const std::string fileName = "zuvarento-copia-" + day + "-" + id.substr(3, 6) + ".zip";
  const std::string path = dir_ + "/backup-" + id + ".zip";
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);

  std::vector<TableDump> tables;
  std::vector<std::pair<std::string, std::string>> files;  // name in the ZIP, bytes
  json counts = json::object();
  {
    DbScope scope(db_);
    sqlite3* raw = db_.raw();
    ReadSnapshot snapshot(raw, !db_.inTransaction());
    std::vector<std::string> names;
    {
      Raw q(raw, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
      while (q.step()) names.push_back(q.text(0));
    }
    for (const auto& name : names) {
      if (kSkippedTables.count(name)) continue;
      std::vector<std::string> cols = columnsOf(raw, name);
      const bool own = std::find(cols.begin(), cols.end(), "tenant_id") != cols.end();
      if (!own && name != "tenants") continue;
      TableDump t{name, json::array(), {}};
      for (const auto& c : cols)
        if (!kSecretColumns.count(c)) t.columns.push_back(c);
      std::string select;
      for (const auto& c : t.columns) select += (select.empty() ? "" : ", ") + quoted(c);
      Raw q(raw, "SELECT " + select + " FROM " + quoted(name) + " WHERE " + (own ? "tenant_id" : "id") + " = ?");
      sqlite3_bind_text(q.st, 1, tenantId.c_str(), static_cast<int>(tenantId.size()), SQLITE_TRANSIENT);
      while (q.step()) {
        json row = json::object();
        for (int i = 0; i < static_cast<int>(t.columns.size()); ++i) {
          switch (sqlite3_column_type(q.st, i)) {
            case SQLITE_NULL:
              row[t.columns[i]] = nullptr;
              break;
            case SQLITE_INTEGER:
              row[t.columns[i]] = sqlite3_column_int64(q.st, i);
              break;
            case SQLITE_FLOAT:
              row[t.columns[i]] = sqlite3_column_double(q.st, i);
              break;
            case SQLITE_BLOB: {
              const auto* p = static_cast<const char*>(sqlite3_column_blob(q.st, i));
              std::string bytes(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(q.st, i)));
              const std::string file = "ficheiros/" + name + "/" + std::to_string(t.rows.size() + 1) + "-" +
                                       t.columns[i] + extensionOf(bytes);
              row[t.columns[i]] = {{"ficheiro", file}};
              files.emplace_back(file, std::move(bytes));
              break;
            }
            default:
              row[t.columns[i]] = q.text(i);
          }
        }
        t.rows.push_back(std::move(row));
      }
      tables.push_back(std::move(t));
    }
    for (const auto& [table, kind] : kCounted) {
      int64_t n = 0;
      for (const auto& t : tables)
        if (t.name == table) n += static_cast<int64_t>(t.rows.size());
      Raw q(raw, "SELECT COUNT(*) FROM records WHERE tenant_id = ? AND kind = ?");
      sqlite3_bind_text(q.st, 1, tenantId.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(q.st, 2, kind, -1, SQLITE_STATIC);
      if (q.step()) n += sqlite3_column_int64(q.st, 0);
      counts[table == std::string("documents") ? "invoices" : table] = n;
    }
  }
  // Digital files of the products, from the files folder.
  for (const auto& t : tables) {
    if (t.name != "product_files") continue;
    for (const auto& row : t.rows) {
      const std::string key = row.value("key", "");
      if (key.empty() || key.find('/') != std::string::npos) continue;
      std::ifstream in(dir_ + "/" + key, std::ios::binary);
      if (!in) continue;
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      files.emplace_back("ficheiros/product_files/" + key, std::move(bytes));
    }
  }

  ZipWriter zip(path, clock_.nowSeconds());
  for (const auto& t : tables) {
    zip.add("dados/" + t.name + ".json", t.rows.dump(2));
    zip.add("listas/" + t.name + ".csv", listCsv(t.columns, t.rows));
  }
  zip.add("listas/actividade.csv", activityCsv(activityOf(db_, tenantId)));
  for (const auto& [name, bytes] : files) zip.add(name, bytes);
  zip.add("LEIA-ME.txt",
          "Copia de seguranca do Zuvarento, feita a " + createdAt +
              ".\r\nlistas/: as listas em CSV, para abrir numa folha de calculo.\r\n"
              "dados/: os dados completos em JSON, para repor.\r\nficheiros/: o logotipo, as imagens e os "
              "ficheiros dos produtos.\r\nNao leva a chave da AGT nem os PIN e palavras-passe.\r\n");
  if (!zip.finish()) {
    std::filesystem::remove(path, ec);
    return ApiError{507, "STORAGE_FULL", "Não foi possível gravar a cópia: o disco do serviço está cheio.",
                    std::nullopt};
  }
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
  const auto size = static_cast<int64_t>(std::filesystem::file_size(path, ec));

  std::vector<std::string> dropped;
  {
    Transaction tx(db_);
    Stmt ins(db_,
             "INSERT INTO backups (tenant_id, id, kind, by_name, counts, size, file_name, path, created_at) "
             "VALUES (?, ?, 'manual', ?, ?, ?, ?, ?, ?)");
    ins.bindAll(tenantId, id, byName.empty() ? std::optional<std::string>() : std::optional<std::string>(byName),
                counts.dump(), size, fileName, path, createdAt)
        .run();
    Stmt old(db_,
             "SELECT id, path FROM backups WHERE tenant_id = ? ORDER BY created_at DESC, id DESC LIMIT -1 OFFSET ?");
    old.bindAll(tenantId, kBackupsKept);
    std::vector<std::string> ids;
    while (old.step()) {
      ids.push_back(old.text(0));
      dropped.push_back(old.text(1));
    }
    for (const auto& gone : ids) {
      Stmt del(db_, "DELETE FROM backups WHERE tenant_id = ? AND id = ?");
      del.bindAll(tenantId, gone).run();
    }
    tx.commit();
  }
  for (const auto& p : dropped) std::filesystem::remove(p, ec);
  json out{{"id", id},         {"kind", "manual"}, {"createdAt", createdAt},
           {"counts", counts}, {"size", size},     {"fileName", fileName}};
  if (!byName.empty()) out["by"] = byName;
  return out;
}

json Backups::list(const std::string& tenantId) {
  auto lk = db_.lock();
  Stmt q(db_,
         "SELECT id, kind, by_name, counts, size, file_name, created_at FROM backups WHERE tenant_id = ? "
         "ORDER BY created_at DESC, id DESC");
  q.bindAll(tenantId);
  json out = json::array();
  while (q.step()) out.push_back(backupJson(q));
  return out;
}

std::optional<StoredBackup> Backups::file(const std::string& tenantId, const std::string& backupId) {
  auto lk = db_.lock();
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
