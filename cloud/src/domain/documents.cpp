#include "domain/documents.h"

#include <tuple>

#include "core/crypto.h"
#include "core/text.h"
#include "domain/document_export.h"
#include "domain/document_rules.h"
#include "domain/period.h"
#include "domain/sales_figures.h"
#include "domain/yearly_series.h"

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
// (documents_recent, _by_type, _by_store). The kept figures per month (document_totals and
// document_customers, which have the same filter columns) take the month itself (`totals`); the
// documents take its Luanda days as a range of issue times, so that their indexes on issue time
// serve it and none is kept by month. driven: the search index gives the rows, so the filters are
// written with a unary plus to keep SQLite from walking the company's rows through their indexes
// instead.
struct Where {
  std::string sql;
  std::vector<DbValue> binds;
};

Where filtersWhere(const Reach& reach, const DocumentFilters& f, bool driven = false, bool totals = false) {
  const std::string plus = driven ? "+" : "";
  Where w{" WHERE " + plus + "tenant_id = ?", {reach.tenantId()}};
  if (!f.type.empty()) {
    w.sql += " AND " + plus + "type = ?";
    w.binds.emplace_back(f.type);
  }
  if (!f.month.empty() && totals) {
    w.sql += " AND " + plus + "month = ?";
    w.binds.emplace_back(f.month);
  } else if (!f.month.empty()) {
    // Issue times are stored as isoFromMs writes them, so their text orders as their time does.
    auto start = [](const std::string& month) {
      return isoFromMs(msFromIso(month + "-01T00:00:00.000Z").value_or(0) - kLuandaOffsetMs);
    };
    w.sql += " AND " + plus + "issued_at >= ? AND " + plus + "issued_at < ?";
    w.binds.emplace_back(start(f.month));
    w.binds.emplace_back(start(addMonths(f.month, 1)));
  }
  if (auto stores = reach.storesBind()) {
    w.sql += " AND " + plus + "store_id IN (SELECT value FROM json_each(?))";
    w.binds.emplace_back(*stores);
  }
  return w;
}

// The search's own rule: the text anywhere in the number, the customer's name or tax id, with
// SQLite's LIKE (ASCII letters without case, every other character as it is).
void addSearch(Where& w, const std::string& q) {
  w.sql += " AND (number LIKE ? ESCAPE '\\' OR customer_name LIKE ? ESCAPE '\\' OR customer_nif LIKE ? ESCAPE '\\')";
  for (int i = 0; i < 3; ++i) w.binds.emplace_back(likePattern(q));
}

Where whereOf(const Reach& reach, const DocumentFilters& f) {
  Where w = filtersWhere(reach, f);
  if (!f.q.empty()) addSearch(w, f.q);
  return w;
}

// The search as an FTS5 phrase over the numbers' trigram index: it finds every number LIKE finds
// (its case folding covers LIKE's), and some more, which the LIKE that follows it drops.
std::string ftsPhrase(const std::string& q) {
  std::string phrase = "\"";
  for (char c : q) phrase += c == '"' ? std::string("\"\"") : std::string(1, c);
  return phrase + "\"";
}

// The customers (name and tax id) of the company that the search finds, from the kept figures.
const char* kFoundCustomers =
    "SELECT DISTINCT customer_name, customer_nif FROM document_customers WHERE tenant_id = ?1000 "
    "AND (customer_name LIKE ?1001 ESCAPE '\\' OR customer_nif LIKE ?1001 ESCAPE '\\')";

int bindWhere(Stmt& s, const Where& w) {
  int i = 1;
  for (const auto& v : w.binds) s.bind(i++, v);
  return i;
}

}  // namespace

int64_t Documents::nextInSeries(const std::string& tenantId, const std::string& type, int year) {
  return nextInYearlySeries(db_, SeriesTable::Documents, tenantId, type, year);
}

