/*
 * Keeps and reads the activity_log table. recordActivity adds a single row inside a caller's
 * transaction, while activityFromRecords derives rows in bulk from documents, cash sessions, their
 * movements and expenses, straight in SQL. Activity::list checks the query texts, builds one
 * statement whose conditions and bind list grow side by side, and returns a page with the cursor
 * of the next. Activity::meta supplies the people, stores and stations to filter by. Both readers
 * share people(), but meta passes the caller's reach and list the whole company.
 */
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
  // A value that is not a string counts as absent too, so a limit sent as a JSON number gives the
  // default page size.
  auto it = query.find(key);
  return it != query.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// role is "dono" for the owner and the members.role text for the others. Inactive members are
// kept, so that their past entries still find a name and a role.
struct Person {
  std::string uid, name, role;
  bool active = true;
};

// The owner and the members who work in one of the stores reached.
std::vector<Person> people(Db& db, const Reach& reach) {
  const std::string& tenantId = reach.tenantId();
  auto conn = db.connection();
  std::vector<Person> out;
  // An owner without a name is shown by e-mail address; a member without one falls back on the
  // account's name, then on an empty text.
  Stmt owner(db,
             "SELECT u.uid, COALESCE(NULLIF(u.name, ''), u.email) FROM tenants t JOIN users u ON u.uid = t.owner_uid "
             "WHERE t.id = ?");
  owner.bindAll(tenantId);
  if (owner.step()) out.push_back({owner.text(0), owner.text(1), "dono", true});
  // Members whose uid is NULL are left out: entries and filters refer to people by uid.
  Stmt m(db,
         "SELECT m.uid, COALESCE(NULLIF(m.name, ''), u.name, ''), m.role, m.active FROM members m LEFT JOIN users u ON "
         "u.uid = m.uid WHERE m.tenant_id = ?1 AND m.uid IS NOT NULL AND " +
             Reach::memberIn("m.store_ids", "?2") + " ORDER BY m.name");
  m.bindAll(tenantId, reach.storesBind());
  while (m.step()) {
    // The owner may also have a members row. When the owner was found it is the first element, so
    // this keeps the role "dono" and avoids listing the same uid twice.
    if (!out.empty() && out.front().uid == m.text(0)) continue;
    out.push_back({m.text(0), m.text(1), m.text(2), m.integer(3) != 0});
  }
  return out;
}

}  // namespace

