#include "domain/activity.h"

#include <algorithm>
#include <map>

#include "core/fields.h"
#include "domain/money.h"
#include "domain/document_rules.h"
#include "domain/period.h"

namespace zcloud {

using nlohmann::json;

namespace {

// A member of a query object (all texts), "" when absent.
std::string queryText(const json& query, const char* key) {
  auto it = query.find(key);
  return it != query.end() && it->is_string() ? it->get<std::string>() : std::string();
}

struct Person {
  std::string uid, name, role;
  bool active = true;
};

// The owner and the members who work in one of the stores reached.
std::vector<Person> people(Db& db, const Reach& reach) {
  const std::string& tenantId = reach.tenantId();
  auto lk = db.lock();
  std::vector<Person> out;
  Stmt owner(db,
             "SELECT u.uid, COALESCE(NULLIF(u.name, ''), u.email) FROM tenants t JOIN users u ON u.uid = t.owner_uid "
             "WHERE t.id = ?");
  owner.bindAll(tenantId);
  if (owner.step()) out.push_back({owner.text(0), owner.text(1), "dono", true});
  Stmt m(db,
         "SELECT m.uid, COALESCE(NULLIF(m.name, ''), u.name, ''), m.role, m.active FROM members m LEFT JOIN users u ON "
         "u.uid = m.uid WHERE m.tenant_id = ?1 AND m.uid IS NOT NULL AND " +
             Reach::memberIn("m.store_ids", "?2") + " ORDER BY m.name");
  m.bindAll(tenantId, reach.storesBind());
  while (m.step()) {
    if (!out.empty() && out.front().uid == m.text(0)) continue;
    out.push_back({m.text(0), m.text(1), m.text(2), m.integer(3) != 0});
  }
  return out;
}

struct Entry {
  json item;
  std::string at, id;
};

bool newer(const Entry& a, const Entry& b) { return a.at != b.at ? a.at > b.at : a.id > b.id; }

}  // namespace

json Activity::meta(const Reach& reach) {
  const std::string& tenantId = reach.tenantId();
  json ps = json::array();
  for (const auto& p : people(db_, reach)) ps.push_back({{"uid", p.uid}, {"name", p.name}, {"active", p.active}});
  auto lk = db_.lock();
  json stores = json::array(), postos = json::array();
  Stmt s(db_, "SELECT id, name FROM stores WHERE tenant_id = ?1 AND " + Reach::storeIn("id", "?2") +
                  " ORDER BY main DESC, name");
  s.bindAll(tenantId, reach.storesBind());
  while (s.step()) stores.push_back({{"id", s.text(0)}, {"name", s.text(1)}});
  Stmt p(db_,
         "SELECT id, name FROM postos WHERE tenant_id = ?1 AND " + Reach::storeIn("store_id", "?2") + " ORDER BY name");
  p.bindAll(tenantId, reach.storesBind());
  while (p.step()) postos.push_back({{"id", p.text(0)}, {"name", p.text(1)}});
  return json{{"people", ps}, {"stores", stores}, {"postos", postos}};
}

Result<json> Activity::list(const Reach& reach, const json& query) {
  const std::string& tenantId = reach.tenantId();
  const std::string from = queryText(query, "from"), to = queryText(query, "to");
  if ((!from.empty() && !isCalendarDate(from)) || (!to.empty() && !isCalendarDate(to)))
    return ApiError::badRequest("Datas inválidas: use AAAA-MM-DD.", "INVALID_VALUE");
  const std::string kind = queryText(query, "kind"), actorUid = queryText(query, "actorUid");
  const std::string storeId = queryText(query, "storeId"), after = queryText(query, "after");
  int64_t limit = kActivityPageDefault;
  if (auto l = queryText(query, "limit"); !l.empty()) {
    try {
      limit = std::clamp<int64_t>(std::stoll(l), 1, kActivityPageMax);
    } catch (...) {
      return ApiError::badRequest("limit tem de ser um número.", "INVALID_VALUE");
    }
  }
  // The cursor is the last entry's time and id: the next page is what is strictly older.
  std::string afterAt = "9999", afterId;
  if (!after.empty()) {
    const auto bar = after.find('|');
    if (bar == std::string::npos) return ApiError::badRequest("Cursor inválido.", "INVALID_VALUE");
    afterAt = after.substr(0, bar);
    afterId = after.substr(bar + 1);
  }
  const std::string lo = from.empty() ? "" : luandaDayStartIso(from);
  const std::string hi = to.empty() ? "9999" : luandaDayStartIso(addDays(to, 1));
  const std::string top = std::min(hi, afterAt + "\x7f");

  const auto ps = people(db_, Reach::wholeCompany(tenantId));
  std::map<std::string, const Person*> byName, byUid;
  for (const auto& p : ps) {
    byName.emplace(p.name, &p);
    byUid.emplace(p.uid, &p);
  }
  std::string actorName;
  if (!actorUid.empty()) {
    auto it = byUid.find(actorUid);
    if (it == byUid.end()) return json{{"items", json::array()}, {"next", nullptr}};
    actorName = it->second->name;
  }
  auto actor = [&](const std::string& uid, const std::string& name) {
    const Person* p = nullptr;
    if (auto it = byUid.find(uid); !uid.empty() && it != byUid.end()) p = it->second;
    if (!p)
      if (auto it = byName.find(name); it != byName.end()) p = it->second;
    return json{{"uid", p ? json(p->uid) : json(nullptr)}, {"name", name}, {"role", p ? json(p->role) : json(nullptr)}};
  };
  auto wanted = [&](const std::string& k) { return kind.empty() || kind == k; };
  const std::string cap = std::to_string(limit + 1);
  std::vector<Entry> out;
  auto lk = db_.lock();

  if (wanted("sale")) {
    std::string sql =
        "SELECT data, issued_at, number, COALESCE(store_id, '') FROM documents WHERE tenant_id = ? AND issued_at >= ? "
        "AND issued_at < ? AND " +
        Reach::storeIn("store_id", "?4");
    if (!storeId.empty()) sql += " AND store_id = ?";
    if (!actorName.empty()) sql += " AND json_extract(data, '$.issuedByName') = ?";
    Stmt d(db_, sql + " ORDER BY issued_at DESC LIMIT " + cap);
    d.bindAll(tenantId, lo, top, reach.storesBind());
    int i = 5;
    if (!storeId.empty()) d.bind(i++, storeId);
    if (!actorName.empty()) d.bind(i++, actorName);
    while (d.step()) {
      const json doc = json::parse(d.text(0), nullptr, false);
      const std::string type = textField(doc, "invoiceType"), number = d.text(2);
      double amount = amountField(doc, "total");
      if (type == "NC") amount = -amount;
      std::string summary = (type == "NC" ? "Nota de crédito " : "Emitiu ") + number;
      if (const std::string c = textField(doc, "customerName"); !c.empty()) summary += " · " + c;
      json e{{"id", "doc:" + number},
             {"at", d.text(1)},
             {"actor", actor("", textField(doc, "issuedByName"))},
             {"kind", "sale"},
             {"action", type == "NC" ? "document.credit" : "document.issue"},
             {"summary", summary},
             {"amount", amount},
             {"storeId", d.text(3)}};
      if (const std::string off = textField(doc, "soldOfflineAt"); !off.empty()) e["occurredAt"] = off;
      if (const std::string posto = textField(doc, "postoId"); !posto.empty()) e["postoId"] = posto;
      out.push_back({std::move(e), d.text(1), "doc:" + number});
    }
  }
  if (wanted("cash")) {
    const std::string store = storeId.empty() ? "" : " AND s.store_id = ?";
    struct Source {
      const char* sql;
    } sources[] = {
        {"SELECT 'cash-open:' || s.id, s.opened_at, s.uid, COALESCE(s.name, ''), s.store_id, s.posto_id, 'cash.open', "
         "'Abriu a caixa', s.opening_float_cents / 100.0, s.opened_at_client FROM cash_sessions s WHERE s.tenant_id = "
         "? "
         "AND s.opened_at >= ? AND s.opened_at < ?"},
        {"SELECT 'cash-close:' || s.id, s.closed_at, '', CASE WHEN s.auto_closed = 1 THEN 'Fecho automático' ELSE "
         "COALESCE(s.closed_by_name, '') END, s.store_id, s.posto_id, 'cash.close', CASE WHEN s.auto_closed = 1 THEN "
         "'Caixa fechada automaticamente à meia-noite' ELSE 'Fechou a caixa' END, NULL, s.closed_at_client FROM "
         "cash_sessions s WHERE s.tenant_id = ? AND s.closed_at IS NOT NULL AND s.closed_at >= ? AND s.closed_at < ?"},
        {"SELECT 'cash-recount:' || s.id, s.recounted_at, '', COALESCE(s.recounted_by_name, ''), s.store_id, "
         "s.posto_id, 'cash.recount', 'Corrigiu a contagem de uma caixa fechada automaticamente', NULL, NULL FROM "
         "cash_sessions s WHERE s.tenant_id = ? AND s.recounted_at IS NOT NULL AND s.recounted_at >= ? AND "
         "s.recounted_at < ?"},
        {"SELECT 'cash-move:' || m.id, m.at, '', m.by_name, s.store_id, s.posto_id, 'cash.' || m.type, CASE WHEN "
         "m.type = 'sangria' THEN 'Sangria: ' ELSE 'Entrada: ' END || m.reason, CASE WHEN m.type = 'sangria' THEN "
         "-m.amount_cents ELSE m.amount_cents END / 100.0, NULL FROM cash_movements m JOIN cash_sessions s ON "
         "s.tenant_id = m.tenant_id AND s.id = m.session_id WHERE m.tenant_id = ? AND m.at >= ? AND m.at < ? AND "
         "m.type IN ('entrada', 'sangria')"},
    };
    for (const auto& src : sources) {
      std::string sql = src.sql + store + " AND " + Reach::storeIn("s.store_id", "?5");
      Stmt s(db_, sql + " ORDER BY 2 DESC LIMIT " + cap);
      s.bindAll(tenantId, lo, top);
      if (!storeId.empty()) s.bind(4, storeId);
      if (auto stores = reach.storesBind()) s.bind(5, *stores);
      while (s.step()) {
        json who = actor(s.text(2), s.text(3));
        if (!actorUid.empty() && who["uid"] != actorUid) continue;
        json e{{"id", s.text(0)},
               {"at", s.text(1)},
               {"actor", who},
               {"kind", "cash"},
               {"action", s.text(6)},
               {"summary", s.text(7)},
               {"amount", s.isNull(8) ? json(nullptr) : json(s.real(8))},
               {"storeId", s.text(4)}};
        if (!s.isNull(5)) e["postoId"] = s.text(5);
        if (!s.isNull(9) && s.text(9) != s.text(1)) e["occurredAt"] = s.text(9);
        out.push_back({std::move(e), s.text(1), s.text(0)});
      }
    }
  }
  if (wanted("expense") && storeId.empty() && reach.everyStore()) {
    std::string sql =
        "SELECT id, created_at, created_by, supplier_name, total_cents FROM expenses WHERE tenant_id = ? AND "
        "created_at >= ? AND created_at < ?";
    if (!actorName.empty()) sql += " AND created_by = ?";
    Stmt x(db_, sql + " ORDER BY created_at DESC LIMIT " + cap);
    x.bindAll(tenantId, lo, top);
    if (!actorName.empty()) x.bind(4, actorName);
    while (x.step())
      out.push_back({json{{"id", "expense:" + x.text(0)},
                          {"at", x.text(1)},
                          {"actor", actor("", x.text(2))},
                          {"kind", "expense"},
                          {"action", "expense.create"},
                          {"summary", "Registou uma despesa: " + x.text(3)},
                          {"amount", fromCents(x.integer(4))}},
                     x.text(1), "expense:" + x.text(0)});
  }
  std::sort(out.begin(), out.end(), newer);
  json items = json::array();
  json next = nullptr;
  for (auto& e : out) {
    if (!after.empty() && !(e.at < afterAt || (e.at == afterAt && e.id < afterId))) continue;
    if (static_cast<int64_t>(items.size()) == limit) {
      const json& last = items.back();
      next = last["at"].get<std::string>() + "|" + last["id"].get<std::string>();
      break;
    }
    items.push_back(std::move(e.item));
  }
  return json{{"items", items}, {"next", next}};
}

}  // namespace zcloud
