/*
 * Resolves stations and staff credentials from the database, with each station lookup going
 * through find, which ties the station to its tenant. Staff calls pass a Reach and are limited to
 * the stores it reaches; a station proves itself with its secret through registered, and the
 * resulting Posto then selects the store card, roster and PIN data. registration replaces the
 * stored digest that registered compares against. Store limits on members are read by storeList
 * and tested by worksIn.
 */
#include "domain/stations.h"

#include <algorithm>
#include <cctype>
#include <sodium.h>

#include "core/text.h"

#include "core/crypto.h"

namespace zcloud {

using nlohmann::json;

// NULL means no store limit, while text that is not a JSON array gives an empty list, which
// matches no store. Parsing with exceptions off keeps malformed text from throwing, and non-string
// entries are skipped.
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

// The LEFT JOIN keeps a station whose store row is absent, and COALESCE then reports that store as
// inactive.
std::optional<Posto> Stations::find(const std::string& tenantId, const std::string& postoId) {
  Stmt q(db_,
         "SELECT p.store_id, p.name, p.active, COALESCE(p.secret_digest,''), COALESCE(s.active, 0) FROM postos p "
         "LEFT JOIN stores s ON s.id = p.store_id WHERE p.id = ? AND p.tenant_id = ?");
  q.bindAll(postoId, tenantId);
  if (!q.step()) return std::nullopt;
  return Posto{postoId, tenantId, q.text(0), q.text(1), q.integer(2) != 0, q.text(3), q.integer(4) != 0};
}

std::optional<Posto> Stations::posto(const Reach& reach, const std::string& postoId) {
  auto p = find(reach.tenantId(), postoId);
  if (!p || !reach.reachesStore(p->storeId)) return std::nullopt;
  return p;
}

// Looks up first and checks reach second, so the two refusals stay distinct; posto folds both into
// an absent result.
Result<Posto> Stations::reachedPosto(const Reach& reach, const std::string& postoId) {
  auto p = find(reach.tenantId(), postoId);
  if (!p) return ApiError::notFound("Posto não encontrado.");
  if (!reach.reachesStore(p->storeId)) return ApiError::forbidden("Não tem acesso a esta loja.", "STORE_FORBIDDEN");
  return *p;
}

Result<Posto> Stations::registered(const std::string& tenantId, const std::string& postoId, const std::string& secret) {
  const ApiError refused{
      403, "POSTO_NOT_REGISTERED",
      "Este computador já não está registado como posto. Peça ao responsável para o registar de novo.", std::nullopt};
  auto p = find(tenantId, postoId);
  // An empty stored digest must be refused here, before any comparison. All causes share one
  // refusal, so the answer does not tell which check failed.
  if (!p || secret.empty() || p->secretDigest.empty() || !p->active || !p->storeActive) return refused;
  const std::string digest = tokenDigest(secret);
  // sodium_memcmp reads the same number of bytes from both buffers, so the lengths must match
  // first. It compares in constant time.
  if (digest.size() != p->secretDigest.size() ||
      sodium_memcmp(digest.data(), p->secretDigest.data(), digest.size()) != 0)
    return refused;
  return *p;
}

Result<json> Stations::registration(const Reach& reach, const std::string& postoId) {
  if (auto refused = reach.refusalWithout({"team"})) return *refused;
  Transaction tx(db_);
  auto p = posto(reach, postoId);
  if (!p) return ApiError::notFound("Posto não encontrado.");
  // The plain secret leaves only in this answer; the table receives its digest, and overwriting
  // that ends the previous secret.
  const std::string secret = "zps_" + randomHex(32);
  Stmt up(db_, "UPDATE postos SET secret_digest = ?, active = 1, updated_at = ? WHERE id = ?");
  up.bindAll(tokenDigest(secret), clock_.nowIso(), p->id).run();
  tx.commit();
  return json{{"tenantId", p->tenantId},
              {"secret", secret},
              {"posto", {{"id", p->id}, {"storeId", p->storeId}, {"name", p->name}}}};
}

void Stations::noteSignIn(const std::string& uid, const std::string& postoId) {
  const std::string now = clock_.nowIso();
  Transaction tx(db_);
  Stmt m(db_, "UPDATE members SET last_login_at = ? WHERE uid = ?");
  m.bindAll(now, uid).run();
  // An empty postoId means a sign-in away from a station, so only the member row is updated.
  if (!postoId.empty()) {
    Stmt p(db_, "UPDATE postos SET last_seen_at = ? WHERE id = ?");
    p.bindAll(now, postoId).run();
  }
  tx.commit();
}

json Stations::storeCard(const Posto& station) {
  Stmt q(db_, "SELECT name, idle_minutes FROM stores WHERE id = ? AND tenant_id = ?");
  q.bindAll(station.storeId, station.tenantId);
  if (!q.step()) return {{"name", ""}, {"idleMinutes", 0}};
  return {{"name", q.text(0)}, {"idleMinutes", q.integer(1)}};
}

json Stations::roster(const Posto& station) {
  json staff = json::array();
  Stmt m(db_,
         "SELECT id, name, role_label, store_ids FROM members WHERE tenant_id = ? AND active = 1 "
         "AND pin_hash IS NOT NULL ORDER BY name, id");
  m.bindAll(station.tenantId);
  while (m.step()) {
    // worksIn needs only the store list, so uid and hash stay empty.
    StaffCredential c{m.text(0), "", "", storeList(m, 3)};
    if (c.worksIn(station.storeId)) staff.push_back({{"id", m.text(0)}, {"name", m.text(1)}, {"roleLabel", m.text(2)}});
  }
  return staff;
}

// A missing or empty PIN hash gives nullopt. The station's store is not tested here; the returned
// storeIds lets worksIn decide.
std::optional<StaffCredential> Stations::pinOf(const Posto& station, const std::string& memberId) {
  Stmt q(db_,
         "SELECT COALESCE(uid,''), COALESCE(pin_hash,''), store_ids FROM members "
         "WHERE id = ? AND tenant_id = ? AND active = 1");
  q.bindAll(memberId, station.tenantId);
  if (!q.step() || q.text(1).empty()) return std::nullopt;
  return StaffCredential{memberId, q.text(0), q.text(1), storeList(q, 2)};
}

// Unlike pinOf, a member without a password hash is still returned, with hash empty.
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
// Trims and lowercases as staffPassword's matching does, so spellings share one key: " 123 " and
// "Ana " give "staff-name:123:ana".
std::string unknownStaffKey(const std::string& nif, const std::string& username) {
  std::string name = trimText(username);
  // The unsigned char parameter matters because std::tolower is undefined for negative values,
  // which bytes of accented letters can be.
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return "staff-name:" + trimText(nif) + ":" + name;
}

}  // namespace zcloud
