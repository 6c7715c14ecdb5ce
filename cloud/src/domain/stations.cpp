#include "domain/stations.h"

#include <algorithm>
#include <cctype>

#include "core/text.h"

#include "core/crypto.h"

namespace zcloud {

using nlohmann::json;

static std::optional<std::vector<std::string>> storeList(Stmt& q, int col) {
  if (q.isNull(col)) return std::nullopt;
  std::vector<std::string> out;
  json ids = json::parse(q.text(col), nullptr, false);
  if (ids.is_array())
    for (const auto& s : ids)
      if (s.is_string()) out.push_back(s.get<std::string>());
  return out;
}

bool StaffCredential::worksIn(const std::string& storeId) const {
  return !storeIds || std::find(storeIds->begin(), storeIds->end(), storeId) != storeIds->end();
}

std::optional<Posto> Stations::posto(const std::string& tenantId, const std::string& postoId) {
  Stmt q(db_,
         "SELECT p.store_id, p.name, p.active, COALESCE(p.secret_digest,''), COALESCE(s.active, 0) FROM postos p "
         "LEFT JOIN stores s ON s.id = p.store_id WHERE p.id = ? AND p.tenant_id = ?");
  q.bindAll(postoId, tenantId);
  if (!q.step()) return std::nullopt;
  return Posto{postoId, tenantId, q.text(0), q.text(1), q.integer(2) != 0, q.text(3), q.integer(4) != 0};
}

std::string Stations::renewSecret(const std::string& postoId) {
  const std::string secret = "zps_" + randomHex(32);
  Stmt up(db_, "UPDATE postos SET secret_digest = ?, active = 1, updated_at = ? WHERE id = ?");
  up.bindAll(tokenDigest(secret), clock_.nowIso(), postoId).run();
  return secret;
}

void Stations::noteSignIn(const std::string& uid, const std::string& postoId) {
  const std::string now = clock_.nowIso();
  Transaction tx(db_);
  Stmt m(db_, "UPDATE members SET last_login_at = ? WHERE uid = ?");
  m.bindAll(now, uid).run();
  if (!postoId.empty()) {
    Stmt p(db_, "UPDATE postos SET last_seen_at = ? WHERE id = ?");
    p.bindAll(now, postoId).run();
  }
  tx.commit();
}

json Stations::storeCard(const std::string& storeId) {
  Stmt q(db_, "SELECT name, idle_minutes FROM stores WHERE id = ?");
  q.bindAll(storeId);
  if (!q.step()) return {{"name", ""}, {"idleMinutes", 0}};
  return {{"name", q.text(0)}, {"idleMinutes", q.integer(1)}};
}

json Stations::roster(const std::string& tenantId, const std::string& storeId) {
  json staff = json::array();
  Stmt m(db_,
         "SELECT id, name, role_label, store_ids FROM members WHERE tenant_id = ? AND active = 1 "
         "AND pin_hash IS NOT NULL ORDER BY name, id");
  m.bindAll(tenantId);
  while (m.step()) {
    StaffCredential c{m.text(0), "", "", storeList(m, 3)};
    if (c.worksIn(storeId)) staff.push_back({{"id", m.text(0)}, {"name", m.text(1)}, {"roleLabel", m.text(2)}});
  }
  return staff;
}

bool Stations::memberExists(const std::string& tenantId, const std::string& memberId) {
  Stmt q(db_, "SELECT 1 FROM members WHERE id = ? AND tenant_id = ?");
  q.bindAll(memberId, tenantId);
  return q.step();
}

void Stations::setPin(const std::string& memberId, const std::string& pinHash) {
  Stmt up(db_, "UPDATE members SET pin_hash = ?, updated_at = ? WHERE id = ?");
  up.bindAll(pinHash, clock_.nowIso(), memberId).run();
}

std::optional<StaffCredential> Stations::pinOf(const std::string& tenantId, const std::string& memberId) {
  Stmt q(db_,
         "SELECT COALESCE(uid,''), COALESCE(pin_hash,''), store_ids FROM members "
         "WHERE id = ? AND tenant_id = ? AND active = 1");
  q.bindAll(memberId, tenantId);
  if (!q.step() || q.text(1).empty()) return std::nullopt;
  return StaffCredential{memberId, q.text(0), q.text(1), storeList(q, 2)};
}

std::optional<StaffCredential> Stations::staffPassword(const std::string& nif, const std::string& username) {
  Stmt q(db_,
         "SELECT m.id, COALESCE(m.uid,''), COALESCE(m.password_hash,''), m.store_ids FROM members m "
         "JOIN tenants t ON t.id = m.tenant_id "
         "WHERE t.nif = ? AND m.username = ? COLLATE NOCASE AND m.active = 1 AND t.active = 1");
  q.bindAll(trimText(nif), trimText(username));
  if (!q.step()) return std::nullopt;
  return StaffCredential{q.text(0), q.text(1), q.text(2), storeList(q, 3)};
}

std::string pinAttemptKey(const std::string& memberId) { return "pin:" + memberId; }
std::string passwordAttemptKey(const std::string& memberId) { return "password:" + memberId; }
std::string unknownStaffKey(const std::string& nif, const std::string& username) {
  std::string name = trimText(username);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return "staff-name:" + trimText(nif) + ":" + name;
}

}  // namespace zcloud
