#include "domain/documents.h"

#include "domain/document_rules.h"
#include "domain/sales_figures.h"

namespace zcloud {

using nlohmann::json;

namespace {

json parsed(const std::string& text) {
  json j = json::parse(text, nullptr, false);
  return j.is_object() ? j : json::object();
}

std::string textOf(const json& r, const char* key) { return textField(r, key); }

std::string likePattern(const std::string& q) {
  std::string out = "%";
  for (char c : q) {
    if (c == '%' || c == '_' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "%";
}

// The list's conditions, only those that are set, so that each combination meets its index
// (documents_by_type, _by_month, _by_type_month, _by_store; a search scans). Without a search the
// conditions also fit document_totals, which has the same filter columns.
struct Where {
  std::string sql;
  std::vector<DbValue> binds;
};

Where whereOf(const Reach& reach, const DocumentFilters& f) {
  Where w{" WHERE tenant_id = ?", {reach.tenantId()}};
  if (!f.type.empty()) {
    w.sql += " AND type = ?";
    w.binds.emplace_back(f.type);
  }
  if (!f.month.empty()) {
    w.sql += " AND month = ?";
    w.binds.emplace_back(f.month);
  }
  if (auto stores = reach.storesBind()) {
    w.sql += " AND store_id IN (SELECT value FROM json_each(?))";
    w.binds.emplace_back(*stores);
  }
  if (!f.q.empty()) {
    w.sql += " AND (number LIKE ? ESCAPE '\\' OR customer_name LIKE ? ESCAPE '\\' OR customer_nif LIKE ? ESCAPE '\\')";
    for (int i = 0; i < 3; ++i) w.binds.emplace_back(likePattern(f.q));
  }
  return w;
}

int bindWhere(Stmt& s, const Where& w) {
  int i = 1;
  for (const auto& v : w.binds) s.bind(i++, v);
  return i;
}

}  // namespace

int64_t Documents::nextInSeries(const std::string& tenantId, const std::string& type, int year) {
  Stmt up(db_,
          "INSERT INTO document_series (tenant_id, type, year, last) VALUES (?, ?, ?, 1) "
          "ON CONFLICT (tenant_id, type, year) DO UPDATE SET last = last + 1 RETURNING last");
  up.bindAll(tenantId, type, year);
  up.step();
  const int64_t n = up.integer(0);
  up.run();
  return n;
}

void Documents::insert(const std::string& tenantId, const std::string& storeId, int year, int64_t seq, const json& r,
                       double fiscalAmount, std::optional<int64_t> agtDueMs) {
  const std::string issuedAt = textOf(r, "issuedAt");
  // Months of the list filter are Luanda's (UTC+1).
  const std::string month = isoFromMs(msFromIso(issuedAt).value_or(0) + 3600 * 1000).substr(0, 7);
  Stmt ins(db_,
           "INSERT INTO documents (id, tenant_id, store_id, number, type, year, seq, month, issued_at, customer_name, "
           "customer_nif, customer_key, fiscal_amount, agt_status, agt_due_ms, data, updated_at) "
           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  const std::string agt = textOf(r, "agtStatus");
  ins.bindAll(textOf(r, "invoiceId"), tenantId, storeId.empty() ? std::optional<std::string>() : storeId,
              textOf(r, "invoiceNumber"), textOf(r, "invoiceType"), year, seq, month, issuedAt,
              textOf(r, "customerName"), textOf(r, "customerNif"), textOf(r, "customerNif"), fiscalAmount,
              agt.empty() ? std::optional<std::string>() : agt);
  ins.bind(15, agtDueMs ? DbValue(*agtDueMs) : DbValue(nullptr));
  ins.bind(16, r.dump()).bind(17, clock_.nowIso());
  ins.run();
  keepSaleFigures(db_, tenantId, storeId, nullptr, r);
}

void Documents::save(const std::string& tenantId, const json& r) {
  json before;
  std::string storeId;
  {
    Stmt was(db_, "SELECT data, COALESCE(store_id, '') FROM documents WHERE tenant_id = ? AND number = ?");
    was.bindAll(tenantId, textOf(r, "invoiceNumber"));
    if (!was.step()) return;
    before = parsed(was.text(0));
    storeId = was.text(1);
  }
  const std::string agt = textOf(r, "agtStatus");
  Stmt up(db_, "UPDATE documents SET data = ?1, agt_status = ?2, updated_at = ?3 WHERE tenant_id = ?4 AND number = ?5");
  up.bind(1, r.dump())
      .bind(2, agt.empty() ? DbValue(nullptr) : DbValue(agt))
      .bind(3, clock_.nowIso())
      .bind(4, tenantId)
      .bind(5, textOf(r, "invoiceNumber"));
  up.run();
  keepSaleFigures(db_, tenantId, storeId, &before, r);
}

void Documents::schedule(const std::string& tenantId, const std::string& number, std::optional<int64_t> dueMs) {
  Stmt up(db_, "UPDATE documents SET agt_due_ms = ?1, agt_outcome = NULL WHERE tenant_id = ?2 AND number = ?3");
  up.bind(1, dueMs ? DbValue(*dueMs) : DbValue(nullptr)).bind(2, tenantId).bind(3, number);
  up.run();
}

void Documents::setAgtOutcome(const std::string& tenantId, const std::string& number, const std::string& outcome,
                              std::optional<int64_t> dueMs) {
  Stmt up(db_,
          "UPDATE documents SET agt_outcome = ?1, agt_due_ms = COALESCE(?2, agt_due_ms) "
          "WHERE tenant_id = ?3 AND number = ?4 AND agt_due_ms IS NOT NULL");
  up.bind(1, outcome).bind(2, dueMs ? DbValue(*dueMs) : DbValue(nullptr)).bind(3, tenantId).bind(4, number);
  up.run();
}

std::optional<json> Documents::byNumber(const std::string& tenantId, const std::string& number) {
  Stmt q(db_, "SELECT data, print_count FROM documents WHERE tenant_id = ? AND number = ?");
  q.bindAll(tenantId, number);
  if (!q.step()) return std::nullopt;
  json r = parsed(q.text(0));
  r["printCount"] = q.integer(1);
  return r;
}

void Documents::bindKey(const std::string& tenantId, const std::string& number, const std::string& key) {
  Stmt up(db_, "UPDATE documents SET idempotency_key = ? WHERE tenant_id = ? AND number = ?");
  up.bindAll(key, tenantId, number).run();
}

std::optional<json> Documents::byKey(const std::string& tenantId, const std::string& key) {
  std::string number;
  {
    Stmt q(db_, "SELECT number FROM documents WHERE tenant_id = ? AND idempotency_key = ?");
    q.bindAll(tenantId, key);
    if (!q.step()) return std::nullopt;
    number = q.text(0);
  }
  return byNumber(tenantId, number);
}

std::optional<std::string> Documents::storeOf(const std::string& tenantId, const std::string& number) {
  Stmt q(db_, "SELECT COALESCE(store_id, '') FROM documents WHERE tenant_id = ? AND number = ?");
  q.bindAll(tenantId, number);
  if (!q.step()) return std::nullopt;
  return q.text(0);
}

std::optional<json> Documents::convertedFrom(const std::string& tenantId, const std::string& number) {
  Stmt q(
      db_,
      "SELECT number FROM documents WHERE tenant_id = ? AND type = 'FR' AND json_extract(data, '$.convertedFrom') = ? "
      "ORDER BY rowid LIMIT 1");
  q.bindAll(tenantId, number);
  if (!q.step()) return std::nullopt;
  return byNumber(tenantId, q.text(0));
}

json Documents::list(const Reach& reach, const DocumentFilters& f, const PageRequest& page) {
  const Where w = whereOf(reach, f);
  // Without a search the figures come from the kept totals; a search counts its matches.
  Stmt count(db_, f.q.empty()
                      ? "SELECT COALESCE(SUM(count), 0), COALESCE(SUM(fiscal_cents), 0) FROM document_totals" + w.sql
                      : "SELECT COUNT(*), COALESCE(SUM(CAST(round(fiscal_amount * 100) AS INTEGER)), 0) "
                        "FROM documents" +
                            w.sql);
  bindWhere(count, w);
  count.step();
  const int64_t total = count.integer(0);
  const double fiscal = static_cast<double>(count.integer(1)) / 100;
  Stmt q(db_,
         "SELECT data, print_count FROM documents" + w.sql + " ORDER BY issued_at DESC, rowid DESC LIMIT ? OFFSET ?");
  const int next = bindWhere(q, w);
  q.bind(next, page.pageSize).bind(next + 1, page.offset());
  json docs = json::array();
  while (q.step()) {
    json r = parsed(q.text(0));
    r["printCount"] = q.integer(1);
    docs.push_back(std::move(r));
  }
  return {{"documents", std::move(docs)},
          {"total", total},
          {"page", page.page},
          {"pageSize", page.pageSize},
          {"pages", pageCount(total, page.pageSize)},
          {"fiscalTotal", fiscal}};
}

json Documents::exportAll(const Reach& reach, const DocumentFilters& f) {
  const Where w = whereOf(reach, f);
  Stmt q(db_, "SELECT data FROM documents" + w.sql + " ORDER BY issued_at DESC, rowid DESC");
  bindWhere(q, w);
  json docs = json::array();
  while (q.step()) docs.push_back(parsed(q.text(0)));
  return docs;
}

int64_t Documents::markPrinted(const std::string& tenantId, const std::string& number) {
  Stmt up(db_,
          "UPDATE documents SET print_count = print_count + 1 WHERE tenant_id = ? AND number = ? "
          "RETURNING print_count - 1");
  up.bindAll(tenantId, number);
  const int64_t before = up.step() ? up.integer(0) : 0;
  up.run();
  return before;
}

std::vector<AgtDue> Documents::due(int64_t nowMs, size_t limit) {
  Stmt q(db_,
         "SELECT tenant_id, data, COALESCE(agt_outcome, 'VALID') FROM documents "
         "WHERE agt_due_ms IS NOT NULL AND agt_due_ms <= ? ORDER BY agt_due_ms LIMIT ?");
  q.bindAll(nowMs, static_cast<int64_t>(limit));
  std::vector<AgtDue> out;
  while (q.step()) out.push_back({q.text(0), parsed(q.text(1)), q.text(2)});
  return out;
}

std::vector<json> Documents::pending(const std::string& tenantId) {
  Stmt q(db_, "SELECT data FROM documents WHERE tenant_id = ? AND agt_status = 'PENDING' ORDER BY rowid");
  q.bindAll(tenantId);
  std::vector<json> out;
  while (q.step()) out.push_back(parsed(q.text(0)));
  return out;
}

std::vector<json> Documents::pending(const Reach& reach) {
  Stmt q(db_, "SELECT data FROM documents WHERE tenant_id = ?1 AND agt_status = 'PENDING' AND " +
                  Reach::storeIn("store_id", "?2") + " ORDER BY rowid");
  q.bindAll(reach.tenantId(), reach.storesBind());
  std::vector<json> out;
  while (q.step()) out.push_back(parsed(q.text(0)));
  return out;
}

std::vector<json> Documents::recent(const Reach& reach, size_t limit) {
  Stmt q(db_, "SELECT data FROM documents WHERE tenant_id = ?1 AND " + Reach::storeIn("store_id", "?2") +
                  " ORDER BY issued_at DESC, rowid DESC LIMIT ?3");
  q.bindAll(reach.tenantId(), reach.storesBind(), static_cast<int64_t>(limit));
  std::vector<json> out;
  while (q.step()) out.push_back(parsed(q.text(0)));
  return out;
}

std::vector<json> Documents::ofCustomer(const Reach& reach, const std::string& nifKey, size_t limit) {
  Stmt q(db_, "SELECT data FROM documents WHERE tenant_id = ?1 AND customer_key = ?2 AND " +
                  Reach::storeIn("store_id", "?3") + " ORDER BY issued_at DESC, rowid DESC LIMIT ?4");
  q.bindAll(reach.tenantId(), nifKey, reach.storesBind(), static_cast<int64_t>(limit));
  std::vector<json> out;
  while (q.step()) out.push_back(parsed(q.text(0)));
  return out;
}

}  // namespace zcloud
