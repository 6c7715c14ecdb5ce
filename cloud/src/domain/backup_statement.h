/*
 * Wraps a raw SQLite statement for reading a backup's copy: construction prepares it, step moves
 * to the next row, and text, blob and value read that row's columns. Errors in preparing or
 * stepping become DbError, and the destructor finalizes the statement.
 */
#pragma once

#include <sqlite3.h>

#include <nlohmann/json.hpp>
#include <string>

#include "core/db.h"

namespace zcloud {

// One prepared statement over the copy's private snapshot (a raw handle, not the service's Db).
struct BackupStatement {
  sqlite3_stmt* st = nullptr;
  BackupStatement(sqlite3* db, const std::string& sql) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) throw DbError(sqlite3_errmsg(db), 1);
  }
  // Bound to the tenant as ?1.
  BackupStatement(sqlite3* db, const std::string& sql, const std::string& tenantId) : BackupStatement(db, sql) {
    // SQLITE_TRANSIENT makes SQLite keep its own copy, so tenantId need not outlive the
    // constructor.
    sqlite3_bind_text(st, 1, tenantId.c_str(), static_cast<int>(tenantId.size()), SQLITE_TRANSIENT);
  }
  // The source is left null, and finalizing null does nothing, so the statement is finalized once.
  BackupStatement(BackupStatement&& o) noexcept : st(o.st) { o.st = nullptr; }
  BackupStatement(const BackupStatement&) = delete;
  BackupStatement& operator=(const BackupStatement&) = delete;
  ~BackupStatement() { sqlite3_finalize(st); }
  bool step() {
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw DbError("backup read", rc);
    return rc == SQLITE_ROW;
  }
  std::string text(int col) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
    // The length is asked after the text, since reading as text may convert the value and change
    // its size.
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(st, col))) : std::string();
  }
  std::string blob(int col) const {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(st, col));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(st, col))) : std::string();
  }
  nlohmann::json value(int col) const {
    switch (sqlite3_column_type(st, col)) {
      case SQLITE_NULL:
        return nullptr;
      case SQLITE_INTEGER:
        return sqlite3_column_int64(st, col);
      case SQLITE_FLOAT:
        return sqlite3_column_double(st, col);
      default:
        return text(col);
    }
  }
};

}  // namespace zcloud
