#include "domain/documents.h"

#include "domain/document_rules.h"

namespace zcloud {

using nlohmann::json;

namespace {

json parsed(const std::string& text) {
  json j = json::parse(text, nullptr, false);
  return j.is_object() ? j : json::object();
}

std::string textOf(const json& r, const char* key) { return textField(r, key); }

std::optional<std::string> storeList(const std::optional<std::vector<std::string>>& ids) {
  if (!ids) return std::nullopt;
  return json(*ids).dump();
}

std::string likePattern(const std::string& q) {
  std::string out = "%";
  for (char c : q) {
    if (c == '%' || c == '_' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "%";
}

// ?1 tenant, ?2 type, ?3 month, ?4 search pattern ('' for none), ?5 store ids (JSON) or NULL.
const char* kWhere =
    " WHERE tenant_id = ?1 AND (?2 = '' OR type = ?2) AND (?3 = '' OR month = ?3)"
    " AND (?4 = '' OR number LIKE ?4 ESCAPE '\\' OR customer_name LIKE ?4 ESCAPE '\\'"
    " OR customer_nif LIKE ?4 ESCAPE '\\')"
    " AND (?5 IS NULL OR store_id IN (SELECT value FROM json_each(?5)))";

void bindFilters(Stmt& s, const std::string& tenantId, const DocumentFilters& f) {
  s.bindAll(tenantId, f.type, f.month, f.q.empty() ? std::string() : likePattern(f.q), storeList(f.storeIds));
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
}

void Documents::save(const std::string& tenantId, const json& r) {
  const std::string agt = textOf(r, "agtStatus");
  Stmt up(db_, "UPDATE documents SET data = ?1, agt_status = ?2, updated_at = ?3 WHERE tenant_id = ?4 AND number = ?5");
  up.bind(1, r.dump())
      .bind(2, agt.empty() ? DbValue(nullptr) : DbValue(agt))
      .bind(3, clock_.nowIso())
      .bind(4, tenantId)
      .bind(5, textOf(r, "invoiceNumber"));
  up.run();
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

json Documents::list(const std::string& tenantId, const DocumentFilters& f, const PageRequest& page) {
  Stmt count(db_, std::string("SELECT COUNT(*), COALESCE(SUM(fiscal_amount), 0) FROM documents") + kWhere);
  bindFilters(count, tenantId, f);
  count.step();
  const int64_t total = count.integer(0);
  const double fiscal = count.real(1);
  Stmt q(db_, std::string("SELECT data, print_count FROM documents") + kWhere +
                  " ORDER BY issued_at DESC, rowid DESC LIMIT ?6 OFFSET ?7");
  bindFilters(q, tenantId, f);
  q.bind(6, page.pageSize).bind(7, page.offset());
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

json Documents::exportAll(const std::string& tenantId, const DocumentFilters& f) {
  Stmt q(db_, std::string("SELECT data FROM documents") + kWhere + " ORDER BY issued_at DESC, rowid DESC");
  bindFilters(q, tenantId, f);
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

std::vector<json> Documents::ofCustomer(const std::string& tenantId, const std::string& nifKey, size_t limit) {
  Stmt q(db_,
         "SELECT data FROM documents WHERE tenant_id = ? AND customer_key = ? ORDER BY issued_at DESC, rowid DESC "
         "LIMIT ?");
  q.bindAll(tenantId, nifKey, static_cast<int64_t>(limit));
  std::vector<json> out;
  while (q.step()) out.push_back(parsed(q.text(0)));
  return out;
}

}  // namespace zcloud
