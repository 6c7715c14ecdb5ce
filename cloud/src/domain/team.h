// Stores, stations and staff as the team pages manage them: the roles with their permissions and
// discounts, the checked shapes of a store and of a member, and the team overview. The rules
// (roles, overrides, field checks) are pure; Team reads and writes the rows.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/db.h"
#include "domain/access.h"
#include "domain/reach.h"

namespace zcloud {

struct Role {
  std::string id, label;
  std::vector<std::string> perms;
  double discount;
};

// The roles the service offers, in the order the page lists them.
const std::vector<Role>& teamRoles();
const Role* findRole(const std::string& id);
// {id, label} per permission key, in the order of allPermissions().
nlohmann::json permissionOptions();
// The role's permissions with the overrides applied (a map of key to true or false), in the order
// of allPermissions(); keys that are not permissions are ignored.
std::vector<std::string> effectivePerms(const Role& role, const nlohmann::json& overrides);
// The overrides that turn the role's permissions into `perms`: only the keys that differ.
nlohmann::json overridesOf(const Role& role, const std::vector<std::string>& perms);

inline constexpr size_t kStoreNameMax = 80;
inline constexpr size_t kStoreAddressMax = 200;
inline constexpr int kIdleMinutesMax = 480;
inline constexpr int kIdleMinutesDefault = 15;
inline constexpr size_t kScalePrefixesMax = 40;
inline constexpr size_t kMemberNameMax = 80;

struct StoreInput {
  std::string name, address;
  std::optional<std::string> phone;  // 9 national digits
  int idleMinutes = kIdleMinutesDefault;
  std::string scaleMode = "off", scalePrefixes = "2";
  std::optional<bool> active;
};
// A store body of the stores page: name of 2 to 80 characters (kept as sent), address up to 200,
// an optional Angolan phone, idle minutes 0 to 480 (absent: 15), scale mode and prefixes.
Result<StoreInput> checkedStore(const nlohmann::json& body);

// 4 to 6 digits; else 400 INVALID_PIN.
std::optional<ApiError> pinProblem(const std::string& pin);

// A lower-case letter or digit, then 2 to 29 of letters, digits, ".", "_" or "-".
bool isUsername(const std::string& name);

struct MemberInput {
  std::string name, username, role;
  std::vector<std::string> storeIds;
  bool everyStore = false;  // rows made before stores were chosen per member
  nlohmann::json overrides = nlohmann::json::object();
  std::optional<double> discountLimit;  // nullopt: the role's
  std::optional<std::string> phone;
  std::optional<bool> active;
};
// A member body of the staff page (without PIN and password).
Result<MemberInput> checkedMember(const nlohmann::json& body);
// What the member would reach with these settings.
Access accessOf(const MemberInput& m, const std::optional<std::string>& memberId);

class Accounts;

// Every write takes the caller's reach and needs `team`: a member never acts on a store or a person
// beyond it, and members who hold `team` (the caller among them) are the owner's to change. The
// sessions a change leaves without ground (a store closed, a station switched off, a member
// removed or switched on again) end with it.
class Team {
 public:
  Team(Db& db, Clock& clock, Accounts& accounts) : db_(db), clock_(clock), accounts_(accounts) {}

  // GET /team: the stores the reach holds, their postos, the members who work in one of them (each
  // with those of their stores only), roles and perms.
  nlohmann::json overview(const Reach& reach);

  // A new store is outside every list of stores: only who reaches them all makes one.
  Result<std::string> createStore(const Reach& reach, const StoreInput& s);
  // Closed, its stations stop: the sessions opened at them end, and reopening brings none back.
  std::optional<ApiError> updateStore(const Reach& reach, const std::string& storeId, const StoreInput& s);
  // Switched off (or on), the station's secret is void at once and its sessions end.
  std::optional<ApiError> setPostoActive(const Reach& reach, const std::string& postoId, bool active);

  // What refuses a new member before anything is hashed: an unknown store, a reach beyond the
  // caller's, a user name taken. createMember asks again.
  std::optional<ApiError> refusalToAdd(const Reach& reach, const MemberInput& m);
  // With a staff account of its own (no e-mail): answers the member id.
  Result<std::string> createMember(const Reach& reach, const MemberInput& m, const std::string& pinHash,
                                   const std::optional<std::string>& passwordHash);
  std::optional<ApiError> updateMember(const Reach& reach, const std::string& memberId, const MemberInput& m);
  // The member's id once the reach may act on him: 404, 403 OWNER_ONLY or MEMBER_OUT_OF_REACH.
  Result<std::string> reachableMember(const Reach& reach, const std::string& memberId);
  std::optional<ApiError> setPin(const Reach& reach, const std::string& memberId, const std::string& pinHash);
  std::optional<ApiError> setPassword(const Reach& reach, const std::string& memberId,
                                      const std::optional<std::string>& passwordHash);
  // The row goes and the account can no longer be used.
  std::optional<ApiError> removeMember(const Reach& reach, const std::string& memberId);

 private:
  bool usernameTaken(const std::string& tenantId, const std::string& username, const std::string& exceptMemberId);
  // The member as the staff page edits it, for the activation switch and the reach checks.
  std::optional<MemberInput> memberInput(const std::string& tenantId, const std::string& memberId);
  std::optional<ApiError> unknownStore(const Reach& reach, const MemberInput& m);

  Db& db_;
  Clock& clock_;
  Accounts& accounts_;
};

}  // namespace zcloud
