/*
 * Keeps companies, their logos, stores, members and stations in SQL tables and reads them back as
 * JSON or structs. The changes that take a Reach ask it for refusal first and then write to its
 * tenantId(), while the overloads on bare ids leave that question to their caller. Opening a
 * company runs from openCompany through createTenant to createStore, so the tenant, its main store
 * and the owner's link are written before the outer commit. Company details, permissions, store
 * lists and scale settings are JSON text in columns, parsed without exceptions, so unreadable text
 * becomes an empty value instead of an error.
 */
#include "domain/tenants.h"

#include "core/crypto.h"
#include "core/text.h"
#include "domain/company_details.h"

namespace zcloud {

using nlohmann::json;

// A missing key and a value that is not a string both give an empty string, so {"phone": 923}
// reads as no phone.
static std::string textOf(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Anything but an object, including the discarded value left by a failed parse, gives a company
// with empty fields. The values are matched to the struct's members by position, so their order
// here must follow the declaration.
CompanyInfo CompanyInfo::fromJson(const json& j) {
  if (!j.is_object()) return {};
  return {textOf(j, "name"),  textOf(j, "address"), textOf(j, "phone"),
          textOf(j, "email"), textOf(j, "iban"),    textOf(j, "bankName")};
}

json CompanyInfo::toJson() const {
  return {{"name", name},   {"address", address}, {"phone", phone},
          {"email", email}, {"iban", iban},       {"bankName", bankName}};
}

Result<std::string> Tenants::createTenant(const std::string& ownerUid, const std::string& nif,
                                          const std::string& taxpayerType, const CompanyInfo& company,
                                          const std::string& mainStoreName) {
  Transaction tx(db_);
  const std::string id = newId("tn");
  const std::string now = clock_.nowIso();
  // The unique key column decides, so two creations at once cannot both register the id.
  Stmt ins(db_,
           "INSERT INTO tenants (id, nif, nif_key, taxpayer_type, company, owner_uid, created_at, updated_at) "
           "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(nif_key) DO NOTHING");
  // The nif is stored as given, and its normalNif form goes into nif_key. Two spellings that
  // normalise to the same key therefore count as one company.
  ins.bindAll(id, nif, normalNif(nif), taxpayerType, company.toJson().dump(), ownerUid, now, now).run();
  // An insert skipped by DO NOTHING is not an error; it just changes 0 rows. The count must be
  // read before createStore, whose own insert would replace it.
  if (sqlite3_changes(db_.raw()) == 0)
    return ApiError{409, "NIF_TAKEN", "Já existe uma empresa registada com este NIF.", std::nullopt};
  // Written before the commit, so the company and its main store are saved together.
  createStore(id, mainStoreName, true);
  tx.commit();
  return id;
}

Result<Tenants::Opened> Tenants::openCompany(const std::string& ownerUid, const std::string& nif,
                                             const std::string& taxpayerType, const CompanyInfo& company) {
  Transaction tx(db_);
  {
    // This has to come before companyOf, which also looks in members: the other way round, a
    // member's account would be answered with its employer's company instead of being refused.
    Stmt q(db_, "SELECT 1 FROM members WHERE uid = ?");
    q.bindAll(ownerUid);
    if (q.step()) return ApiError::forbidden("Esta conta já pertence a uma empresa.");
  }
  // A repeated call gets the stored id with created = false; the nif, type and details it brought
  // are dropped.
  if (auto made = companyOf(ownerUid)) return Opened{*made, false};
  auto id = ZUV_TRY(createTenant(ownerUid, nif, taxpayerType, company));
  // companyOf already finds the owner through tenants.owner_uid; this fills the link on the users
  // row, in the same transaction as the company.
  Stmt up(db_, "UPDATE users SET tenant_id = ?, updated_at = ? WHERE uid = ?");
  up.bindAll(id, clock_.nowIso(), ownerUid).run();
  tx.commit();
  return Opened{id, true};
}

// The missing company is tested first, so an account without one is told NO_TENANT and not that it
// lacks a permission. An empty result lets the caller go on.
static std::optional<ApiError> companyRefusal(const Reach& reach) {
  if (reach.tenantId().empty()) return ApiError::forbidden("Crie primeiro a empresa.", "NO_TENANT");
  return reach.refusalWithout({"company"});
}

Result<std::string> Tenants::setLogo(const Reach& reach, const std::string& origin, const std::string& contentType,
                                     const std::string& bytes) {
  if (auto refused = companyRefusal(reach)) return *refused;
  const std::string& tenantId = reach.tenantId();
  Transaction tx(db_);
  // The first upload stores version 1. On a conflict, the bare `version` is the stored row's and
  // `excluded` is the new one, so a second upload over the first gives 2 and an address ending in
  // ?v=2.
  Stmt ins(db_,
           "INSERT INTO logos (tenant_id, content_type, data, version) VALUES (?, ?, ?, 1) "
           "ON CONFLICT(tenant_id) DO UPDATE SET content_type = excluded.content_type, "
           "data = excluded.data, version = version + 1");
  // bindAll fills places 1 and 2; the image goes in separately as a blob at place 3.
  ins.bindAll(tenantId, contentType).bindBlob(3, bytes).run();
  // Read back inside the same transaction, so the number in the address is the one this upload
  // produced.
  Stmt v(db_, "SELECT version FROM logos WHERE tenant_id = ?");
  v.bindAll(tenantId);
  v.step();
  const int64_t version = v.integer(0);
  const std::string url = origin + "/api/public/logos/" + tenantId + "?v=" + std::to_string(version);
  // has_logo and logo_url repeat on the tenant what the logos table holds, and tenantJson reads
  // just these copies. Both tables must change in one transaction, here and in removeLogo.
  Stmt up(db_, "UPDATE tenants SET has_logo = 1, logo_url = ?, updated_at = ? WHERE id = ?");
  up.bindAll(url, clock_.nowIso(), tenantId).run();
  tx.commit();
  return url;
}

// Removing a logo that is not there succeeds too: the DELETE matches no row, and the tenant's flag
// and address are cleared again.
std::optional<ApiError> Tenants::removeLogo(const Reach& reach) {
  if (auto refused = companyRefusal(reach)) return refused;
  const std::string& tenantId = reach.tenantId();
  Transaction tx(db_);
  Stmt del(db_, "DELETE FROM logos WHERE tenant_id = ?");
  del.bindAll(tenantId).run();
  Stmt up(db_, "UPDATE tenants SET has_logo = 0, logo_url = NULL, updated_at = ? WHERE id = ?");
  up.bindAll(clock_.nowIso(), tenantId).run();
  tx.commit();
  return std::nullopt;
}

std::optional<Logo> Tenants::logo(const Reach& reach) { return logo(reach.tenantId()); }

// Answers nullopt when the company has no row in logos; the tenant's has_logo flag is not
// consulted.
std::optional<Logo> Tenants::logo(const std::string& tenantId) {
  Stmt q(db_, "SELECT content_type, data FROM logos WHERE tenant_id = ?");
  q.bindAll(tenantId);
  if (!q.step()) return std::nullopt;
  return Logo{q.text(0), q.blob(1)};
}

// The key and its fe_configured flag are written by one statement, so the flag tells whether a key
// is stored without the key being read. A removal also moves fe_updated_at, and the returned time
// is the same string that was saved.
Result<std::string> Tenants::setFeKey(const Reach& reach, const std::optional<std::string>& sealed) {
  if (auto refused = companyRefusal(reach)) return *refused;
  const std::string& tenantId = reach.tenantId();
  const std::string now = clock_.nowIso();
  Stmt up(db_,
          "UPDATE tenants SET fe_key_sealed = ?, fe_configured = ?, fe_updated_at = ?, updated_at = ? WHERE id = ?");
  // A missing key is bound as SQL NULL, so the old sealed value is overwritten and not kept beside
  // a cleared flag.
  if (sealed)
    up.bindBlob(1, *sealed);
  else
    up.bind(1, nullptr);
  up.bind(2, int64_t(sealed ? 1 : 0)).bind(3, now).bind(4, now).bind(5, tenantId).run();
  return now;
}

std::optional<ApiError> Tenants::setFeMode(const Reach& reach, const std::string& mode) {
  if (auto refused = companyRefusal(reach)) return refused;
  Stmt up(db_, "UPDATE tenants SET fe_mode = ?, updated_at = ? WHERE id = ?");
  up.bindAll(mode, clock_.nowIso(), reach.tenantId()).run();
  return std::nullopt;
}

// Must normalise exactly as createTenant does, or the two would disagree. A false answer reserves
// nothing: the insert there still decides.
bool Tenants::nifTaken(const std::string& nif) {
  Stmt q(db_, "SELECT 1 FROM tenants WHERE nif_key = ?");
  q.bindAll(normalNif(nif));
  return q.step();
}

// Searches owned companies, the link on the users row and memberships; one match is enough. Users
// rows with a null or empty tenant_id are filtered out, as they would otherwise come back as a
// company id.
std::optional<std::string> Tenants::companyOf(const std::string& uid) {
  auto conn = db_.connection();
  Stmt q(db_,
         "SELECT id FROM tenants WHERE owner_uid = ? "
         "UNION ALL SELECT tenant_id FROM users WHERE uid = ? AND COALESCE(tenant_id, '') != '' "
         "UNION ALL SELECT tenant_id FROM members WHERE uid = ? LIMIT 1");
  q.bindAll(uid, uid, uid);
  if (!q.step()) return std::nullopt;
  return q.text(0);
}

std::optional<json> Tenants::tenantJson(const std::string& tenantId) {
  auto conn = db_.connection();
  Stmt q(db_,
         "SELECT id, nif, taxpayer_type, company, has_logo, logo_url, fe_configured, fe_updated_at, fe_mode, "
         "active FROM tenants WHERE id = ?");
  q.bindAll(tenantId);
  if (!q.step()) return std::nullopt;
  // Passing the stored text through CompanyInfo means the answer has the same six keys whatever
  // was saved: unknown keys are dropped, and missing ones or unreadable text give empty strings.
  json company = json::parse(q.text(3), nullptr, false);
  // A null logo address or key time is sent as JSON null, so the keys stay present. The sealed key
  // is not selected, and the answer tells just whether one is configured.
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

std::optional<json> Tenants::tenantJson(const Reach& reach) {
  if (reach.tenantId().empty()) return std::nullopt;
  return tenantJson(reach.tenantId());
}

// The whole company value is replaced, so a field left empty in `company` erases the stored one.
// An UPDATE that matches no row does not fail, which is why the tenant is read again and its
// absence answered as not found.
Result<json> Tenants::setCompany(const Reach& reach, const CompanyInfo& company) {
  if (auto refused = companyRefusal(reach)) return *refused;
  Stmt up(db_, "UPDATE tenants SET company = ?, updated_at = ? WHERE id = ?");
  up.bindAll(company.toJson().dump(), clock_.nowIso(), reach.tenantId()).run();
  auto t = tenantJson(reach.tenantId());
  if (!t) return ApiError::notFound("Empresa não encontrada.");
  return *t;
}

bool Tenants::isOwner(const std::string& tenantId, const std::string& uid) {
  auto conn = db_.connection();
  Stmt q(db_, "SELECT 1 FROM tenants WHERE id = ? AND owner_uid = ?");
  q.bindAll(tenantId, uid);
  return q.step();
}

// New stores start with 15 idle minutes. The main flag of the company's other stores is left as it
// is.
std::string Tenants::createStore(const std::string& tenantId, const std::string& name, bool main) {
  auto conn = db_.connection();
  const std::string id = newId("st");
  const std::string now = clock_.nowIso();
  Stmt ins(db_,
           "INSERT INTO stores (id, tenant_id, name, main, idle_minutes, created_at, updated_at) "
           "VALUES (?, ?, ?, ?, 15, ?, ?)");
  ins.bindAll(id, tenantId, name, main, now, now).run();
  return id;
}

json Tenants::stores(const Reach& reach) {
  auto conn = db_.connection();
  // The places are numbered so that the condition built by Reach::storeIn can name its own, ?2,
  // which storesBind() fills.
  Stmt q(db_,
         "SELECT id, name, active, main, warehouse_id, scale, address, phone, idle_minutes FROM stores "
         "WHERE tenant_id = ?1 AND " +
             Reach::storeIn("id", "?2") + " ORDER BY main DESC, created_at, id");
  q.bindAll(reach.tenantId(), reach.storesBind());
  json out = json::array();
  while (q.step()) {
    json s{{"id", q.text(0)},           {"name", q.text(1)},    {"active", q.integer(2) != 0},
           {"main", q.integer(3) != 0}, {"address", q.text(6)}, {"idleMinutes", q.integer(8)}};
    // warehouseId and phone are left out when null, unlike address, whose key is present for each
    // store.
    if (!q.isNull(4)) s["warehouseId"] = q.text(4);
    if (!q.isNull(7)) s["phone"] = q.text(7);
    // Null, unreadable or non-object settings become an empty object, because value() throws on
    // anything else. A store without settings is answered as {"mode": "off", "prefixes": "2"}.
    json scale = q.isNull(5) ? json::object() : json::parse(q.text(5), nullptr, false);
    if (!scale.is_object()) scale = json::object();
    s["scale"] = {{"mode", scale.value("mode", "off")}, {"prefixes", scale.value("prefixes", "2")}};
    out.push_back(std::move(s));
  }
  return out;
}

// Both ids must match, so another company's store answers false. A closed store still counts as
// existing.
bool Tenants::storeExists(const std::string& tenantId, const std::string& storeId) {
  auto conn = db_.connection();
  Stmt q(db_, "SELECT 1 FROM stores WHERE tenant_id = ? AND id = ?");
  q.bindAll(tenantId, storeId);
  return q.step();
}

bool Tenants::storeOpen(const std::string& tenantId, const std::string& storeId) {
  auto conn = db_.connection();
  Stmt q(db_, "SELECT 1 FROM stores WHERE tenant_id = ? AND id = ? AND active = 1");
  q.bindAll(tenantId, storeId);
  return q.step();
}

// The reach is asked first, so a store outside it costs no query.
bool Tenants::storeOpen(const Reach& reach, const std::string& storeId) {
  return reach.reachesStore(storeId) && storeOpen(reach.tenantId(), storeId);
}

// A store flagged main comes first, then the oldest, with the id breaking ties. A company with no
// flagged store therefore still gets its oldest one, and nullopt means it has none.
std::optional<std::string> Tenants::mainStore(const std::string& tenantId) {
  auto conn = db_.connection();
  Stmt q(db_, "SELECT id FROM stores WHERE tenant_id = ? ORDER BY main DESC, created_at, id LIMIT 1");
  q.bindAll(tenantId);
  if (!q.step()) return std::nullopt;
  return q.text(0);
}

// No list of stores is saved as NULL and an empty list as "[]"; readMembership keeps the two
// apart. Sign-in data is not set here but by setMemberSignIn.
std::string Tenants::createMember(const std::string& tenantId, const std::string& uid, const std::string& name,
                                  const std::vector<std::string>& perms,
                                  const std::optional<std::vector<std::string>>& storeIds) {
  auto conn = db_.connection();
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

// readMembership reads these columns by position, 0 to 8, so a change of order here must be made
// there too. The trailing space lets a WHERE be appended.
static constexpr const char* kMemberCols =
    "SELECT id, tenant_id, active, name, role, role_label, perms, store_ids, discount_limit FROM members ";

// The statement must stand on a row, that is, after a step() that returned true.
static Membership readMembership(Stmt& q) {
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
  // Names that isPermission does not know are dropped on reading, and unreadable text leaves the
  // member with no permissions.
  if (perms.is_array())
    for (const auto& p : perms)
      if (p.is_string() && isPermission(p.get<std::string>())) a.perms.push_back(p.get<std::string>());
  // NULL leaves storeIds untouched. Any other text sets a list, even if it cannot be parsed, so
  // damaged text ends as an empty list and is not taken for NULL; ["st_a", 7] gives just st_a.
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

// The three values are replaced together. An id that matches no member changes nothing, and the
// caller is not told.
void Tenants::setMemberSignIn(const std::string& memberId, const std::string& pinHash, const std::string& username,
                              const std::string& passwordHash) {
  Stmt up(db_, "UPDATE members SET pin_hash = ?, username = ?, password_hash = ?, updated_at = ? WHERE id = ?");
  up.bindAll(pinHash, username, passwordHash, clock_.nowIso(), memberId).run();
}

// Inactive members are returned as well, so the caller has to look at `active`.
std::optional<Membership> Tenants::membershipOf(const std::string& uid) {
  Stmt q(db_, std::string(kMemberCols) + "WHERE uid = ?");
  q.bindAll(uid);
  if (!q.step()) return std::nullopt;
  return readMembership(q);
}

// The tenant is part of the condition, so the id of another company's member finds nothing.
std::optional<Membership> Tenants::member(const std::string& tenantId, const std::string& memberId) {
  Stmt q(db_, std::string(kMemberCols) + "WHERE id = ? AND tenant_id = ?");
  q.bindAll(memberId, tenantId);
  if (!q.step()) return std::nullopt;
  return readMembership(q);
}

// Inserts without checking the store or the name; the overload with a Reach does both before
// calling it.
std::string Tenants::createPosto(const std::string& tenantId, const std::string& storeId, const std::string& name) {
  auto conn = db_.connection();
  const std::string id = newId("po");
  const std::string now = clock_.nowIso();
  Stmt ins(db_, "INSERT INTO postos (id, tenant_id, store_id, name, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)");
  ins.bindAll(id, tenantId, storeId, name, now, now).run();
  return id;
}

Result<std::string> Tenants::createPosto(const Reach& reach, const std::string& storeId, const std::string& name) {
  if (auto refused = reach.refusalWithout({"team"})) return *refused;
  if (!storeExists(reach.tenantId(), storeId) || !reach.reachesStore(storeId))
    return ApiError::notFound("Loja não encontrada.");
  // Opened before the names are read, so the check and the insert belong to one transaction.
  Transaction tx(db_);
  // A station is told apart by its name (sign-ins, tills, the activity log): one name, one
  // station of the company, switched off ones included (they come back by registering again).
  {
    // Both sides are trimmed and folded here and not in SQL, so the loop goes through the
    // company's station names. The block ends the query before the insert and the commit.
    const std::string wanted = foldForSearch(trimText(name));
    Stmt q(db_, "SELECT name FROM postos WHERE tenant_id = ?");
    q.bindAll(reach.tenantId());
    while (q.step())
      if (foldForSearch(trimText(q.text(0))) == wanted)
        return ApiError(ErrorCode("POSTO_NAME_TAKEN"),
                        "Já existe um posto com o nome «" + q.text(0) + "»: dê outro nome a este.");
  }
  auto id = createPosto(reach.tenantId(), storeId, name);
  tx.commit();
  return id;
}

}  // namespace zcloud
