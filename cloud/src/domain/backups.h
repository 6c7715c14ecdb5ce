// Backups of a company: one ZIP with every table the company owns and its activity log, as CSV
// lists for a spreadsheet and as JSON for restoring, and its files (logo, product pictures, digital files). Secrets
// (password, PIN and station digests, the sealed tax-authority key) never go in. Made on request, the 8 most recent
// kept; downloaded through a signed address that expires after a short time.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/db.h"

namespace zcloud {

inline constexpr int kBackupsKept = 8;
inline constexpr int64_t kBackupLinkSeconds = 15 * 60;

struct StoredBackup {
  std::string path, fileName;
};

class Backups {
 public:
  // dir: the service's files folder (the ZIPs live there); productFilesDir: where digital files are.
  Backups(Db& db, Clock& clock, std::string dir) : db_(db), clock_(clock), dir_(std::move(dir)) {}

  // Makes the copy now: answers the Backup record (without its address).
  Result<nlohmann::json> make(const std::string& tenantId, const std::string& byName);
  // Newest first, without addresses.
  nlohmann::json list(const std::string& tenantId);
  std::optional<StoredBackup> file(const std::string& tenantId, const std::string& backupId);

 private:
  Db& db_;
  Clock& clock_;
  std::string dir_;
};

// The download address's query, signed for this tenant and backup until expiresMs.
std::string backupLinkQuery(const std::string& tenantId, const std::string& backupId, int64_t expiresMs);
bool backupLinkValid(const std::string& tenantId, const std::string& backupId, const std::string& expires,
                     const std::string& signature, int64_t nowMs);

}  // namespace zcloud
