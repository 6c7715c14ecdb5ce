// Stations (postos) and the staff who sign in at them: the registration secret (kept only as a
// digest), the roster a station shows, and the PIN and password hashes of the members.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/db.h"

namespace zcloud {

struct Posto {
  std::string id, tenantId, storeId, name;
  bool active = true;
  std::string secretDigest;  // empty: never registered, or switched off since
  bool storeActive = true;   // a closed store's stations do not work
};

// What a PIN or password check needs of a member.
struct StaffCredential {
  std::string memberId, uid, hash;
  std::optional<std::vector<std::string>> storeIds;  // nullopt: every store

  bool worksIn(const std::string& storeId) const;
};

class Stations {
 public:
  Stations(Db& db, Clock& clock) : db_(db), clock_(clock) {}

  std::optional<Posto> posto(const std::string& tenantId, const std::string& postoId);
  // A new secret for the station, switched on again; the old one stops working. Answers the secret.
  std::string renewSecret(const std::string& postoId);
  // A staff member signed in: the member's last sign-in and, at a station, its last use.
  void noteSignIn(const std::string& uid, const std::string& postoId);

  // The store's name and idle time as the station shows them.
  nlohmann::json storeCard(const std::string& storeId);
  // Active members with a PIN who work in the store: id, name, roleLabel.
  nlohmann::json roster(const std::string& tenantId, const std::string& storeId);

  bool memberExists(const std::string& tenantId, const std::string& memberId);
  void setPin(const std::string& memberId, const std::string& pinHash);
  // An active member of the company with a PIN.
  std::optional<StaffCredential> pinOf(const std::string& tenantId, const std::string& memberId);
  // An active member of an active company, by the company's tax id and the user name (trimmed,
  // any ASCII case).
  std::optional<StaffCredential> staffPassword(const std::string& nif, const std::string& username);

 private:
  Db& db_;
  Clock& clock_;
};

// The lock-out keys: one per member and secret, whatever spelling found the member.
std::string pinAttemptKey(const std::string& memberId);
std::string passwordAttemptKey(const std::string& memberId);
// A user name that finds nobody still counts under its own key, so that the lock-out does not
// tell which names exist.
std::string unknownStaffKey(const std::string& nif, const std::string& username);

}  // namespace zcloud
