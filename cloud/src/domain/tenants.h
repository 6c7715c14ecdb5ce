// Companies, their stores, staff memberships and stations.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/db.h"
#include "domain/access.h"

namespace zcloud {

struct CompanyInfo {
  std::string name, address, phone, email, iban, bankName;
  static CompanyInfo fromJson(const nlohmann::json& j);
  nlohmann::json toJson() const;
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

  // The company with its main store; the owner's profile is linked by the caller.
  std::string createTenant(const std::string& ownerUid, const std::string& nif, const std::string& taxpayerType,
                           const CompanyInfo& company, const std::string& mainStoreName = "Loja principal");
  std::optional<nlohmann::json> tenantJson(const std::string& tenantId);
  bool isOwner(const std::string& tenantId, const std::string& uid);

  std::string createStore(const std::string& tenantId, const std::string& name, bool main);
  nlohmann::json stores(const std::string& tenantId);
  bool storeExists(const std::string& tenantId, const std::string& storeId);
  std::optional<std::string> mainStore(const std::string& tenantId);

  std::string createMember(const std::string& tenantId, const std::string& uid, const std::string& name,
                           const std::vector<std::string>& perms,
                           const std::optional<std::vector<std::string>>& storeIds);
  std::optional<Membership> membershipOf(const std::string& uid);

  std::string createPosto(const std::string& tenantId, const std::string& storeId, const std::string& name);

 private:
  Db& db_;
  Clock& clock_;
};

}  // namespace zcloud
