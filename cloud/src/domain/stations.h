// Stations (postos) and the staff who sign in at them: the registration secret (kept only as a
// digest), the roster a station shows, and the PIN and password hashes of the members.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/api_error.h"
#include "core/db.h"
#include "domain/reach.h"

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

  // A station of a store the reach holds (absent for any other).
  std::optional<Posto> posto(const Reach& reach, const std::string& postoId);
  // The same for the tills: 404 for a station that is not the company's, 403 STORE_FORBIDDEN for
  // one of a store not reached.
  Result<Posto> reachedPosto(const Reach& reach, const std::string& postoId);
  // The station whose registration handed out `secret`, while it and its store are switched on;
  // else 403 POSTO_NOT_REGISTERED. The station sign-ins rest on it.
  Result<Posto> registered(const std::string& tenantId, const std::string& postoId, const std::string& secret);
  // A new secret for a station of a store the reach holds, by whoever holds `team`, switched on
  // again; the old one stops working. Answers {tenantId, secret, posto}.
  Result<nlohmann::json> registration(const Reach& reach, const std::string& postoId);
  // A staff member signed in: the member's last sign-in and, at a station, its last use.
  void noteSignIn(const std::string& uid, const std::string& postoId);

  // The store's name and idle time as the registered station shows them.
  nlohmann::json storeCard(const Posto& station);
  // Active members with a PIN who work in the station's store: id, name, roleLabel.
  nlohmann::json roster(const Posto& station);
  // An active member of the station's company with a PIN.
  std::optional<StaffCredential> pinOf(const Posto& station, const std::string& memberId);
  // An active member of an active company, by the company's tax id and the user name (trimmed,
  // any ASCII case).
  std::optional<StaffCredential> staffPassword(const std::string& nif, const std::string& username);

 private:
  std::optional<Posto> find(const std::string& tenantId, const std::string& postoId);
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