json Activity::meta(const Reach& reach) {
  const std::string& tenantId = reach.tenantId();
  json ps = json::array();
  for (const auto& p : people(db_, reach)) ps.push_back({{"uid", p.uid}, {"name", p.name}, {"active", p.active}});
  auto conn = db_.connection();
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

// Empty texts become NULL for actor_uid, store_id and posto_id. list depends on that: its fallback
// to the actor's name applies where actor_uid IS NULL, which an empty string would not satisfy.
void recordActivity(Db& db, const std::string& tenantId, const ActivityNote& n, const std::string& nowIso) {
  auto opt = [](const std::string& v) { return v.empty() ? DbValue(nullptr) : DbValue(v); };
  Stmt ins(db,
           "INSERT INTO activity_log (tenant_id, at, occurred_at, actor_uid, actor_name, store_id, posto_id, kind, "
           "action, summary, amount_cents) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  // at falls back on nowIso. occurred_at is stored just when it differs from the given at, so a
  // row where it is NULL was done and recorded at the same time.
  ins.bind(1, tenantId)
      .bind(2, n.at.empty() ? nowIso : n.at)
      .bind(3, n.occurredAt.empty() || n.occurredAt == n.at ? DbValue(nullptr) : DbValue(n.occurredAt))
      .bind(4, opt(n.actorUid))
      .bind(5, n.actorName)
      .bind(6, opt(n.storeId))
      .bind(7, opt(n.postoId))
      .bind(8, n.kind)
      .bind(9, n.action)
      .bind(10, n.summary);
  // An amount that centsOf refuses, such as infinity or 10^15, is stored as NULL and the entry is
  // still written. 12.345 is stored as 1235.
  const auto cents = n.amount ? centsOf(*n.amount) : std::nullopt;
  ins.bind(11, cents ? DbValue(*cents) : DbValue(nullptr));
  ins.run();
}

// Selects straight into the log without looking at the rows it already holds; choosing companies
// whose records are not logged yet is left to the caller.
void activityFromRecords(Db& db, const std::string& tenantId) {
  // SELECT * is matched to the insert list by position, so each UNION branch must give its eleven
  // values in that same order; the column names, including the at used for sorting, come from the
  // first branch. One cash session can yield three rows: opened, closed and recounted. Signs
  // follow the money: a credit note (NC) with total 12.5 becomes -1250, and a sangria of 3000
  // cents becomes -3000. The NULLIF calls on the client times leave occurred_at NULL when both
  // clocks agree, as recordActivity does.
  Stmt ins(db, R"SQL(
INSERT INTO activity_log (tenant_id, at, occurred_at, actor_uid, actor_name, store_id, posto_id, kind, action, summary,
                          amount_cents)
SELECT * FROM (
  SELECT tenant_id, issued_at AS at, NULLIF(json_extract(data, '$.soldOfflineAt'), ''), NULL,
         COALESCE(json_extract(data, '$.issuedByName'), ''), NULLIF(store_id, ''),
         NULLIF(json_extract(data, '$.postoId'), ''), 'sale',
         CASE WHEN type = 'NC' THEN 'document.credit' ELSE 'document.issue' END,
         CASE WHEN type = 'NC' THEN 'Nota de crédito ' ELSE 'Emitiu ' END || number ||
           CASE WHEN COALESCE(customer_name, '') <> '' THEN ' · ' || customer_name ELSE '' END,
         (CASE WHEN type = 'NC' THEN -1 ELSE 1 END) *
           CAST(round(COALESCE(json_extract(data, '$.total'), 0) * 100) AS INTEGER)
  FROM documents WHERE ?1 = '' OR tenant_id = ?1
  UNION ALL
  SELECT tenant_id, opened_at, NULLIF(opened_at_client, opened_at), uid, COALESCE(name, ''), store_id, posto_id,
         'cash', 'cash.open', 'Abriu a caixa', opening_float_cents
  FROM cash_sessions WHERE ?1 = '' OR tenant_id = ?1
  UNION ALL
  SELECT tenant_id, closed_at, NULLIF(closed_at_client, closed_at), NULL,
         CASE WHEN auto_closed = 1 THEN 'Fecho automático' ELSE COALESCE(closed_by_name, '') END, store_id, posto_id,
         'cash', 'cash.close',
         CASE WHEN auto_closed = 1 THEN 'Caixa fechada automaticamente à meia-noite' ELSE 'Fechou a caixa' END, NULL
  FROM cash_sessions WHERE closed_at IS NOT NULL AND (?1 = '' OR tenant_id = ?1)
  UNION ALL
  SELECT tenant_id, recounted_at, NULL, NULL, COALESCE(recounted_by_name, ''), store_id, posto_id, 'cash',
         'cash.recount', 'Corrigiu a contagem de uma caixa fechada automaticamente', NULL
  FROM cash_sessions WHERE recounted_at IS NOT NULL AND (?1 = '' OR tenant_id = ?1)
  UNION ALL
  SELECT m.tenant_id, m.at, NULL, NULL, m.by_name, s.store_id, s.posto_id, 'cash', 'cash.' || m.type,
         CASE WHEN m.type = 'sangria' THEN 'Sangria: ' ELSE 'Entrada: ' END || m.reason,
         CASE WHEN m.type = 'sangria' THEN -m.amount_cents ELSE m.amount_cents END
  FROM cash_movements m JOIN cash_sessions s ON s.tenant_id = m.tenant_id AND s.id = m.session_id
  WHERE ?1 = '' OR m.tenant_id = ?1
  UNION ALL
  SELECT tenant_id, created_at, NULL, NULL, created_by, NULL, NULL, 'expense', 'expense.create',
         'Registou uma despesa: ' || supplier_name, total_cents
  FROM expenses WHERE ?1 = '' OR tenant_id = ?1
) ORDER BY at;
)SQL");
  // ?1 is one parameter however often it appears, so a single bind serves all the branches; the
  // empty text turns their company condition off.
  ins.bindAll(tenantId);
  ins.run();
}

// Input is checked before the database is read. The reach is part of the base condition, so the
// filters added later can narrow the result but not widen it.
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
      // Out-of-range sizes are clamped, not refused: "0" gives 1 and "500" gives 200. Text without
      // a leading number, or too large for 64 bits, makes stoll throw and is answered as an error.
      limit = std::clamp<int64_t>(std::stoll(l), 1, kActivityPageMax);
    } catch (...) {
      return ApiError::badRequest("limit tem de ser um número.", "INVALID_VALUE");
    }
  }
  // The cursor is the last entry's time and id: the next page is what is strictly older.
  std::optional<std::pair<std::string, int64_t>> cursor;
  if (!after.empty()) {
    // Splits at the last bar, so the id is what follows it. stoll stops at the first foreign
    // character, hence the check on used: for "42x" it reads 2 of 3 characters and the cursor is
    // refused. A missing bar is thrown as well, to end in the same answer.
    const auto bar = after.rfind('|');
    int64_t id = 0;
    try {
      size_t used = 0;
      if (bar != std::string::npos) id = std::stoll(after.substr(bar + 1), &used);
      if (bar == std::string::npos || used != after.size() - bar - 1) throw std::invalid_argument("cursor");
    } catch (...) {
      return ApiError::badRequest("Cursor inválido.", "INVALID_VALUE");
    }
    cursor.emplace(after.substr(0, bar), id);
  }

  // Taken for the whole company so that an actor outside the caller's stores still gets a role;
  // which entries are visible is decided by the SQL. The maps point into ps, which must outlive
  // them and stay unchanged. emplace keeps the first of two equal names, so the owner wins over a
  // member of the same name.
  const auto ps = people(db_, Reach::wholeCompany(tenantId));
  std::map<std::string, const Person*> byName, byUid;
  for (const auto& p : ps) {
    byName.emplace(p.name, &p);
    byUid.emplace(p.uid, &p);
  }
  std::string actorName;
  if (!actorUid.empty()) {
    auto it = byUid.find(actorUid);
    // A uid that is not among the company's people gives an empty page, without querying the log.
    if (it == byUid.end()) return json{{"items", json::array()}, {"next", nullptr}};
    actorName = it->second->name;
  }

  std::string sql =
      "SELECT id, at, occurred_at, actor_uid, actor_name, store_id, posto_id, kind, action, summary, amount_cents "
      "FROM activity_log WHERE tenant_id = ?1 AND " +
      Reach::storeIn("store_id", "?2");
  // The position in this list is the parameter number: tenant ?1, stores ?2. A bare "?" in SQLite
  // takes the next number after the highest used so far, so each condition must be appended in the
  // same order as its value. With just a kind filter, kind is ?3 and a cursor uses ?4 and ?5.
  std::vector<DbValue> binds{DbValue(tenantId), reach.storesBind() ? DbValue(*reach.storesBind()) : DbValue(nullptr)};
  auto add = [&](const std::string& cond, DbValue v) {
    binds.push_back(std::move(v));
    sql += " AND " + cond;
  };
  // What belongs to no store is the whole company's: under no store filter, to whoever reaches it all.
  if (!storeId.empty()) add("store_id = ?", DbValue(storeId));
  if (!kind.empty()) add("kind = ?", DbValue(kind));
  if (!from.empty()) add("at >= ?", DbValue(luandaDayStartIso(from)));
  // The last day is included by stopping before the start of the next: to = 2024-03-31 admits what
  // is earlier than the start of 2024-04-01 in Luanda.
  if (!to.empty()) add("at < ?", DbValue(luandaDayStartIso(addDays(to, 1))));
  if (!actorUid.empty()) {
    // Entries written before people were kept by id name them only.
    binds.push_back(DbValue(actorUid));
    // Numbers are written out here because two values are pushed before the text that uses them.
    binds.push_back(DbValue(actorName));
    sql += " AND (actor_uid = ?" + std::to_string(binds.size() - 1) + " OR (actor_uid IS NULL AND actor_name = ?" +
           std::to_string(binds.size()) + "))";
  }
  if (cursor) {
    binds.push_back(DbValue(cursor->first));
    binds.push_back(DbValue(cursor->second));
    // The time is used twice in the condition, so it needs an explicit number. Comparing the id
    // where times are equal matches the ORDER BY below; without it, entries sharing one time could
    // be skipped or repeated between pages.
    const std::string a = "?" + std::to_string(binds.size() - 1), i = "?" + std::to_string(binds.size());
    sql += " AND (at < " + a + " OR (at = " + a + " AND id < " + i + "))";
  }
  // One row more than the page tells whether another page exists: for 50 entries, 51 are asked
  // for.
  sql += " ORDER BY at DESC, id DESC LIMIT " + std::to_string(limit + 1);

  auto conn = db_.connection();
  Stmt q(db_, sql);
  for (size_t i = 0; i < binds.size(); ++i) q.bind(static_cast<int>(i + 1), binds[i]);
  json items = json::array();
  json next = nullptr;
  while (q.step()) {
    // Reaching this with a full page means the extra row exists. The cursor is made from the last
    // entry returned, not from the extra row, so that row opens the next page.
    if (static_cast<int64_t>(items.size()) == limit) {
      const json& last = items.back();
      next = last["at"].get<std::string>() + "|" + last["id"].get<std::string>();
      break;
    }
    const std::string uid = q.isNull(3) ? "" : q.text(3), name = q.text(4);
    const Person* p = nullptr;
    if (auto it = byUid.find(uid); !uid.empty() && it != byUid.end()) p = it->second;
    // The name is tried just for rows without a uid. A uid that matches nobody is returned as it
    // is with a null role, so the entry is not credited to a namesake.
    if (!p && uid.empty())
      if (auto it = byName.find(name); it != byName.end()) p = it->second;
    json e{{"id", std::to_string(q.integer(0))},
           {"at", q.text(1)},
           {"actor",
            {{"uid", p             ? json(p->uid)
                     : uid.empty() ? json(nullptr)
                                   : json(uid)},
             {"name", name},
             {"role", p ? json(p->role) : json(nullptr)}}},
           {"kind", q.text(7)},
           {"action", q.text(8)},
           {"summary", q.text(9)},
           {"amount", q.isNull(10) ? json(nullptr) : json(fromCents(q.integer(10)))}};
    // These keys are left out when NULL, whereas a missing amount is sent as null.
    if (!q.isNull(2)) e["occurredAt"] = q.text(2);
    if (!q.isNull(5)) e["storeId"] = q.text(5);
    if (!q.isNull(6)) e["postoId"] = q.text(6);
    items.push_back(std::move(e));
  }
  return json{{"items", items}, {"next", next}};
}

}  // namespace zcloud
