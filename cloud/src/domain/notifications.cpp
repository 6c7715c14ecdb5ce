/*
 * Builds a company's notices as JSON and keeps track of which ones a person has seen. list()
 * queries the underlying tables and the receivables on every call, gives each notice an id made
 * from its current state, then flags the ids found in notifications_seen for that user. seen()
 * calls list() first and stores the sent ids that are still among its results, so both depend on
 * an id coming out the same while nothing has changed.
 */
#include "domain/notifications.h"

#include <set>

#include "domain/stock.h"
#include "core/fields.h"
#include "core/text.h"
#include "domain/accounting.h"

namespace zcloud {

using nlohmann::json;

namespace {

// Starts a notice as unseen; list() sets the flag once all of them are gathered. `at` is JSON so
// that a notice without a time can pass null.
json notice(const std::string& id, const char* kind, const char* severity, const std::string& title,
            const std::string& body, const char* link, const json& at, int64_t count) {
  return {{"id", id},     {"kind", kind}, {"severity", severity}, {"title", title}, {"body", body},
          {"link", link}, {"at", at},     {"seen", false},        {"count", count}};
}

std::string plural(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

json Notifications::list(const Reach& reach, const std::string& uid) {
  const std::string& tenantId = reach.tenantId();
  json items = json::array();
  {
    auto conn = db_.connection();
    Stmt fe(db_, "SELECT fe_configured, fe_mode FROM tenants WHERE id = ?");
    fe.bindAll(tenantId);
    if (fe.step() && fe.integer(0) == 0 && fe.text(1) != "interno")
      items.push_back(notice("fe_missing", "fe_missing", "warning", "Facturação electrónica por activar",
                             "Adicione a chave privada da AGT para emitir FR e FT.", "/app/empresa", nullptr, 1));

    // Each counted matter: COUNT(*), what changes when a new one arrives (or NULL), its latest time;
    // ?1 the company, ?2 the stores reached.
    static const std::string rejected =
        "SELECT COUNT(*), MAX(number), MAX(updated_at) FROM documents WHERE tenant_id = ?1 AND "
        "agt_status = 'REJECTED' AND " +
        Reach::storeIn("store_id", "?2");
    // Stock is summed over the warehouses within reach, and IFNULL makes a product with no stock
    // rows count as 0 rather than NULL. The two NULL columns leave the notice without a time and
    // its id with the count alone, such as stock_low:4.
    static const std::string low =
        "SELECT COUNT(*), NULL, NULL FROM products p WHERE p.tenant_id = ?1 AND p.type = 'fisico' AND p.mock = 0 "
        "AND " +
        inAlertSql(
            "(SELECT IFNULL(SUM(l.qty_milli), 0) FROM stock_levels l WHERE l.tenant_id = p.tenant_id AND "
            "l.product_id = p.id AND " +
                Reach::warehouseIn("l.warehouse_id", "?1", "?2") + ")",
            "p.stock_alert_milli");
    static const std::string autoClosed =
        "SELECT COUNT(*), MAX(id), MAX(closed_at) FROM cash_sessions WHERE tenant_id = ?1 AND auto_closed = 1 "
        "AND recounted_at IS NULL AND " +
        Reach::storeIn("store_id", "?2");
    // The warehouse is read out of the purchase's JSON data; the highest rowid goes into the id so
    // that a newly added draft shows in it.
    static const std::string drafts =
        "SELECT COUNT(*), MAX(rowid), MAX(updated_at) FROM purchases WHERE tenant_id = ?1 AND status = 'DRAFT' AND " +
        Reach::warehouseIn("json_extract(data, '$.warehouseId')", "?1", "?2");
    // Notices come out in the order of these rows. `sql` is a reference, so the text it names must
    // outlive the loop, as the static strings above do.
    const struct {
      const char* kind;
      const char* severity;
      const char* one;
      const char* many;
      const char* body;
      const char* link;
      const std::string& sql;
    } counted[] = {
        {"agt_rejected", "danger", "documento rejeitado pela AGT", "documentos rejeitados pela AGT",
         "Abra o documento para ver o motivo e reenviar.", "/app/documentos", rejected},
        {"stock_low", "warning", "produto com stock baixo", "produtos com stock baixo", "Reponha antes que esgotem.",
         "/app/stock", low},
        {"till_auto_closed", "info", "caixa fechada automaticamente", "caixas fechadas automaticamente",
         "Ninguém a fechou: corrija a contagem no registo de actividade.", "/app/actividade?tab=caixas", autoClosed},
        {"purchase_draft", "info", "compra em rascunho", "compras em rascunho",
         "Receba a mercadoria quando chegar, ou cancele o que já não vem.", "/app/compras", drafts},
    };
    for (const auto& c : counted) {
      Stmt q(db_, c.sql);
      q.bindAll(tenantId, reach.storesBind());
      if (!q.step() || q.integer(0) == 0) continue;
      const int64_t n = q.integer(0);
      // With 3 rejected documents whose highest number is N7 the id is agt_rejected:3:N7. A fourth
      // changes the count, the new id is not in notifications_seen, and the notice is unseen
      // again.
      std::string id = std::string(c.kind) + ":" + std::to_string(n);
      if (!q.isNull(1)) id += ":" + q.text(1);
      items.push_back(notice(id, c.kind, c.severity, plural(n, c.one, c.many), c.body, c.link,
                             q.isNull(2) ? json(nullptr) : json(q.text(2)), n));
    }
  }
  // failed_at is part of the id, so a later failure is a new notice even for someone who has seen
  // this one.
  if (reach.may("company")) {
    auto conn = db_.connection();
    Stmt q(db_, "SELECT failed_at, message FROM backup_failures WHERE tenant_id = ?");
    q.bindAll(tenantId);
    if (q.step())
      items.push_back(notice("backup_failed:" + q.text(0), "backup_failed", "danger", "A cópia automática falhou",
                             q.text(1) + " O Zuvarento tenta de novo na próxima noite; pode fazer uma cópia agora.",
                             "/app/empresa?tab=backup", q.text(0), 1));
  }
  {
    // The blocks above have ended, so no connection taken in this method is held while
    // receivables() runs.
    int64_t n = 0, total = 0;
    std::string oldest;
    // An invoice at exactly 30 days is not counted. The id takes the number of the first one past
    // that in the order receivables() returns them, so it changes when that invoice leaves the
    // list as well as when the count does.
    for (const auto& r : Accounting(db_, clock_).receivables(reach))
      if (r.days > 30) {
        if (oldest.empty()) oldest = r.invoiceNumber;
        ++n;
        total += r.dueCents;
      }
    if (n > 0)
      items.push_back(
          notice("overdue:" + std::to_string(n) + ":" + oldest, "overdue", "warning",
                 plural(n, "factura por receber há mais de 30 dias", "facturas por receber há mais de 30 dias"),
                 "Veja quem lhe deve em Contabilidade.", "/app/contabilidade", nullptr, n));
  }
  auto conn = db_.connection();
  Stmt seen(db_, "SELECT id FROM notifications_seen WHERE tenant_id = ? AND uid = ?");
  seen.bindAll(tenantId, uid);
  std::set<std::string> ids;
  while (seen.step()) ids.insert(seen.text(0));
  for (auto& n : items) n["seen"] = ids.count(n["id"].get<std::string>()) > 0;
  return json{{"items", items}};
}

Result<json> Notifications::seen(const Reach& reach, const std::string& uid, const json& body) {
  const std::string& tenantId = reach.tenantId();
  auto ids = ZUV_TRY(Fields(body).optTextList("ids"));
  if (!ids || ids->empty()) return ApiError::badRequest("Indique os avisos vistos em ids.", "INVALID_VALUE");
  if (ids->size() > kMaxSeenIds) return ApiError::badRequest("No máximo 100 avisos de cada vez.", "INVALID_VALUE");
  // Only the notices that exist now are kept, so the table holds no more than the live ones.
  std::set<std::string> live;
  // Read with the caller's own reach and uid, so that `live` holds the ids this person would be
  // shown now.
  const json current = list(reach, uid);
  for (const auto& n : current.at("items")) live.insert(n.at("id").get<std::string>());
  Transaction tx(db_);
  {
    Stmt old(db_, "SELECT id FROM notifications_seen WHERE tenant_id = ? AND uid = ?");
    old.bindAll(tenantId, uid);
    // Collected first and deleted after the loop, so that rows are not removed from under the
    // running SELECT.
    std::vector<std::string> gone;
    while (old.step())
      if (!live.count(old.text(0))) gone.push_back(old.text(0));
    for (const auto& g : gone) {
      Stmt d(db_, "DELETE FROM notifications_seen WHERE tenant_id = ? AND uid = ? AND id = ?");
      d.bindAll(tenantId, uid, g).run();
    }
  }
  int64_t marked = 0;
  for (const auto& id : *ids) {
    if (!live.count(id)) continue;
    Stmt ins(db_, "INSERT OR IGNORE INTO notifications_seen (tenant_id, uid, id, seen_at) VALUES (?, ?, ?, ?)");
    ins.bindAll(tenantId, uid, id, clock_.nowIso()).run();
    // Counts the live ids sent, including those already stored, which INSERT OR IGNORE leaves with
    // their first seen_at. Ids that are not live are passed over without an error.
    ++marked;
  }
  tx.commit();
  return json{{"success", true}, {"marked", marked}};
}

}  // namespace zcloud
