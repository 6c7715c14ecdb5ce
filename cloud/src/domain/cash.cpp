/*
 * Keeps the cash tills of a company: opening, movements, sales, refunds, closing by hand or at
 * midnight, and recounts, stored as rows and answered as JSON. Totals are not kept while a till is
 * open: each reading adds up its movement and sale rows again, and closing freezes the expected,
 * declared and difference amounts in the session row. Changes run in a transaction that reads the
 * session's state first, then writes and commits, and the session is loaded afresh for the answer.
 * The day is Luanda's, so a till still open from an earlier day is closed on the way by whichever
 * operation finds it, or by the timed sweep. Ids supplied by the caller make a repeated opening or
 * movement harmless.
 */
#include "domain/cash.h"

#include <algorithm>
#include <tuple>

#include "domain/activity.h"
#include "domain/money.h"

namespace zcloud {

using nlohmann::json;

namespace {

// The readers take these columns by position: sessionColumns uses 0 to 18 and load takes the float
// from 5. A new column belongs at the end, or every index after it has to move.
const std::string kSessionColumns =
    "id, store_id, posto_id, uid, name, opening_float_cents, status, opened_at, opened_at_client, closed_at, "
    "closed_at_client, closed_by_name, notes, auto_closed, expected, declared, difference, recounted_at, "
    "recounted_by_name";

json textOrNull(const Stmt& q, int col) { return q.isNull(col) ? json(nullptr) : json(q.text(col)); }

// Parses without exceptions: text that is not valid JSON, or is JSON but no object, reads as an
// empty map, the same as NULL, so one bad row cannot break a whole list.
json storedMap(const Stmt& q, int col) {
  if (q.isNull(col)) return json::object();
  json j = json::parse(q.text(col), nullptr, false);
  return j.is_object() ? j : json::object();
}

// Empty text becomes no value on writing; stateOf turns a missing posto_id back into an empty
// string with COALESCE, so comparisons with a till's postoId still match.
std::optional<std::string> optionalText(const std::string& s) {
  return s.empty() ? std::nullopt : std::optional<std::string>(s);
}

// The session's own columns; movements and sales are added by the caller.
json sessionColumns(const Stmt& q) {
  // These keys are in every answer, as null when they have no value; the ones added below are left
  // out altogether when their column is NULL.
  json s{{"id", q.text(0)},
         {"storeId", q.text(1)},
         {"postoId", textOrNull(q, 2)},
         {"uid", q.text(3)},
         {"name", textOrNull(q, 4)},
         {"openingFloat", fromCents(q.integer(5))},
         {"status", q.text(6)},
         {"openedAt", q.text(7)},
         {"closedAt", textOrNull(q, 9)},
         {"autoClosed", q.integer(13) != 0}};
  if (!q.isNull(8)) s["openedAtClient"] = q.text(8);
  if (!q.isNull(10)) s["closedAtClient"] = q.text(10);
  if (!q.isNull(11)) s["closedByName"] = q.text(11);
  if (!q.isNull(12)) s["notes"] = q.text(12);
  // The three maps are shown only once the session is closed. An open till has no settled expected
  // amount, since the next sale or movement would change it.
  if (q.text(6) == "CLOSED") {
    s["expected"] = storedMap(q, 14);
    s["declared"] = storedMap(q, 15);
    s["difference"] = storedMap(q, 16);
  }
  if (!q.isNull(17)) s["recountedAt"] = q.text(17);
  if (!q.isNull(18)) s["recountedByName"] = q.text(18);
  return s;
}

// A refund is kept among the session's movements, out of the cash like a sangria, but it is no
// movement of the till's own: the session lists it in its sales.
const std::string kRefundMovement = "devolucao";

// Used both for a session that does not exist and for one in a store out of the caller's reach, so
// the answer does not reveal which it was.
ApiError sessionNotFound() { return ApiError::notFound("Caixa não encontrada."); }

// The state of a session, read inside the caller's transaction before a change.
struct SessionState {
  std::string storeId, postoId, status;
  bool autoClosed = false;
  std::string expected;
};

// Looks the session up by tenant as well as id, so another company's id gives nullopt. The NULLs
// are replaced here, leaving callers with an empty posto for a store's own till and '{}' for
// expected amounts not yet set.
std::optional<SessionState> stateOf(Db& db, const std::string& tenantId, const std::string& id) {
  Stmt q(db,
         "SELECT store_id, COALESCE(posto_id, ''), status, auto_closed, COALESCE(expected, '{}') FROM cash_sessions "
         "WHERE tenant_id = ? AND id = ?");
  q.bindAll(tenantId, id);
  if (!q.step()) return std::nullopt;
  return SessionState{q.text(0), q.text(1), q.text(2), q.integer(3) != 0, q.text(4)};
}

// Angola keeps no summer time, so a Luanda day always has this length and adding it to one
// midnight gives the next.
constexpr int64_t kDayMs = 86400 * 1000;

// Luanda's midnight that began the day of `ms`, as an instant.
int64_t luandaDayStart(int64_t ms) { return (ms + kLuandaOffsetMs) / kDayMs * kDayMs - kLuandaOffsetMs; }

// A non-cash refund (the sale was paid by card or transfer): no money leaves the drawer, so it
// is counted apart from the cash refunds and from every expected amount.
const std::string kOtherRefundMovement = "devolucao_outro";

}  // namespace

// Reads the movements and sales of one session, answering them as JSON and adding the same amounts
// to t for the sums made by callers. It adds to what t already holds, so t must start at zero
// apart from openingFloat, which is the caller's to set.
json CashSessions::figures(const std::string& tenantId, const std::string& sessionId, TillFigures& t) {
  json movements = json::array();
  int64_t refunds = 0, otherRefunds = 0, otherCount = 0;
  {
    Stmt m(db_,
           "SELECT id, type, amount_cents, reason, by_name, at FROM cash_movements "
           "WHERE tenant_id = ? AND session_id = ? ORDER BY seq");
    m.bindAll(tenantId, sessionId);
    while (m.step()) {
      const std::string type = m.text(1);
      const int64_t cents = m.integer(2);
      // Refunds leave the loop before the movements array, so they show only as counts and totals
      // under sales. Those paid otherwise than in cash stay in local counters and never reach t,
      // which keeps them out of the expected amounts.
      if (type == kRefundMovement) {
        t.refunds += cents;
        ++refunds;
        continue;
      }
      if (type == kOtherRefundMovement) {
        otherRefunds += cents;
        ++otherCount;
        continue;
      }
      (type == "sangria" ? t.sangrias : t.entradas) += cents;
      movements.push_back({{"id", m.text(0)},
                           {"type", type},
                           {"amount", fromCents(cents)},
                           {"reason", m.text(3)},
                           {"by", m.text(4)},
                           {"at", m.text(5)}});
    }
  }
  // An aggregate without GROUP BY gives one row even when nothing was sold, and COALESCE turns its
  // NULL sum into 0, so the step needs no check.
  Stmt s(db_, "SELECT COUNT(*), COALESCE(SUM(total_cents), 0) FROM cash_sales WHERE tenant_id = ? AND session_id = ?");
  s.bindAll(tenantId, sessionId);
  s.step();
  const int64_t count = s.integer(0), total = s.integer(1);
  // These are net amounts by method, while the total above comes from the sales themselves. A
  // method without payments has no row and so no entry in the map.
  Stmt p(db_,
         "SELECT method, SUM(net_cents) FROM cash_sale_payments WHERE tenant_id = ? AND session_id = ? "
         "GROUP BY method");
  p.bindAll(tenantId, sessionId);
  while (p.step()) t.salesByMethod[p.text(0)] = p.integer(1);
  return {{"movements", movements},
          {"sales",
           {{"count", count},
            {"total", fromCents(total)},
            {"refunds", refunds},
            {"refundsTotal", fromCents(t.refunds)},
            {"otherRefunds", otherCount},
            {"otherRefundsTotal", fromCents(otherRefunds)},
            {"byMethod", methodJson(t.salesByMethod)}}}};
}

// Puts the whole session together: its own columns, then the movements and sales from figures
// merged into the same object. It checks no access, so callers that serve a person test the
// store's reach themselves.
std::optional<json> CashSessions::load(const std::string& tenantId, const std::string& id) {
  auto conn = db_.connection();
  json s;
  int64_t openingFloat = 0;
  {
    Stmt q(db_, "SELECT " + kSessionColumns + " FROM cash_sessions WHERE tenant_id = ? AND id = ?");
    q.bindAll(tenantId, id);
    if (!q.step()) return std::nullopt;
    s = sessionColumns(q);
    openingFloat = q.integer(5);
  }
  TillFigures t;
  t.openingFloat = openingFloat;
  s.update(figures(tenantId, id, t));
  return s;
}

static bool readsTills(const Reach& reach) { return reach.may({"cash", "sell", "reports", "activity"}); }

// A session outside the caller's stores answers like a missing one. The store is known only after
// loading, so that check comes second.
std::optional<json> CashSessions::get(const Reach& reach, const std::string& id) {
  if (!readsTills(reach)) return std::nullopt;
  auto s = load(reach.tenantId(), id);
  if (!s || !reach.reachesStore(s->value("storeId", ""))) return std::nullopt;
  return s;
}

std::optional<json> CashSessions::current(const Reach& reach, const Till& till) {
  if (!readsTills(reach) || !reach.reachesStore(till.storeId)) return std::nullopt;
  const std::string& tenantId = reach.tenantId();
  auto conn = db_.connection();
  std::string id;
  {
    // A till of a day that ended is closed, whether or not the timed job has flagged it yet.
    Stmt q(db_, "SELECT id FROM cash_sessions WHERE tenant_id = ? AND till = ? AND status = 'OPEN' AND opened_at >= ?");
    // The dates are compared as text, which works only while opened_at, written from the clock's
    // nowIso, and isoFromMs share one format that sorts by time.
    q.bindAll(tenantId, till.key(), isoFromMs(luandaDayStart(clock_.nowMs())));
    if (!q.step()) return std::nullopt;
    id = q.text(0);
  }
  return load(tenantId, id);
}

// Opens a till, at most one open session per till key. The second field of the answer tells
// whether the session was already there: true for a repeated request, false for a new one.
Result<CashOpened> CashSessions::open(const Reach& reach, const CashOpen& req) {
  const std::string& tenantId = reach.tenantId();
  if (!reach.reachesStore(req.till.storeId))
    return ApiError::forbidden("Não tem acesso a esta loja.", "STORE_FORBIDDEN");
  Transaction tx(db_);
  // This comes before the search for an open till, since a request sent again would otherwise be
  // refused because of the very session it created. The known session is returned as it now
  // stands, even if closed since.
  if (auto known = load(tenantId, req.id)) {
    if (!reach.reachesStore(known->value("storeId", ""))) return sessionNotFound();
    return CashOpened{*known, true};
  }
  {
    // A till forgotten on an earlier day is closed before the next query, so that it does not keep
    // today's from opening. One opened today is left alone and leads to the refusal below.
    Stmt ended(db_, "SELECT id FROM cash_sessions WHERE tenant_id = ? AND till = ? AND status = 'OPEN'");
    ended.bindAll(tenantId, req.till.key());
    if (ended.step()) closeIfDayEnded(tenantId, ended.text(0));
  }
  {
    Stmt q(db_, "SELECT COALESCE(name, '') FROM cash_sessions WHERE tenant_id = ? AND till = ? AND status = 'OPEN'");
    q.bindAll(tenantId, req.till.key());
    if (q.step()) {
      std::string text = req.till.postoId.empty() ? "Já há uma caixa aberta nesta loja"
                                                  : "Já há uma caixa aberta neste posto";
      if (!q.text(0).empty()) text += ", aberta por " + q.text(0);
      return ApiError(ErrorCode("CASH_ALREADY_OPEN"), text + ". Actualize o Balcão para a ver.");
    }
  }
  // opened_at is the service's time and decides which day the till belongs to; the time given by
  // the client is kept beside it and plays no part in that.
  const std::string now = clock_.nowIso();
  Stmt ins(
      db_,
      "INSERT INTO cash_sessions (tenant_id, id, store_id, posto_id, till, uid, name, opening_float_cents, status, "
      "opened_at, opened_at_client, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'OPEN', ?, ?, ?)");
  ins.bindAll(tenantId, req.id, req.till.storeId, optionalText(req.till.postoId), req.till.key(), req.uid,
              optionalText(req.name), req.openingFloat, now, optionalText(req.openedAtClient), now)
      .run();
  tx.commit();
  return CashOpened{*load(tenantId, req.id), false};
}

Result<json> CashSessions::addMovement(const Reach& reach, const std::string& sessionId, const CashMovementIn& m) {
  const std::string& tenantId = reach.tenantId();
  Transaction tx(db_);
  auto state = stateOf(db_, tenantId, sessionId);
  if (!state || !reach.reachesStore(state->storeId)) return sessionNotFound();
  {
    // A repeated id in the same session answers the session without inserting again. It is tested
    // before the closed check, so a retry that arrives after the close still succeeds. The same id
    // in another session is refused, as the movement cannot belong to both.
    Stmt known(db_, "SELECT session_id FROM cash_movements WHERE tenant_id = ? AND id = ?");
    known.bindAll(tenantId, m.id);
    if (known.step()) {
      if (known.text(0) != sessionId)
        return ApiError::badRequest("Este movimento já foi registado noutra caixa.", "INVALID_ID");
      return *load(tenantId, sessionId);
    }
  }
  // The order matters: a session already closed is refused at once, and only an open one is tested
  // for a day that has ended.
  if (state->status != "OPEN" || closeIfDayEnded(tenantId, sessionId))
    return ApiError(ErrorCode("CASH_SESSION_CLOSED"), "Esta caixa já foi fechada: o movimento não foi registado.");
  {
    Stmt closed(db_, "SELECT 1 FROM stores WHERE tenant_id = ? AND id = ? AND active = 0");
    closed.bindAll(tenantId, state->storeId);
    if (closed.step())
      return ApiError(ErrorCode("STORE_CLOSED"), "Esta loja está fechada: o movimento não foi registado.");
  }
  if (m.type == "sangria") {
    // No more cash leaves than the drawer holds: the float, the cash sales net of change and the
    // entradas, less the sangrias and the cash refunds.
    const TillFigures t = tillFigures(tenantId, sessionId);
    // The drawer is read in the same transaction as the insert. With a float of 10000 cents, cash
    // sales of 5000, entradas of 2000, sangrias of 3000 and cash refunds of 1000 it holds 13000,
    // the most a new sangria may take.
    if (auto refused = sangriaRefusal(t, m.amount)) return ApiError(ErrorCode("INVALID_FIELD"), *refused);
  }
  const std::string now = clock_.nowIso();
  Stmt ins(db_,
           "INSERT INTO cash_movements (tenant_id, id, session_id, type, amount_cents, reason, by_name, at) "
           "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  ins.bindAll(tenantId, m.id, sessionId, m.type, m.amount, m.reason, m.by, now).run();
  Stmt up(db_, "UPDATE cash_sessions SET updated_at = ? WHERE tenant_id = ? AND id = ?");
  up.bindAll(now, tenantId, sessionId).run();
  tx.commit();
  return *load(tenantId, sessionId);
}

// Closes a till with the amounts a person counted. It does not test the day, so a till from
// yesterday that is still open can be closed here with a real count instead of the empty one of
// the automatic close.
Result<json> CashSessions::close(const Reach& reach, const std::string& sessionId, const CashClose& c) {
  const std::string& tenantId = reach.tenantId();
  Transaction tx(db_);
  auto state = stateOf(db_, tenantId, sessionId);
  if (!state || !reach.reachesStore(state->storeId)) return sessionNotFound();
  // Closing twice keeps the first close: the second request gets the session as it is, and its
  // declared amounts are not used.
  if (state->status != "OPEN") return *load(tenantId, sessionId);
  // The expected amounts are worked out from the rows at this moment and stored. After this only a
  // late offline sale changes them, through recountClosed.
  const TillFigures t = tillFigures(tenantId, sessionId);
  const MethodCents expected = expectedAmounts(t);
  const std::string now = clock_.nowIso();
  Stmt up(db_,
          "UPDATE cash_sessions SET status = 'CLOSED', closed_at = ?, closed_at_client = ?, closed_by_name = ?, "
          "notes = ?, expected = ?, declared = ?, difference = ?, updated_at = ? WHERE tenant_id = ? AND id = ?");
  up.bindAll(now, optionalText(c.closedAtClient), optionalText(c.by), optionalText(c.notes),
             methodJson(expected).dump(), methodJson(c.declared).dump(),
             methodJson(differences(expected, c.declared)).dump(), now, tenantId, sessionId)
      .run();
  tx.commit();
  return *load(tenantId, sessionId);
}

// Enters the count that was missing when a till was closed automatically. A till closed by a
// person is refused, as its count was given at the close. auto_closed stays set, so a later
// recount is allowed and replaces the earlier one.
Result<json> CashSessions::recount(const Reach& reach, const std::string& sessionId, const MethodCents& declared,
                                   const std::string& by) {
  const std::string& tenantId = reach.tenantId();
  Transaction tx(db_);
  auto state = stateOf(db_, tenantId, sessionId);
  if (!state || !reach.reachesStore(state->storeId)) return sessionNotFound();
  if (state->status == "OPEN")
    return ApiError(ErrorCode("RECOUNT_REFUSED"), "Esta caixa ainda está aberta: a contagem faz-se no fecho.");
  if (!state->autoClosed) return ApiError(ErrorCode("RECOUNT_REFUSED"));
  // The stored expected amounts are used, not worked out again: recountClosed has already brought
  // them up to date for sales that arrived after the close.
  const MethodCents expected = methodCentsOf(json::parse(state->expected, nullptr, false));
  const std::string now = clock_.nowIso();
  Stmt up(db_,
          "UPDATE cash_sessions SET declared = ?, difference = ?, recounted_at = ?, recounted_by_name = ?, "
          "updated_at = ? WHERE tenant_id = ? AND id = ?");
  up.bindAll(methodJson(declared).dump(), methodJson(differences(expected, declared)).dump(), now, optionalText(by),
             now, tenantId, sessionId)
      .run();
  tx.commit();
  return *load(tenantId, sessionId);
}

// Pages the sessions of the stores the caller reaches, the latest opened first. No store list
// means no limit by store, while an empty list means no store at all.
json CashSessions::list(const Reach& reach, const PageRequest& page) {
  const std::string& tenantId = reach.tenantId();
  const auto& storeIds = reach.stores();
  auto conn = db_.connection();
  // Answered without a query, since the condition below would otherwise be built with nothing
  // inside its parentheses.
  if (storeIds && storeIds->empty()) return pagedList(json::array(), page, 0);
  std::string where = "tenant_id = ?";
  if (storeIds) {
    where += " AND store_id IN (";
    for (size_t i = 0; i < storeIds->size(); ++i) where += i ? ", ?" : "?";
    where += ")";
  }
  // Binds the values in the order of the placeholders in where and returns the next free position.
  // With a tenant and three stores it returns 5, so the page size goes to 5 and the offset to 6.
  auto bindScope = [&](Stmt& q) {
    int i = 1;
    q.bind(i++, tenantId);
    if (storeIds)
      for (const auto& s : *storeIds) q.bind(i++, s);
    return i;
  };
  Stmt count(db_, "SELECT COUNT(*) FROM cash_sessions WHERE " + where);
  bindScope(count);
  count.step();
  const int64_t total = count.integer(0);
  std::vector<std::string> ids;
  {
    // rowid settles sessions opened at the same instant, so that a row does not move between
    // pages. Only the ids are collected here, and the statement is finished before load runs its
    // own queries for each session.
    Stmt q(db_,
           "SELECT id FROM cash_sessions WHERE " + where + " ORDER BY opened_at DESC, rowid DESC LIMIT ? OFFSET ?");
    const int next = bindScope(q);
    q.bind(next, page.pageSize);
    q.bind(next + 1, page.offset());
    while (q.step()) ids.push_back(q.text(0));
  }
  json items = json::array();
  for (const auto& id : ids)
    if (auto s = load(tenantId, id)) items.push_back(std::move(*s));
  return pagedList(std::move(items), page, total);
}

// Enters a sale in its till; nullopt means it was recorded and an error says why not. There is no
// Reach here: the sale's store and posto must instead match those of the session.
std::optional<ApiError> CashSessions::recordSale(const std::string& tenantId, const TillSale& sale) {
  if (sale.sessionId.empty()) return ApiError(ErrorCode("NO_OPEN_CASH_SESSION"));
  Transaction tx(db_);
  auto state = stateOf(db_, tenantId, sale.sessionId);
  if (!state)
    return ApiError(ErrorCode("NO_OPEN_CASH_SESSION"), "A caixa desta venda não existe: abra a caixa e tente de novo.");
  if (state->storeId != sale.storeId)
    return ApiError(ErrorCode("NO_OPEN_CASH_SESSION"), "A caixa desta venda é de outra loja.");
  if (state->postoId != sale.postoId)
    return ApiError(ErrorCode("NO_OPEN_CASH_SESSION"), "A caixa desta venda é de outro posto.");
  // An online sale goes only into a till of today: one whose day ended is closed first.
  const bool late = state->status != "OPEN" || (!sale.offline && closeIfDayEnded(tenantId, sale.sessionId));
  if (late && !sale.offline)
    return ApiError(ErrorCode("NO_OPEN_CASH_SESSION"),
                    "A caixa desta venda já foi fechada: abra a caixa e tente de novo.");
  // Checked before the first insert, so payments that do not fit the total leave neither a sale
  // nor a payment row.
  if (auto refused = paymentsRefusal(sale.payments, sale.total))
    return ApiError(ErrorCode("INVALID_DOCUMENT"), *refused);
  Stmt ins(
      db_,
      "INSERT INTO cash_sales (tenant_id, document_number, session_id, total_cents, sold_at) VALUES (?, ?, ?, ?, ?)");
  ins.bindAll(tenantId, sale.number, sale.sessionId, sale.total, sale.soldAt).run();
  // Payments are stored net of change: 5000 cents handed over in cash for a total of 4200 add 4200
  // to the till, which is what stays in the drawer.
  for (const auto& p : netPayments(sale.payments, sale.total)) {
    Stmt pay(db_,
             "INSERT INTO cash_sale_payments (tenant_id, document_number, session_id, method, net_cents) "
             "VALUES (?, ?, ?, ?, ?)");
    pay.bindAll(tenantId, sale.number, sale.sessionId, p.method, p.cents).run();
  }
  // Only an offline sale gets here with late set: it was made while the service was out of reach
  // and its till has been closed since. It must follow the inserts, because the new expected
  // amounts are summed from those rows.
  if (late) recountClosed(tenantId, sale.sessionId);
  Stmt up(db_, "UPDATE cash_sessions SET updated_at = ? WHERE tenant_id = ? AND id = ?");
  up.bindAll(clock_.nowIso(), tenantId, sale.sessionId).run();
  tx.commit();
  return std::nullopt;
}

// Enters a credit note's refund and answers the session that holds it, or nullopt when there is
// nothing to refund or no till of today to put it in. Unlike recordSale, nullopt here means
// nothing was recorded.
std::optional<std::string> CashSessions::recordRefund(const std::string& tenantId, const TillRefund& refund) {
  if (refund.cents <= 0) return std::nullopt;
  Transaction tx(db_);
  // The ids are derived from the credit note's number, so the same note always gives the same two
  // and a repeat is recognised. Both are looked up because a refund wholly in cash, or wholly not,
  // writes just one of them.
  const std::string movementId = "nc:" + refund.number, otherId = "nc:" + refund.number + ":outro";
  {
    Stmt known(db_, "SELECT session_id FROM cash_movements WHERE tenant_id = ? AND id IN (?, ?) LIMIT 1");
    known.bindAll(tenantId, movementId, otherId);
    if (known.step()) return known.text(0);
  }
  // The sale's own till while it is open (and of today), else the till the refunding computer has
  // open now: its station's, or the store's own for a computer that is no station.
  std::string sessionId;
  if (!refund.saleSessionId.empty()) {
    auto state = stateOf(db_, tenantId, refund.saleSessionId);
    if (state && state->status == "OPEN" && !closeIfDayEnded(tenantId, refund.saleSessionId))
      sessionId = refund.saleSessionId;
  }
  if (sessionId.empty()) {
    const Till till{refund.storeId, refund.postoId};
    Stmt q(db_, "SELECT id FROM cash_sessions WHERE tenant_id = ? AND till = ? AND status = 'OPEN'");
    q.bindAll(tenantId, till.key());
    if (!q.step()) return std::nullopt;
    sessionId = q.text(0);
    if (closeIfDayEnded(tenantId, sessionId)) return std::nullopt;
  }
  // Splits the refund into cash and the rest, the cash held between 0 and the whole. For 5000
  // cents with cashCents 3000 the rows are 3000 and 2000; with cashCents 8000 there is one cash
  // row of 5000 and the empty part is skipped.
  const int64_t cash = std::clamp<int64_t>(refund.cashCents, 0, refund.cents);
  const std::string now = clock_.nowIso();
  const std::string reason = "Nota de crédito " + refund.number;
  for (const auto& [id, type, cents] : {std::tuple{movementId, kRefundMovement, cash},
                                        std::tuple{otherId, kOtherRefundMovement, refund.cents - cash}}) {
    if (cents <= 0) continue;
    Stmt ins(db_,
             "INSERT INTO cash_movements (tenant_id, id, session_id, type, amount_cents, reason, by_name, at) "
             "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    ins.bindAll(tenantId, id, sessionId, type, cents, reason, refund.by, now).run();
  }
  Stmt up(db_, "UPDATE cash_sessions SET updated_at = ? WHERE tenant_id = ? AND id = ?");
  up.bindAll(now, tenantId, sessionId).run();
  tx.commit();
  return sessionId;
}

// Sums the cash given back for these credit notes. The non-cash part has another id and type and
// is left out, and a note with no cash movement adds 0. Each number is looked up separately, so
// one listed twice counts twice.
int64_t CashSessions::cashRefunded(const std::string& tenantId, const std::vector<std::string>& creditNotes) {
  int64_t total = 0;
  for (const auto& number : creditNotes) {
    Stmt q(db_,
           "SELECT COALESCE(SUM(amount_cents), 0) FROM cash_movements WHERE tenant_id = ? AND id = ? AND type = ?");
    q.bindAll(tenantId, "nc:" + number, kRefundMovement);
    if (q.step()) total += q.integer(0);
  }
  return total;
}

// The float and the summed rows of one session, ready for expectedAmounts or sangriaRefusal. The
// row is read without checking that it exists, so callers must have found the session first.
TillFigures CashSessions::tillFigures(const std::string& tenantId, const std::string& sessionId) {
  TillFigures t;
  {
    Stmt q(db_, "SELECT opening_float_cents FROM cash_sessions WHERE tenant_id = ? AND id = ?");
    q.bindAll(tenantId, sessionId);
    q.step();
    t.openingFloat = q.integer(0);
  }
  (void)figures(tenantId, sessionId, t);
  return t;
}

// Brings a closed session's expected amounts and difference up to date after a late sale, leaving
// what was declared untouched. If 20000 cents of cash were expected and 18000 declared, a late
// cash sale of 3000 makes it 23000 expected, compared again with 18000. It opens no transaction
// and relies on the caller's.
void CashSessions::recountClosed(const std::string& tenantId, const std::string& sessionId) {
  TillFigures t;
  MethodCents declared;
  {
    Stmt q(db_,
           "SELECT opening_float_cents, COALESCE(declared, '{}') FROM cash_sessions WHERE tenant_id = ? AND id = ?");
    q.bindAll(tenantId, sessionId);
    q.step();
    t.openingFloat = q.integer(0);
    declared = methodCentsOf(json::parse(q.text(1), nullptr, false));
  }
  (void)figures(tenantId, sessionId, t);
  const MethodCents expected = expectedAmounts(t);
  Stmt up(db_, "UPDATE cash_sessions SET expected = ?, difference = ? WHERE tenant_id = ? AND id = ?");
  up.bindAll(methodJson(expected).dump(), methodJson(differences(expected, declared)).dump(), tenantId, sessionId)
      .run();
}

// Closes the session if it is open and began before today in Luanda, and tells whether it did.
// False covers a session of today, one already closed and one that does not exist, so it can be
// called again without effect.
bool CashSessions::closeIfDayEnded(const std::string& tenantId, const std::string& sessionId) {
  const int64_t today = luandaDayStart(clock_.nowMs());
  Transaction tx(db_);
  std::string openedAt, storeId, postoId;
  {
    Stmt q(db_,
           "SELECT opened_at, store_id, COALESCE(posto_id, ''), opening_float_cents FROM cash_sessions "
           "WHERE tenant_id = ? AND id = ? AND status = 'OPEN' AND opened_at < ?");
    q.bindAll(tenantId, sessionId, isoFromMs(today));
    if (!q.step()) return false;
    openedAt = q.text(0);
    storeId = q.text(1);
    postoId = q.text(2);
  }
  // The close is dated at the midnight that ended the opening day, not at the time of this call: a
  // till opened on 1 March at 09:00 and found on 3 March closes at 00:00 on 2 March, Luanda time.
  // An opening date that cannot be read counts as yesterday, which gives the midnight that began
  // today.
  const int64_t opened = msFromIso(openedAt).value_or(today - 1);
  const std::string midnight = isoFromMs(luandaDayStart(opened) + kDayMs);
  const TillFigures t = tillFigures(tenantId, sessionId);
  const MethodCents expected = expectedAmounts(t);
  // Nobody counted the drawer, so the declared map is empty and the difference is taken against
  // nothing until recount supplies real amounts.
  const MethodCents declared;
  Stmt up(db_,
          "UPDATE cash_sessions SET status = 'CLOSED', auto_closed = 1, closed_at = ?, expected = ?, declared = ?, "
          "difference = ?, updated_at = ? WHERE tenant_id = ? AND id = ?");
  up.bindAll(midnight, methodJson(expected).dump(), methodJson(declared).dump(),
             methodJson(differences(expected, declared)).dump(), clock_.nowIso(), tenantId, sessionId)
      .run();
  ActivityNote n{"cash", "cash.close", "Caixa fechada automaticamente à meia-noite"};
  // The activity carries the midnight of the close, while the present time is passed separately
  // below. It is written before the commit, in the same transaction as the close it describes.
  n.at = midnight;
  n.actorName = "Fecho automático";
  n.storeId = storeId;
  n.postoId = postoId;
  recordActivity(db_, tenantId, n, clock_.nowIso());
  tx.commit();
  return true;
}

// The timed sweep over the tills of every company; it returns how many it closed itself. The list
// is read in full first, so no query is still open while the sessions are being changed.
size_t CashSessions::closeForgotten() {
  const int64_t today = luandaDayStart(clock_.nowMs());
  std::vector<std::pair<std::string, std::string>> open;
  {
    auto conn = db_.connection();
    Stmt q(db_, "SELECT tenant_id, id FROM cash_sessions WHERE status = 'OPEN' AND opened_at < ?");
    q.bindAll(isoFromMs(today));
    while (q.step()) open.emplace_back(q.text(0), q.text(1));
  }
  size_t closed = 0;
  for (const auto& [tenantId, id] : open)
    if (closeIfDayEnded(tenantId, id)) ++closed;  // one short transaction each; one closed meanwhile is left
  return closed;
}

}  // namespace zcloud