void Documents::insert(const std::string& tenantId, const std::string& storeId, int year, int64_t seq, const json& r,
                       double fiscalAmount, std::optional<int64_t> agtDueMs) {
  const std::string issuedAt = textOf(r, "issuedAt");
  // Months of the list filter are Luanda's (UTC+1).
  const std::string month = isoFromMs(msFromIso(issuedAt).value_or(0) + kLuandaOffsetMs).substr(0, 7);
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
  keepSaleFigures(db_, tenantId, storeId, seq, nullptr, r);
}

void Documents::save(const std::string& tenantId, const json& r) {
  json before;
  std::string storeId;
  int64_t seq = 0;
  {
    Stmt was(db_, "SELECT data, COALESCE(store_id, ''), seq FROM documents WHERE tenant_id = ? AND number = ?");
    was.bindAll(tenantId, textOf(r, "invoiceNumber"));
    if (!was.step()) return;
    before = parsed(was.text(0));
    storeId = was.text(1);
    seq = was.integer(2);
  }
  const std::string agt = textOf(r, "agtStatus");
  Stmt up(db_, "UPDATE documents SET data = ?1, agt_status = ?2, updated_at = ?3 WHERE tenant_id = ?4 AND number = ?5");
  up.bind(1, r.dump())
      .bind(2, agt.empty() ? DbValue(nullptr) : DbValue(agt))
      .bind(3, clock_.nowIso())
      .bind(4, tenantId)
      .bind(5, textOf(r, "invoiceNumber"));
  up.run();
  keepSaleFigures(db_, tenantId, storeId, seq, &before, r);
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

namespace {

// A document of the company whose store the reach holds (?1 the company, ?2 the stores).
const std::string kReached = "tenant_id = ?1 AND " + Reach::storeOrNoneIn("store_id", "?2");

}  // namespace

std::optional<json> Documents::byNumber(const Reach& reach, const std::string& number) {
  Stmt q(db_, "SELECT data, print_count FROM documents WHERE " + kReached + " AND number = ?3");
  q.bindAll(reach.tenantId(), reach.storesBind(), number);
  if (!q.step()) return std::nullopt;
  json r = parsed(q.text(0));
  r["printCount"] = q.integer(1);
  return r;
}

void Documents::bindKey(const Reach& reach, const std::string& number, const std::string& key) {
  Stmt up(db_, "UPDATE documents SET idempotency_key = ?3 WHERE " + kReached + " AND number = ?4");
  up.bindAll(reach.tenantId(), reach.storesBind(), key, number).run();
}

Result<std::optional<json>> Documents::byKey(const Reach& reach, const std::string& key) {
  std::string number;
  {
    // Looked up in the whole company: a key another store's document holds is taken, not free.
    Stmt q(db_, "SELECT number FROM documents WHERE tenant_id = ? AND idempotency_key = ?");
    q.bindAll(reach.tenantId(), key);
    if (!q.step()) return std::optional<json>();
    number = q.text(0);
  }
  auto doc = byNumber(reach, number);
  if (!doc) return ApiError::notFound("Documento não encontrado.");
  return doc;
}

std::optional<std::string> Documents::storeOf(const Reach& reach, const std::string& number) {
  Stmt q(db_, "SELECT COALESCE(store_id, '') FROM documents WHERE " + kReached + " AND number = ?3");
  q.bindAll(reach.tenantId(), reach.storesBind(), number);
  if (!q.step()) return std::nullopt;
  return q.text(0);
}

std::optional<json> Documents::convertedFrom(const Reach& reach, const std::string& number) {
  Stmt q(db_, "SELECT number FROM documents WHERE " + kReached +
                  " AND type = 'FR' AND json_extract(data, '$.convertedFrom') = ?3 ORDER BY rowid LIMIT 1");
  q.bindAll(reach.tenantId(), reach.storesBind(), number);
  if (!q.step()) return std::nullopt;
  return byNumber(reach, q.text(0));
}

namespace {

// Count and fiscal cents of one statement's first row.
std::pair<int64_t, int64_t> figures(Stmt& q) {
  if (!q.step()) return {0, 0};
  return {q.integer(0), q.integer(1)};
}

}  // namespace

std::pair<int64_t, int64_t> Documents::searchFigures(const Reach& reach, const DocumentFilters& f) {
  const Where w = filtersWhere(reach, f, false, true);
  const Where driven = filtersWhere(reach, f, true);
  const std::string like = likePattern(f.q);
  // Those found by their customer, from the kept figures per customer...
  Stmt byCustomer(db_, "SELECT COALESCE(SUM(count), 0), COALESCE(SUM(fiscal_cents), 0) FROM document_customers" +
                           w.sql +
                           " AND (customer_name LIKE ?1001 ESCAPE '\\' OR customer_nif LIKE ?1001 ESCAPE '\\')");
  bindWhere(byCustomer, w);
  byCustomer.bind(1001, like);
  const auto [customers, customerCents] = figures(byCustomer);
  // ...and those found by their number alone, through the index of the numbers.
  Stmt byNumber(db_, "SELECT COUNT(*), COALESCE(SUM(CAST(round(fiscal_amount * 100) AS INTEGER)), 0) FROM documents" +
                         driven.sql +
                         " AND rowid IN (SELECT rowid FROM documents_search WHERE documents_search MATCH ?1002)"
                         " AND number LIKE ?1001 ESCAPE '\\'"
                         " AND NOT (customer_name LIKE ?1001 ESCAPE '\\' OR customer_nif LIKE ?1001 ESCAPE '\\')");
  bindWhere(byNumber, driven);
  byNumber.bind(1001, like).bind(1002, ftsPhrase(f.q));
  const auto [numbers, numberCents] = figures(byNumber);
  return {customers + numbers, customerCents + numberCents};
}

json Documents::list(const Reach& reach, const DocumentFilters& f, const PageRequest& page) {
  int64_t total = 0, fiscalCents = 0;
  // Three characters or more go through the numbers' index; fewer are looked for in every row.
  const bool indexed = utf8Length(f.q) >= 3;
  bool drive = false;
  {
    const Where w = filtersWhere(reach, f, false, true);
    Stmt kept(db_, "SELECT COALESCE(SUM(count), 0), COALESCE(SUM(fiscal_cents), 0) FROM document_totals" + w.sql);
    bindWhere(kept, w);
    std::tie(total, fiscalCents) = figures(kept);
    if (indexed) {
      const int64_t all = total;
      std::tie(total, fiscalCents) = searchFigures(reach, f);
      // Few matches among the rows: they are gathered (the numbers from their index, the
      // customers' documents from theirs) and sorted; many: the rows in list order meet a page
      // of them soon.
      drive = total * 20 < all;
    } else if (!f.q.empty()) {
      Where searched = whereOf(reach, f);
      Stmt count(db_, "SELECT COUNT(*), COALESCE(SUM(CAST(round(fiscal_amount * 100) AS INTEGER)), 0) FROM documents" +
                          searched.sql);
      bindWhere(count, searched);
      std::tie(total, fiscalCents) = figures(count);
    }
  }
  Where w = filtersWhere(reach, f, drive);
  if (!f.q.empty()) addSearch(w, f.q);
  if (drive)
    w.sql +=
        " AND rowid IN (SELECT rowid FROM documents_search WHERE documents_search MATCH ?1002 UNION ALL "
        "SELECT d.rowid FROM (" +
        std::string(kFoundCustomers) +
        ") c JOIN documents d ON d.tenant_id = ?1000 AND d.customer_name = c.customer_name "
        "AND d.customer_nif = c.customer_nif)";
  Stmt q(db_, "SELECT data, print_count FROM documents" + w.sql +
                  (drive ? " ORDER BY +issued_at DESC, rowid DESC" : " ORDER BY issued_at DESC, rowid DESC") +
                  " LIMIT ?1003 OFFSET ?1004");
  bindWhere(q, w);
  if (drive) q.bind(1000, reach.tenantId()).bind(1001, likePattern(f.q)).bind(1002, ftsPhrase(f.q));
  q.bind(1003, page.pageSize).bind(1004, page.offset());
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
          {"fiscalTotal", static_cast<double>(fiscalCents) / 100}};
}

