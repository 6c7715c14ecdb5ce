/*
 * Turns request bodies into checked store and member settings, and applies those settings to the
 * stores, postos, members and users tables on behalf of a caller's Reach. A member body goes
 * through checkedMember into a MemberInput, accessOf expands that into an Access, and
 * refusalToActOn compares it with the caller's own before the row is written. Rows store the
 * expanded permission list, so reading one back through memberInput or overview derives the
 * overrides again from the role. Permission and reach checks come before the writes, and refusals
 * travel back as ApiError values. Changes that must cut someone off also call Accounts to end
 * sessions.
 */
#include "domain/team.h"

#include <algorithm>
#include <cctype>

#include "core/crypto.h"
#include "core/fields.h"
#include "core/text.h"
#include "domain/accounts.h"
#include "domain/tenants.h"

namespace zcloud {

using nlohmann::json;

// Member rows hold a copy of the role's permissions and discount taken when they were saved, so
// editing this table does not change them. If caixa gained "refund" here, an existing caixa row
// without it would read back with the override refund = false. The last value of each entry is the
// discount percentage that applies when the member has no limit of his own. The ids are stored in
// members.role, so renaming one orphans the rows that use it.
const std::vector<Role>& teamRoles() {
  static const std::vector<Role> roles{
      {"dono", "Dono", allPermissions(), 100},
      {"gerente",
       "Gerente",
       {"sell", "discount", "refund", "seeCost", "reports", "stock", "purchases", "credit", "cash", "catalog", "ruxi",
        "team", "activity"},
       20},
      {"caixa", "Caixa", {"sell", "discount", "cash"}, 5},
      {"armazem", "Armazém", {"seeCost", "stock", "purchases", "catalog"}, 0},
      {"contabilista", "Contabilista", {"seeCost", "reports", "accounting", "activity"}, 0},
  };
  return roles;
}

// The pointer leads into the static list of teamRoles and stays valid for the life of the program.
// An unknown id gives null, which callers must rule out before dereferencing; the match is exact,
// so "Caixa" finds nothing while "caixa" does.
const Role* findRole(const std::string& id) {
  for (const auto& r : teamRoles())
    if (r.id == id) return &r;
  return nullptr;
}

// The labels are a list of their own, apart from allPermissions and isPermission. A new permission
// has to be added here too, or checkedMember could accept a key that the page has no label for.
json permissionOptions() {
  static const std::vector<std::pair<std::string, std::string>> labels{
      {"sell", "Vender e emitir documentos"},
      {"discount", "Dar descontos"},
      {"refund", "Emitir notas de crédito"},
      {"seeCost", "Ver preços de custo"},
      {"reports", "Ver relatórios"},
      {"stock", "Gerir o stock"},
      {"purchases", "Registar compras"},
      {"credit", "Vender a crédito"},
      {"cash", "Abrir e fechar a caixa"},
      {"catalog", "Gerir produtos e clientes"},
      {"accounting", "Contabilidade e despesas"},
      {"ruxi", "Usar o assistente Ruxi"},
      {"team", "Gerir lojas e funcionários"},
      {"activity", "Ver o registo de actividade"},
      {"company", "Dados da empresa e AGT"},
  };
  json out = json::array();
  for (const auto& [id, label] : labels) out.push_back({{"id", id}, {"label", label}});
  return out;
}

// Starts from what the role grants and lets a boolean override win in either direction; an
// override that is not a boolean is passed over, and overrides that are not an object leave the
// role as it is. For caixa (sell, discount, cash), {"discount": false, "stock": true} leaves sell,
// cash and stock.
std::vector<std::string> effectivePerms(const Role& role, const json& overrides) {
  std::vector<std::string> out;
  for (const auto& key : allPermissions()) {
    bool on = std::find(role.perms.begin(), role.perms.end(), key) != role.perms.end();
    if (overrides.is_object()) {
      auto it = overrides.find(key);
      if (it != overrides.end() && it->is_boolean()) on = it->get<bool>();
    }
    if (on) out.push_back(key);
  }
  return out;
}

// The inverse of effectivePerms: applying the result to the same role gives back the same
// permissions, less any key that allPermissions does not know. For caixa with sell, cash and stock
// the result is {"discount": false, "stock": true}.
json overridesOf(const Role& role, const std::vector<std::string>& perms) {
  json out = json::object();
  for (const auto& key : allPermissions()) {
    const bool has = std::find(perms.begin(), perms.end(), key) != perms.end();
    const bool byRole = std::find(role.perms.begin(), role.perms.end(), key) != role.perms.end();
    if (has != byRole) out[key] = has;
  }
  return out;
}

static ApiError invalid(std::string text) { return ApiError::badRequest(std::move(text), "INVALID_VALUE"); }

// Digits only, a leading 244 or 00244 dropped; nullopt for an empty phone, an error for any other
// shape than 9 digits starting with 9.
static Result<std::optional<std::string>> checkedPhone(const std::optional<std::string>& raw, const char* refusal) {
  // Punctuation and spaces fall away before the length is judged, so "+244 900 000 000" becomes 12
  // digits, loses the 244 and passes as 900000000. A text without a single digit counts as no
  // phone.
  std::string digits;
  for (unsigned char c : raw.value_or(""))
    if (std::isdigit(c)) digits.push_back(static_cast<char>(c));
  // The prefix goes only when the total length shows that a full national number follows it. After
  // the first cut 9 digits remain, so the second test cannot cut again.
  if (digits.size() == 12 && digits.rfind("244", 0) == 0) digits.erase(0, 3);
  if (digits.size() == 14 && digits.rfind("00244", 0) == 0) digits.erase(0, 5);
  if (digits.empty()) return std::optional<std::string>();
  if (digits.size() != 9 || digits[0] != '9') return ApiError::badRequest(refusal, "INVALID_PHONE");
  return std::optional<std::string>(digits);
}

// Checks the fields in order and stops at the first refusal, so the company sees one message at a
// time. Nothing here touches the database, and whether the caller may write the store is left to
// createStore and updateStore.
Result<StoreInput> checkedStore(const json& body) {
  Fields f(body);
  StoreInput s;
  auto name = ZUV_TRY(f.text("name"));
  // The minimum is measured on the trimmed name, so blanks alone do not pass, while the maximum is
  // measured on the name as sent, because that is what gets stored.
  if (utf8Length(trimText(name)) < 2 || utf8Length(name) > kStoreNameMax || hasControlChars(name))
    return ApiError::badRequest("Indique o nome da loja.", "INVALID_NAME");
  s.name = name;
  auto address = ZUV_TRY(f.text("address"));
  if (utf8Length(address) > kStoreAddressMax || hasControlChars(address))
    return ApiError::badRequest("A morada da loja tem no máximo 200 caracteres.", "INVALID_ADDRESS");
  s.address = address;
  auto phone = ZUV_TRY(f.optText("phone"));
  auto digits = ZUV_TRY(checkedPhone(phone, "Telefone inválido (9XX XXX XXX)."));
  s.phone = digits;
  auto idle = ZUV_TRY(f.optInteger("idleMinutes"));
  s.idleMinutes = static_cast<int>(idle.value_or(kIdleMinutesDefault));
  // The range is tested on the value as it was read, not on the narrowed int, so a number too
  // large for an int cannot wrap into the range and slip through. Zero is allowed.
  if (idle.value_or(kIdleMinutesDefault) < 0 || idle.value_or(kIdleMinutesDefault) > kIdleMinutesMax)
    return invalid("O tempo sem uso vai de 0 a 480 minutos.");
  auto scale = ZUV_TRY(f.object("scale"));
  Fields sc(scale);
  auto mode = ZUV_TRY(sc.optText("mode"));
  s.scaleMode = mode.value_or("off");
  if (s.scaleMode != "off" && s.scaleMode != "weight" && s.scaleMode != "price")
    return invalid("Modo das etiquetas da balança desconhecido.");
  auto prefixes = ZUV_TRY(sc.optText("prefixes"));
  s.scalePrefixes = prefixes.value_or("2");
  // Only the length and the characters are checked, not the structure: "2, 28" passes, and so does
  // an empty text.
  if (s.scalePrefixes.size() > kScalePrefixesMax ||
      s.scalePrefixes.find_first_not_of("0123456789, ") != std::string::npos)
    return invalid("Os prefixos da balança levam só algarismos, vírgulas e espaços (até 40).");
  // Left unset when the body does not mention it: createStore then opens the store, and
  // updateStore keeps the state it finds.
  auto active = ZUV_TRY(f.optBoolean("active"));
  s.active = active;
  return s;
}

// The PIN is handled as text, so leading zeros count: "0042" is a valid four-digit PIN and "042"
// is too short.
std::optional<ApiError> pinProblem(const std::string& pin) {
  if (pin.size() >= 4 && pin.size() <= 6 && pin.find_first_not_of("0123456789") == std::string::npos)
    return std::nullopt;
  return ApiError::badRequest("O PIN tem 4 a 6 algarismos.", "INVALID_PIN");
}

// Every accepted character is a single ASCII byte, so the byte length is also the number of
// characters. The explicit ranges keep out capitals and accented letters whatever the locale, and
// the first character may not be a separator: "ana.2" passes, ".ana" does not.
bool isUsername(const std::string& name) {
  if (name.size() < 3 || name.size() > 30) return false;
  auto plain = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (!plain(name[0])) return false;
  return std::all_of(name.begin() + 1, name.end(),
                     [&](unsigned char c) { return plain(c) || c == '.' || c == '_' || c == '-'; });
}

// Yields a MemberInput whose role is known and whose store list is not empty, which accessOf and
// the writes rely on. It looks only at the shape: whether the stores exist and whether the caller
// may grant these settings is decided in Team. everyStore stays false here, so a member saved from
// a body ends up with an explicit list of stores.
Result<MemberInput> checkedMember(const json& body) {
  Fields f(body);
  MemberInput m;
  auto name = ZUV_TRY(f.text("name"));
  m.name = trimText(name);
  if (utf8Length(m.name) < 2 || utf8Length(m.name) > kMemberNameMax || hasControlChars(m.name))
    return ApiError::badRequest("Indique o nome.", "INVALID_NAME");
  auto username = ZUV_TRY(f.text("username"));
  m.username = username;
  if (!isUsername(m.username))
    return ApiError::badRequest("Utilizador: 3 a 30 letras sem acentos, números, ponto, hífen ou sublinhado.",
                                "INVALID_USERNAME");
  auto role = ZUV_TRY(f.text("role"));
  // This has to come before the permissions loop, which dereferences findRole for the same role
  // without asking again.
  if (!findRole(role)) return invalid("Papel desconhecido.");
  m.role = role;
  auto stores = ZUV_TRY(f.optTextList("storeIds"));
  m.storeIds = stores.value_or(std::vector<std::string>{});
  // Sorting brings equal ids together so that unique can drop them: b, a, b is stored as a, b.
  std::sort(m.storeIds.begin(), m.storeIds.end());
  m.storeIds.erase(std::unique(m.storeIds.begin(), m.storeIds.end()), m.storeIds.end());
  if (m.storeIds.empty()) return invalid("Escolha pelo menos uma loja.");
  auto perms = ZUV_TRY(f.object("perms"));
  for (const auto& [key, value] : perms.items()) {
    if (!isPermission(key) || !value.is_boolean()) return invalid("Permissão desconhecida: " + key + ".");
    const Role& r = *findRole(m.role);
    const bool byRole = std::find(r.perms.begin(), r.perms.end(), key) != r.perms.end();
    // Only differences from the role are kept.
    if (value.get<bool>() != byRole) m.overrides[key] = value.get<bool>();
  }
  auto discount = ZUV_TRY(f.optInteger("discountLimit"));
  // An absent limit and a limit of 0 differ: absent leaves the role's discount in force, 0 is the
  // member's own limit and forbids discounts even to a gerente, whose role gives 20.
  if (discount) {
    if (*discount < 0 || *discount > 100) return invalid("O desconto máximo vai de 0 a 100 %.");
    m.discountLimit = static_cast<double>(*discount);
  }
  auto phone = ZUV_TRY(f.optText("phone"));
  auto digits = ZUV_TRY(checkedPhone(phone, "9 dígitos a começar por 9."));
  m.phone = digits;
  auto active = ZUV_TRY(f.optBoolean("active"));
  m.active = active;
  return m;
}

// The role must be one that findRole knows, since the result is dereferenced; checkedMember
// refuses other roles and memberInput replaces them. The result serves both for the reach checks
// and, in writeMember, for the columns to store.
Access accessOf(const MemberInput& m, const std::optional<std::string>& memberId) {
  const Role& role = *findRole(m.role);
  Access a;
  // Not an owner even when the role is dono: that role gives a member its permissions and
  // discount, not ownership.
  a.owner = false;
  a.role = role.id;
  a.roleLabel = role.label;
  a.perms = effectivePerms(role, m.overrides);
  // A member of every store leaves storeIds as Access starts it, rather than with an empty list,
  // which would mean no store at all.
  if (!m.everyStore) a.storeIds = m.storeIds;
  a.discountLimit = m.discountLimit.value_or(role.discount);
  a.memberId = memberId;
  a.name = m.name;
  return a;
}

// Parsing is told not to throw, so malformed text in a column yields the fallback and one damaged
// row does not bring down the whole overview.
static json parsedOr(const std::string& text, json fallback) {
  json j = json::parse(text, nullptr, false);
  return j.is_discarded() ? fallback : j;
}

static json isoOrNull(Stmt& q, int col) { return q.isNull(col) ? json(nullptr) : json(q.text(col)); }

// Loads the stores first, because their ids are needed later for members who work in every store.
// Both queries also filter by the reach in SQL, so rows outside it are not fetched.
json Team::overview(const Reach& reach) {
  const std::string& tenantId = reach.tenantId();
  auto conn = db_.connection();
  json stores = Tenants(db_, clock_).stores(reach);
  std::vector<std::string> storeIds;
  for (const auto& st : stores) storeIds.push_back(st["id"].get<std::string>());
  json postos = json::array();
  {
    Stmt q(db_,
           "SELECT p.id, p.name, p.store_id, p.active, p.secret_digest IS NOT NULL, p.last_seen_at FROM postos p "
           "JOIN stores s ON s.id = p.store_id WHERE p.tenant_id = ?1 AND " +
               Reach::storeIn("p.store_id", "?2") + " ORDER BY s.main DESC, s.created_at, p.created_at, p.id");
    q.bindAll(tenantId, reach.storesBind());
    while (q.step()) {
      const bool active = q.integer(3) != 0;
      // A station counts as registered only while it is switched on and still has a secret.
      json p{{"id", q.text(0)},
             {"name", q.text(1)},
             {"storeId", q.text(2)},
             {"active", active},
             {"registered", active && q.integer(4) != 0}};
      if (!q.isNull(5)) p["lastSeenAt"] = q.text(5);
      postos.push_back(std::move(p));
    }
  }
  json members = json::array();
  {
    Stmt q(db_,
           "SELECT m.id, m.name, COALESCE(m.username,''), m.role, m.role_label, m.store_ids, '', m.perms, "
           "m.discount_override, m.phone, m.active, m.password_hash IS NOT NULL, m.last_login_at, f.locked_until_ms "
           "FROM members m LEFT JOIN sign_in_failures f ON f.key = 'pin:' || m.id "
           "WHERE m.tenant_id = ?1 AND " +
               Reach::memberIn("m.store_ids", "?2") + " ORDER BY m.created_at, m.id");
    q.bindAll(tenantId, reach.storesBind());
    // Read once, so all lockouts in the answer are judged against the same moment.
    const int64_t now = clock_.nowMs();
    while (q.step()) {
      json ids = json::array();
      // NULL in store_ids means every store, shown as the stores this caller reaches. A stored
      // list is cut to the caller's reach instead: a member of stores A and B appears with A alone
      // to someone who reaches only A.
      if (q.isNull(5))
        ids = storeIds;
      else
        for (const auto& id : parsedOr(q.text(5), json::array()))
          if (id.is_string() && reach.reachesStore(id.get<std::string>())) ids.push_back(id);
      // The row holds the permissions already expanded. They are reported as they stand in
      // effectivePerms, while perms carries just the differences from the role, or nothing when
      // the role is no longer known.
      json effective = parsedOr(q.text(7), json::array());
      std::vector<std::string> perms;
      for (const auto& p : effective)
        if (p.is_string()) perms.push_back(p.get<std::string>());
      const Role* role = findRole(q.text(3));
      json m{{"id", q.text(0)},
             {"name", q.text(1)},
             {"username", q.text(2)},
             {"role", q.text(3)},
             {"roleLabel", q.text(4)},
             {"storeIds", ids},
             {"perms", role ? overridesOf(*role, perms) : json::object()},
             {"effectivePerms", perms},
             {"discountLimit", q.isNull(8) ? json(nullptr) : json(static_cast<int64_t>(q.real(8)))},
             {"active", q.integer(10) != 0},
             {"hasPassword", q.integer(11) != 0},
             {"lastLoginAt", isoOrNull(q, 12)}};
      if (!q.isNull(9)) m["phone"] = q.text(9);
      // A failure row can outlast its lock, so the time is given only while it still lies ahead.
      if (!q.isNull(13) && q.integer(13) > now) m["lockedUntil"] = isoFromMs(q.integer(13));
      members.push_back(std::move(m));
    }
  }
  json roles = json::array();
  for (const auto& r : teamRoles())
    roles.push_back({{"id", r.id}, {"label", r.label}, {"perms", r.perms}, {"discount", r.discount}});
  return {
      {"stores", stores}, {"postos", postos}, {"members", members}, {"roles", roles}, {"perms", permissionOptions()}};
}

static std::string scaleJson(const StoreInput& s) {
  return json{{"mode", s.scaleMode}, {"prefixes", s.scalePrefixes}}.dump();
}

// Also the answer for a store that exists beyond the caller's reach, so the reply does not reveal
// that it is there.
static ApiError storeNotFound() { return ApiError::notFound("Loja não encontrada."); }
static ApiError memberNotFound() { return ApiError::notFound("Funcionário não encontrado."); }
static ApiError usernameTakenError() {
  return ApiError{409, "USERNAME_TAKEN", "Já existe um funcionário com este utilizador.", std::nullopt};
}

// Two conditions must hold: the team permission and a reach over every store. The new row is
// written with main = 0, so this path does not create a main store.
Result<std::string> Team::createStore(const Reach& reach, const StoreInput& s) {
  if (auto refused = reach.refusalWithout({"team"})) return *refused;
  if (!reach.everyStore())
    return ApiError::forbidden("Só quem trabalha em todas as lojas pode criar uma loja.", "STORE_FORBIDDEN");
  const std::string& tenantId = reach.tenantId();
  const std::string id = newId("st");
  const std::string now = clock_.nowIso();
  Stmt ins(db_,
           "INSERT INTO stores (id, tenant_id, name, address, phone, idle_minutes, scale, active, main, created_at, "
           "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?)");
  ins.bindAll(id, tenantId, s.name, s.address, s.phone, s.idleMinutes, scaleJson(s), s.active.value_or(true), now, now)
      .run();
  return id;
}

std::optional<ApiError> Team::updateStore(const Reach& reach, const std::string& storeId, const StoreInput& s) {
  if (auto refused = reach.refusalWithout({"team"})) return refused;
  if (!reach.reachesStore(storeId)) return storeNotFound();
  const std::string& tenantId = reach.tenantId();
  Transaction tx(db_);
  Stmt up(db_,
          "UPDATE stores SET name = ?, address = ?, phone = ?, idle_minutes = ?, scale = ?, "
          "active = CASE WHEN ? < 0 THEN active ELSE ? END, updated_at = ? WHERE id = ? AND tenant_id = ?");
  // Three states in one number: 1 opens, 0 closes, and -1 makes the CASE keep the stored value. It
  // is bound twice because the statement has two placeholders for it.
  const int64_t active = s.active ? (*s.active ? 1 : 0) : -1;
  up.bindAll(s.name, s.address, s.phone, s.idleMinutes, scaleJson(s), active, active, clock_.nowIso(), storeId,
             tenantId)
      .run();
  // SQLite counts a matched row as changed even when the values are the same, so zero means that
  // this tenant has no such store.
  if (sqlite3_changes(db_.raw()) == 0) return storeNotFound();
  // An unset optional does not equal false, so sessions end only when the body explicitly closes
  // the store, not when it leaves active out.
  if (s.active == false) accounts_.endStoreSessions(storeId);
  tx.commit();
  return std::nullopt;
}

// An unknown station and one in a store beyond the reach get the same answer. Switching on a
// station that is already on keeps its secret, but its sessions end all the same.
std::optional<ApiError> Team::setPostoActive(const Reach& reach, const std::string& postoId, bool active) {
  if (auto refused = reach.refusalWithout({"team"})) return refused;
  const ApiError notFound = ApiError::notFound("Posto não encontrado.");
  Transaction tx(db_);
  {
    Stmt q(db_, "SELECT store_id, active FROM postos WHERE id = ? AND tenant_id = ?");
    q.bindAll(postoId, reach.tenantId());
    if (!q.step() || !reach.reachesStore(q.text(0))) return notFound;
    // Switched off, its secret is gone: only a new registration brings it back.
    if (active && q.integer(1) == 0) return ApiError(ErrorCode("POSTO_SWITCHED_OFF"));
  }
  Stmt up(db_,
          "UPDATE postos SET active = ?, secret_digest = CASE WHEN ? THEN secret_digest ELSE NULL END, "
          "updated_at = ? WHERE id = ? AND tenant_id = ?");
  up.bindAll(active, active, clock_.nowIso(), postoId, reach.tenantId()).run();
  accounts_.endStationSessions(postoId);
  tx.commit();
  return std::nullopt;
}

// Asks only whether each store belongs to the tenant; whether the caller reaches it is left to
// refusalToActOn. An empty list, as a member of every store has, passes.
std::optional<ApiError> Team::unknownStore(const Reach& reach, const MemberInput& m) {
  for (const auto& id : m.storeIds) {
    Stmt q(db_, "SELECT 1 FROM stores WHERE tenant_id = ? AND id = ?");
    q.bindAll(reach.tenantId(), id);
    if (!q.step()) return storeNotFound();
  }
  return std::nullopt;
}

// The member has no id yet, hence nullopt for the access and an empty exception for the user name,
// which excludes no row.
std::optional<ApiError> Team::refusalToAdd(const Reach& reach, const MemberInput& m) {
  if (auto refused = reach.refusalWithout({"team"})) return refused;
  if (auto e = unknownStore(reach, m)) return e;
  if (auto e = refusalToActOn(reach.access(), accessOf(m, std::nullopt))) return e;
  if (usernameTaken(reach.tenantId(), m.username, "")) return usernameTakenError();
  return std::nullopt;
}

// Judges the member by the settings stored in his row. setPin, setPassword and removeMember call
// it before they write anything.
Result<std::string> Team::reachableMember(const Reach& reach, const std::string& memberId) {
  if (auto refused = reach.refusalWithout({"team"})) return *refused;
  auto target = memberInput(reach.tenantId(), memberId);
  if (!target) return memberNotFound();
  if (auto e = refusalToActOn(reach.access(), accessOf(*target, memberId))) return *e;
  return memberId;
}

// Letter case is ignored, so a stored "Ana" blocks "ana". Deactivated members keep their names
// taken too, as the query does not look at active. exceptMemberId lets a member be saved again
// under his own name.
bool Team::usernameTaken(const std::string& tenantId, const std::string& username, const std::string& exceptMemberId) {
  Stmt q(db_, "SELECT 1 FROM members WHERE tenant_id = ? AND username = ? COLLATE NOCASE AND id <> ?");
  q.bindAll(tenantId, username, exceptMemberId);
  return q.step();
}

// Binds the first ten columns: name, username, role, role_label, perms, store_ids,
// discount_limit, discount_override (as "has one" and the value), phone.
static void writeMember(Stmt& st, const MemberInput& m) {
  // perms, the label and discount_limit are stored as worked out from the role, next to the
  // member's own choice: with no limit of his own a gerente gets discount_limit 20 and a NULL
  // discount_override. Both statements that use this must keep these ten placeholders first and in
  // this order, since the callers number theirs from 11.
  const Access a = accessOf(m, std::nullopt);
  st.bindAll(m.name, m.username, m.role, a.roleLabel, json(a.perms).dump(),
             m.everyStore ? std::optional<std::string>() : std::optional<std::string>(json(m.storeIds).dump()),
             a.discountLimit, m.discountLimit.has_value(), m.discountLimit.value_or(0), m.phone);
}

// Takes hashes, not the PIN or password themselves. The users row is inserted first because the
// member row carries its uid, and its NULL email is what later lets updateMember carry a change of
// name over to it.
Result<std::string> Team::createMember(const Reach& reach, const MemberInput& m, const std::string& pinHash,
                                       const std::optional<std::string>& passwordHash) {
  if (auto refused = refusalToAdd(reach, m)) return *refused;
  const std::string& tenantId = reach.tenantId();
  const std::string id = newId("mb");
  const std::string uid = newId("u");
  const std::string now = clock_.nowIso();
  Stmt user(db_,
            "INSERT INTO users (uid, email, email_verified, name, tenant_id, created_at, updated_at) "
            "VALUES (?, NULL, 1, ?, ?, ?, ?)");
  user.bindAll(uid, m.name, tenantId, now, now).run();
  Stmt ins(
      db_,
      "INSERT INTO members (name, username, role, role_label, perms, store_ids, discount_limit, discount_override, "
      "phone, id, tenant_id, uid, active, pin_hash, password_hash, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, CASE WHEN ? THEN ? END, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  writeMember(ins, m);
  // Placeholders 11 to 18 continue where writeMember stops, in the column order of the INSERT; a
  // column added before them shifts all these numbers.
  ins.bind(11, id).bind(12, tenantId).bind(13, uid).bind(14, int64_t(m.active.value_or(true) ? 1 : 0));
  ins.bind(15, pinHash).bind(16, passwordHash ? DbValue(*passwordHash) : DbValue(nullptr)).bind(17, now).bind(18, now);
  ins.run();
  return id;
}

std::optional<ApiError> Team::updateMember(const Reach& reach, const std::string& memberId, const MemberInput& m) {
  if (auto refused = reach.refusalWithout({"team"})) return refused;
  const std::string& tenantId = reach.tenantId();
  auto before = memberInput(tenantId, memberId);
  if (!before) return memberNotFound();
  if (auto e = unknownStore(reach, m)) return e;
  // The caller must be entitled to act on the member both as he is and as he would become. Testing
  // only the new settings would let a caller take over someone beyond his reach by submitting
  // narrow ones; testing only the old would let him grant more than he may.
  if (auto e = refusalToActOn(reach.access(), accessOf(*before, memberId))) return e;
  if (auto e = refusalToActOn(reach.access(), accessOf(m, memberId))) return e;
  if (usernameTaken(tenantId, m.username, memberId)) return usernameTakenError();
  Transaction tx(db_);
  Stmt up(db_,
          "UPDATE members SET name = ?, username = ?, role = ?, role_label = ?, perms = ?, store_ids = ?, "
          "discount_limit = ?, discount_override = CASE WHEN ? THEN ? END, phone = ?, "
          "active = CASE WHEN ? < 0 THEN active ELSE ? END, "
          "updated_at = ? WHERE id = ? AND tenant_id = ?");
  writeMember(up, m);
  // As for stores, -1 keeps the current state when the body does not mention it.
  const int64_t active = m.active ? (*m.active ? 1 : 0) : -1;
  up.bind(11, active).bind(12, active).bind(13, clock_.nowIso()).bind(14, memberId).bind(15, tenantId);
  up.run();
  if (sqlite3_changes(db_.raw()) == 0) return memberNotFound();
  // Only an account without an e-mail, such as the ones createMember makes, takes its name from
  // the member; one with an e-mail keeps its own.
  Stmt name(db_, "UPDATE users SET name = ? WHERE uid = (SELECT uid FROM members WHERE id = ?) AND email IS NULL");
  name.bindAll(m.name, memberId).run();
  // Switched on again, he signs in anew: a session from before the deactivation stays ended.
  if (before->active == false && m.active == true) accounts_.endMemberSessions(memberId);
  tx.commit();
  return std::nullopt;
}

std::optional<ApiError> Team::setPin(const Reach& reach, const std::string& memberId, const std::string& pinHash) {
  ZUV_TRY(reachableMember(reach, memberId));
  Stmt up(db_, "UPDATE members SET pin_hash = ?, updated_at = ? WHERE id = ? AND tenant_id = ?");
  up.bindAll(pinHash, clock_.nowIso(), memberId, reach.tenantId()).run();
  return std::nullopt;
}

// Without a hash the column becomes NULL, which removes the password, and overview then reports
// hasPassword as false.
std::optional<ApiError> Team::setPassword(const Reach& reach, const std::string& memberId,
                                          const std::optional<std::string>& passwordHash) {
  ZUV_TRY(reachableMember(reach, memberId));
  Stmt up(db_, "UPDATE members SET password_hash = ?, updated_at = ? WHERE id = ? AND tenant_id = ?");
  up.bindAll(passwordHash, clock_.nowIso(), memberId, reach.tenantId()).run();
  return std::nullopt;
}

std::optional<ApiError> Team::removeMember(const Reach& reach, const std::string& memberId) {
  ZUV_TRY(reachableMember(reach, memberId));
  const std::string& tenantId = reach.tenantId();
  Transaction tx(db_);
  // The uid has to be read before the delete, as the member row is the link to the account. A row
  // without one gives an empty uid, for which no sessions are ended.
  Stmt q(db_, "SELECT COALESCE(uid,'') FROM members WHERE id = ? AND tenant_id = ?");
  q.bindAll(memberId, tenantId);
  if (!q.step()) return memberNotFound();
  const std::string uid = q.text(0);
  Stmt del(db_, "DELETE FROM members WHERE id = ? AND tenant_id = ?");
  del.bindAll(memberId, tenantId).run();
  // The account stays for what refers to it, but can no longer be used.
  Stmt off(db_, "UPDATE users SET disabled = 1, updated_at = ? WHERE uid = ?");
  off.bindAll(clock_.nowIso(), uid).run();
  if (!uid.empty()) accounts_.endAllSessions(uid);
  tx.commit();
  return std::nullopt;
}

// Rebuilds from a row the same shape that checkedMember makes from a body, so accessOf can treat
// both alike.
std::optional<MemberInput> Team::memberInput(const std::string& tenantId, const std::string& memberId) {
  Stmt q(db_,
         "SELECT name, COALESCE(username,''), role, store_ids, perms, discount_override, phone, active, discount_limit "
         "FROM members WHERE id = ? AND tenant_id = ?");
  q.bindAll(memberId, tenantId);
  if (!q.step()) return std::nullopt;
  MemberInput m;
  m.name = q.text(0);
  m.username = q.text(1);
  // A role that teamRoles no longer lists is read as caixa, which keeps the findRole calls below
  // and in accessOf from returning null. The stored permissions survive, because the overrides are
  // worked out against caixa.
  m.role = findRole(q.text(2)) ? q.text(2) : "caixa";
  m.everyStore = q.isNull(3);
  if (!m.everyStore)
    for (const auto& s : parsedOr(q.text(3), json::array()))
      if (s.is_string()) m.storeIds.push_back(s.get<std::string>());
  std::vector<std::string> perms;
  for (const auto& p : parsedOr(q.text(4), json::array()))
    if (p.is_string()) perms.push_back(p.get<std::string>());
  m.overrides = overridesOf(*findRole(m.role), perms);
  // The member's own limit comes first, even when it equals the role's. Without one, a gerente row
  // with discount_limit 20 follows the role, while one with 15 is read as having its own limit of
  // 15.
  if (!q.isNull(5)) m.discountLimit = q.real(5);
  // Rows made before the role's discount applied: their own limit is the one they hold.
  else if (q.real(8) != findRole(m.role)->discount)
    m.discountLimit = q.real(8);
  if (!q.isNull(6)) m.phone = q.text(6);
  m.active = q.integer(7) != 0;
  return m;
}

}  // namespace zcloud
