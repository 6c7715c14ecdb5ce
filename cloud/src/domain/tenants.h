// Companies, their stores, staff memberships and stations.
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

struct CompanyInfo {
  std::string name, address, phone, email, iban, bankName;
  static CompanyInfo fromJson(const nlohmann::json& j);
  nlohmann::json toJson() const;
};

struct Logo {
  std::string contentType;
  std::string bytes;
};

struct Membership {
  std::string memberId;
  std::string tenantId;
  bool active = true;
  Access access;
};

class Tenants {
 public:
  Tenants(Db& db, Clock& clock) : db_(db), clock_(clock) {}

  // The company with its main store; the owner's profile is linked by the caller. A tax id
  // already registered is refused with 409 NIF_TAKEN.
  Result<std::string> createTenant(const std::string& ownerUid, const std::string& nif, const std::string& taxpayerType,
                                   const CompanyInfo& company, const std::string& mainStoreName = "Loja principal");
  // POST /tenant: the company of an account that has none, with its main store, linked to the
  // account as its owner; a second creation (a lost answer, two at once) answers the company made
  // the first time, decided inside the transaction that would insert. A member's account makes none.
  struct Opened {
    std::string id;
    bool created = false;
  };
  Result<Opened> openCompany(const std::string& ownerUid, const std::string& nif, const std::string& taxpayerType,
                             const CompanyInfo& company);
  bool nifTaken(const std::string& nif);
  // The company the account owns or is linked to, read as the caller's transaction sees it: one
  // owner makes one company, so a creation asks this inside the transaction that would insert.
  std::optional<std::string> companyOf(const std::string& uid);
  std::optional<nlohmann::json> tenantJson(const std::string& tenantId);
  // The company of the reach, for anyone of it.
  std::optional<nlohmann::json> tenantJson(const Reach& reach);
  bool isOwner(const std::string& tenantId, const std::string& uid);

  // The company's data, logo, tax-authority key and invoicing mode are changed by whoever holds
  // `company`. The data replaces the stored one (already checked); answers the company.
  Result<nlohmann::json> setCompany(const Reach& reach, const CompanyInfo& company);
  // The logo's bytes and type, answered at <origin>/api/public/logos/<tenant>?v=<uploads>: answers
  // that address.
  Result<std::string> setLogo(const Reach& reach, const std::string& origin, const std::string& contentType,
                              const std::string& bytes);
  std::optional<ApiError> removeLogo(const Reach& reach);
  // The public address's read (printed documents load it without a session).
  std::optional<Logo> logo(const std::string& tenantId);
  std::optional<Logo> logo(const Reach& reach);
  // The tax-authority key, sealed by the caller; nullopt removes it. Answers the change time.
  Result<std::string> setFeKey(const Reach& reach, const std::optional<std::string>& sealed);
  std::optional<ApiError> setFeMode(const Reach& reach, const std::string& mode);

  std::string createStore(const std::string& tenantId, const std::string& name, bool main);
  nlohmann::json stores(const Reach& reach);
  bool storeExists(const std::string& tenantId, const std::string& storeId);
  // The store exists and is not closed ("Fechar loja").
  bool storeOpen(const std::string& tenantId, const std::string& storeId);
  // The same for a store the reach holds (false for any other).
  bool storeOpen(const Reach& reach, const std::string& storeId);
  std::optional<std::string> mainStore(const std::string& tenantId);

  std::string createMember(const std::string& tenantId, const std::string& uid, const std::string& name,
                           const std::vector<std::string>& perms,
                           const std::optional<std::vector<std::string>>& storeIds);
  std::optional<Membership> membershipOf(const std::string& uid);
  // Station PIN and staff user name with password, as hashes.
  void setMemberSignIn(const std::string& memberId, const std::string& pinHash, const std::string& username,
                       const std::string& passwordHash);
  std::optional<Membership> member(const std::string& tenantId, const std::string& memberId);

  std::string createPosto(const std::string& tenantId, const std::string& storeId, const std::string& name);
  // A station of a store the reach holds, by whoever holds `team`: 404 "Loja não encontrada."
  // for a store that is not the company's or not reached.
  Result<std::string> createPosto(const Reach& reach, const std::string& storeId, const std::string& name);

 private:
  Db& db_;
  Clock& clock_;
};

}  // namespace zcloud