std::optional<ExportCursor> ExportCursor::parse(const std::string& text) {
  const auto cut = text.rfind('~');
  if (cut == std::string::npos || cut == 0) return std::nullopt;
  const std::string row = text.substr(cut + 1);
  if (row.empty() || row.size() > 18 || row.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return ExportCursor{text.substr(0, cut), std::stoll(row)};
}

std::string ExportCursor::text() const { return issuedAt + "~" + std::to_string(rowid); }

std::string documentExportPage(Db& db, const Reach& reach, const DocumentFilters& f,
                               const std::optional<ExportCursor>& after, int64_t limit) {
  Where w = whereOf(reach, f);
  // Keyset on the list's own order: a page costs its rows, however deep, and rows written while
  // the pages are read never shift one page's rows into the next.
  if (after) {
    // The first term is a range of the indexes on issue time; the second settles the ties.
    w.sql += " AND issued_at <= ? AND (issued_at < ? OR rowid < ?)";
    w.binds.emplace_back(after->issuedAt);
    w.binds.emplace_back(after->issuedAt);
    w.binds.emplace_back(after->rowid);
  }
  Stmt q(db, "SELECT data, issued_at, rowid FROM documents" + w.sql + " ORDER BY issued_at DESC, rowid DESC LIMIT ?");
  const int next = bindWhere(q, w);
  q.bind(next, limit + 1);
  // The records are stored as JSON objects: they go out as they are stored.
  std::string out = "{\"documents\":[";
  ExportCursor last;
  int64_t rows = 0;
  bool more = false;
  while (q.step()) {
    if (rows == limit) {
      more = true;
      break;
    }
    const std::string record = q.text(0);
    if (rows++) out += ',';
    out += !record.empty() && record.front() == '{' ? record : "{}";
    last = ExportCursor{q.text(1), q.integer(2)};
  }
  out += "],\"next\":";
  out += more ? json(last.text()).dump() : "null";
  return out + "}";
}

json Documents::exportPage(const Reach& reach, const DocumentFilters& f, const std::optional<ExportCursor>& after,
                           int64_t limit) {
  return json::parse(documentExportPage(db_, reach, f, after, limit));
}

int64_t Documents::markPrinted(const Reach& reach, const std::string& number) {
  Stmt up(db_, "UPDATE documents SET print_count = print_count + 1 WHERE " + kReached +
                   " AND number = ?3 RETURNING print_count - 1");
  up.bindAll(reach.tenantId(), reach.storesBind(), number);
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

Result<int64_t> Documents::copyLatest(const Reach& reach, int64_t count) {
  auto latest = recent(reach, 1);
  if (latest.empty()) return ApiError::badRequest("Emita primeiro um documento.");
  const json model = latest.front();
  const std::string type = model.value("invoiceType", "FR");
  const std::string storeId = model.value("storeId", "");
  const int year = std::stoi(model.value("issuedAt", clock_.nowIso()).substr(0, 4));
  const double fiscal = type == "PROFORMA" ? 0.0 : model.value("total", 0.0);
  int64_t made = 0;
  while (made < count) {
    db_.write([&] {
      for (int i = 0; i < 1000 && made < count; ++i, ++made) {
        json copy = model;
        const int64_t seq = nextInSeries(reach.tenantId(), type, year);
        copy["invoiceId"] = newId("dc");
        copy["invoiceNumber"] = documentNumber(type, year, seq);
        copy.erase("printCount");
        insert(reach.tenantId(), storeId, year, seq, copy, fiscal, std::nullopt);
      }
    });
  }
  return made;
}

std::string Documents::exportText(const Reach& reach, const DocumentFilters& f,
                                  const std::optional<ExportCursor>& after, int64_t pageSize) {
  return documentExportPage(db_, reach, f, after, pageSize);
}

}  // namespace zcloud
