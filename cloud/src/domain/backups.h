// Backups of a company: one ZIP with the lists a person reads (domain/backup_readable.h), the
// pictures and digital files named after their product, and apart, under dados/, every table
// the company owns as JSON with its files, for restoring. Secrets (password, PIN and station digests, the sealed
// tax-authority key) never go in. Made on request and weekly, the 8 most recent kept; downloaded through a signed
// address that expires after a short time.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/db.h"
#include "domain/reach.h"

namespace zcloud {

inline constexpr int kBackupsKept = 8;
inline constexpr int64_t kBackupLinkSeconds = 15 * 60;

struct StoredBackup {
  std::string path, fileName;
};

// The ZIP of a copy, written but not listed yet; holds the company's one backup slot until it
// is gone, so a second copy of the same company cannot start meanwhile.
struct BuiltBackup {
  std::string tenantId, id, kind, byName, createdAt, fileName, path;
  nlohmann::json counts = nlohmann::json::object();
  int64_t size = 0;
  std::shared_ptr<void> slot;
};

class Backups {
 public:
  // dir: the service's files folder (the ZIPs live there, and the products' digital files).
  Backups(Db& db, Clock& clock, std::string dir) : db_(db), clock_(clock), dir_(std::move(dir)) {}

  // Writes the copy from a private copy of the database taken at once (SQLite's backup into the
  // files folder), row by row and file by file, outside every transaction (never on a thread
  // inside one): writers go on meanwhile, and the live log is held only for that quick copy.
  // kind "auto" or "manual". 409 BACKUP_RUNNING while another copy of the company is being made;
  // 507 STORAGE_FULL only when the disk is full; 500 BACKUP_FAILED when the ZIP cannot be written.
  Result<BuiltBackup> build(const Reach& reach, const std::string& kind, const std::string& byName);
  // Lists a built copy (a short write; inside the caller's transaction when there is one) and
  // drops the rows beyond the 8 newest; answers the Backup record (without its address).
  nlohmann::json record(const BuiltBackup& b);
  // build, then record in a transaction of its own.
  Result<nlohmann::json> make(const Reach& reach, const std::string& byName);
  // Newest first, without addresses.
  nlohmann::json list(const Reach& reach);
  std::optional<StoredBackup> file(const std::string& tenantId, const std::string& backupId);
  // Removes ZIP files no row lists any more (dropped copies, copies whose listing failed), once
  // they are older than a copy can take to make, and private copies of the database no backup is
  // reading (a crash's).
  void sweep();

  // The weekly copy: the companies due one now, by the service's clock. A company is due at
  // night (02:00 to 06:00 in Luanda) when its newest automatic copy is a week old or it has none.
  std::vector<std::string> dueForWeekly();
  // Makes the weekly copies due now; one that fails is recorded (and tried again the next night).
  void runWeekly();
  void recordFailure(const std::string& tenantId, const std::string& kind, const ApiError& why);
  // The latest failed copy the company has had since its last good one, or null: {kind, code,
  // error, at, attempts, nextTry}.
  nlohmann::json failure(const Reach& reach);

  // Called with each table's name once its entries are in the ZIP (tests pause a copy there).
  void afterTable(std::function<void(const std::string&)> f) { afterTable_ = std::move(f); }

 private:
  std::string nextNight(const std::string& failedAt) const;
  std::function<void(const std::string&)> afterTable_;
  Db& db_;
  Clock& clock_;
  std::string dir_;
};

// The download address's query, signed for this tenant and backup until expiresMs.
std::string backupLinkQuery(const std::string& tenantId, const std::string& backupId, int64_t expiresMs);
bool backupLinkValid(const std::string& tenantId, const std::string& backupId, const std::string& expires,
                     const std::string& signature, int64_t nowMs);

}  // namespace zcloud
