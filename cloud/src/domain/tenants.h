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
  bool nifTaken(const std::string& nif);
  // The company the account owns or is linked to, read as the caller's transaction sees it: one
  // owner makes one company, so a creation asks this inside the transaction that would insert.
  std::optional<std::string> companyOf(const std::string& uid);
  std::optional<nlohmann::json> tenantJson(const std::string& tenantId);
  bool isOwner(const std::string& tenantId, const std::string& uid);
  // Replaces the company data (already checked).
  void setCompany(const std::string& tenantId, const CompanyInfo& company);

  // The logo's bytes and type, answered at /api/public/logos/<tenant>; the version counts uploads.
  int64_t setLogo(const std::string& tenantId, const std::string& contentType, const std::string& bytes);
  void setLogoUrl(const std::string& tenantId, const std::string& url);
  void removeLogo(const std::string& tenantId);
  std::optional<Logo> logo(const std::string& tenantId);

  // The tax-authority key, sealed by the caller; nullopt removes it. Answers the change time.
  std::string setFeKey(const std::string& tenantId, const std::optional<std::string>& sealed);
  void setFeMode(const std::string& tenantId, const std::string& mode);

  std::string createStore(const std::string& tenantId, const std::string& name, bool main);
  nlohmann::json stores(const Reach& reach);
  bool storeExists(const std::string& tenantId, const std::string& storeId);
  // The store exists and is not closed ("Fechar loja").
  bool storeOpen(const std::string& tenantId, const std::string& storeId);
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

 private:
  Db& db_;
  Clock& clock_;
};

}  // namespace zcloud
