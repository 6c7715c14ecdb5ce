#include "domain/tenants.h"

#include "core/crypto.h"

namespace zcloud {

using nlohmann::json;

static std::string textOf(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

CompanyInfo CompanyInfo::fromJson(const json& j) {
  if (!j.is_object()) return {};
  return {textOf(j, "name"),  textOf(j, "address"), textOf(j, "phone"),
          textOf(j, "email"), textOf(j, "iban"),    textOf(j, "bankName")};
}

json CompanyInfo::toJson() const {
  return {{"name", name},   {"address", address}, {"phone", phone},
          {"email", email}, {"iban", iban},       {"bankName", bankName}};
}

std::string Tenants::createTenant(const std::string& ownerUid, const std::string& nif, const std::string& taxpayerType,
                                  const CompanyInfo& company, const std::string& mainStoreName) {
  Transaction tx(db_);
  const std::string id = newId("tn");
  const std::string now = clock_.nowIso();
  Stmt ins(db_,
           "INSERT INTO tenants (id, nif, taxpayer_type, company, owner_uid, created_at, updated_at) "
           "VALUES (?, ?, ?, ?, ?, ?, ?)");
  ins.bindAll(id, nif, taxpayerType, company.toJson().dump(), ownerUid, now, now).run();
  createStore(id, mainStoreName, true);
  tx.commit();
  return id;
}

std::optional<json> Tenants::tenantJson(const std::string& tenantId) {
  auto lk = db_.lock();
  Stmt q(db_,
         "SELECT id, nif, taxpayer_type, company, has_logo, logo_url, fe_configured, fe_updated_at, fe_mode, "
         "active FROM tenants WHERE id = ?");
  q.bindAll(tenantId);
  if (!q.step()) return std::nullopt;
  json company = json::parse(q.text(3), nullptr, false);
  json t{{"id", q.text(0)},
         {"nif", q.text(1)},
         {"taxpayerType", q.text(2)},
         {"company", CompanyInfo::fromJson(company).toJson()},
         {"hasLogo", q.integer(4) != 0},
         {"logoUrl", q.isNull(5) ? json(nullptr) : json(q.text(5))},
         {"fe", {{"configured", q.integer(6) != 0}, {"updatedAt", q.isNull(7) ? json(nullptr) : json(q.text(7))}}},
         {"feMode", q.text(8)},
         {"active", q.integer(9) != 0}};
  return t;
}

bool Tenants::isOwner(const std::string& tenantId, const std::string& uid) {
  auto lk = db_.lock();
  Stmt q(db_, "SELECT 1 FROM tenants WHERE id = ? AND owner_uid = ?");
  q.bindAll(tenantId, uid);
  return q.step();
}

std::string Tenants::createStore(const std::string& tenantId, const std::string& name, bool main) {
  auto lk = db_.lock();
  const std::string id = newId("st");
  const std::string now = clock_.nowIso();
  Stmt ins(db_, "INSERT INTO stores (id, tenant_id, name, main, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)");
  ins.bindAll(id, tenantId, name, main, now, now).run();
  return id;
}

json Tenants::stores(const std::string& tenantId) {
  auto lk = db_.lock();
  Stmt q(db_,
         "SELECT id, name, active, main, warehouse_id, scale FROM stores WHERE tenant_id = ? "
         "ORDER BY main DESC, created_at, id");
  q.bindAll(tenantId);
  json out = json::array();
  while (q.step()) {
    json s{{"id", q.text(0)}, {"name", q.text(1)}, {"active", q.integer(2) != 0}, {"main", q.integer(3) != 0}};
    if (!q.isNull(4)) s["warehouseId"] = q.text(4);
    if (!q.isNull(5)) {
      json scale = json::parse(q.text(5), nullptr, false);
      if (scale.is_object()) s["scale"] = scale;
    }
    out.push_back(std::move(s));
  }
  return out;
}

bool Tenants::storeExists(const std::string& tenantId, const std::string& storeId) {
  auto lk = db_.lock();
  Stmt q(db_, "SELECT 1 FROM stores WHERE tenant_id = ? AND id = ?");
  q.bindAll(tenantId, storeId);
  return q.step();
}

std::optional<std::string> Tenants::mainStore(const std::string& tenantId) {
  auto lk = db_.lock();
  Stmt q(db_, "SELECT id FROM stores WHERE tenant_id = ? ORDER BY main DESC, created_at, id LIMIT 1");
  q.bindAll(tenantId);
  if (!q.step()) return std::nullopt;
  return q.text(0);
}

std::string Tenants::createMember(const std::string& tenantId, const std::string& uid, const std::string& name,
                                  const std::vector<std::string>& perms,
                                  const std::optional<std::vector<std::string>>& storeIds) {
  auto lk = db_.lock();
  const std::string id = newId("mb");
  const std::string now = clock_.nowIso();
  Stmt ins(db_,
           "INSERT INTO members (id, tenant_id, uid, name, role, role_label, perms, store_ids, created_at, "
           "updated_at) VALUES (?, ?, ?, ?, 'caixa', 'Caixa', ?, ?, ?, ?)");
  ins.bindAll(id, tenantId, uid, name, json(perms).dump(),
              storeIds ? std::optional<std::string>(json(*storeIds).dump()) : std::nullopt, now, now)
      .run();
  return id;
}

std::optional<Membership> Tenants::membershipOf(const std::string& uid) {
  auto lk = db_.lock();
  Stmt q(db_,
         "SELECT id, tenant_id, active, name, role, role_label, perms, store_ids, discount_limit "
         "FROM members WHERE uid = ?");
  q.bindAll(uid);
  if (!q.step()) return std::nullopt;
  Membership m;
  m.memberId = q.text(0);
  m.tenantId = q.text(1);
  m.active = q.integer(2) != 0;
  Access& a = m.access;
  a.owner = false;
  a.name = q.text(3);
  a.role = q.text(4);
  a.roleLabel = q.text(5);
  a.perms.clear();
  json perms = json::parse(q.text(6), nullptr, false);
  if (perms.is_array())
    for (const auto& p : perms)
      if (p.is_string() && isPermission(p.get<std::string>())) a.perms.push_back(p.get<std::string>());
  if (!q.isNull(7)) {
    json ids = json::parse(q.text(7), nullptr, false);
    std::vector<std::string> list;
    if (ids.is_array())
      for (const auto& s : ids)
        if (s.is_string()) list.push_back(s.get<std::string>());
    a.storeIds = list;
  }
  a.discountLimit = q.real(8);
  a.memberId = m.memberId;
  return m;
}

std::string Tenants::createPosto(const std::string& tenantId, const std::string& storeId, const std::string& name) {
  auto lk = db_.lock();
  const std::string id = newId("po");
  const std::string now = clock_.nowIso();
  Stmt ins(db_, "INSERT INTO postos (id, tenant_id, store_id, name, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)");
  ins.bindAll(id, tenantId, storeId, name, now, now).run();
  return id;
}

}  // namespace zcloud
