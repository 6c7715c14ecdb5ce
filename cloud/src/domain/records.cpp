/*
 * Keeps each record as one JSON object in a row of the records table, while the columns beside it
 * carry what the SQL filters and sorts on. Every write that stores a body therefore sets both
 * together. Writes look before they act inside one transaction and commit only when they succeed.
 * get is the gate of the reach: update, remove and a replayed create all pass through it, so the
 * three answer alike for a record the caller does not reach.
 */
#include "domain/records.h"

#include "core/crypto.h"

namespace zcloud {

using nlohmann::json;

// Text that does not parse gives a discarded value instead of a throw, and that or anything else
// but an object becomes {}, so callers can look up members at once.
static json stored(const std::string& data) {
  json j = json::parse(data, nullptr, false);
  return j.is_object() ? j : json::object();
}

std::string nextUpdatedAt(const Clock& clock, const std::string& previous) {
  int64_t now = clock.nowMs();
  // With 10.500 stored and 10.498 on the clock the answer is 10.501. A previous text that does not
  // parse leaves the clock's time.
  if (auto prev = msFromIso(previous); prev && now <= *prev) now = *prev + 1;
  return isoFromMs(now);
}

bool isStaleBase(const std::optional<std::string>& base, const std::string& current) {
  if (!base || base->empty()) return false;
  auto b = msFromIso(*base);
  auto have = msFromIso(current);
  // Compared as instants when both parse, so two spellings of one moment match; otherwise as text.
  // A base later than the record is stale too.
  return (b && have) ? *b != *have : *base != current;
}

Result<std::string> clientId(const json& body, const std::string& prefix) {
  if (!body.is_object()) return ApiError::badRequest("Pedido inválido.");
  auto it = body.find("id");
  if (it == body.end() || it->is_null()) return newId(prefix);
  if (!it->is_string() || !isValidRecordId(it->get<std::string>()))
    return ApiError::badRequest("Identificador inválido.", "INVALID_ID");
  return it->get<std::string>();
}

// The number is fixed, so each statement using this must bind storesBind() as its fourth
// parameter.
static const std::string kReached = Reach::storeOrNoneIn("store_id", "?4");

std::optional<json> Records::anyStore(const RecordKind& k, const std::string& tenantId, const std::string& id) {
  Stmt q(db_, "SELECT data FROM records WHERE tenant_id = ? AND kind = ? AND id = ?");
  q.bindAll(tenantId, k.kind, id);
  if (!q.step()) return std::nullopt;
  return stored(q.text(0));
}

Result<Created> Records::create(const RecordKind& k, const Reach& reach, const std::string& storeId, json body) {
  const std::string& tenantId = reach.tenantId();
  if (!body.is_object()) return ApiError::badRequest("Pedido inválido.");
  auto madeId = ZUV_TRY(clientId(body, k.idPrefix));
  const std::string id = madeId;
  Transaction tx(db_);
  // The lookup ignores the reach on purpose: an id taken in a store out of reach ends in get's 404
  // instead of running into the insert.
  if (anyStore(k, tenantId, id)) {
    auto existing = ZUV_TRY(get(k, reach, id));
    return Created{existing, true};
  }
  const std::string now = clock_.nowIso();
  body["id"] = id;
  body["createdAt"] = now;
  body["updatedAt"] = now;
  if (!storeId.empty()) body["storeId"] = storeId;
  Stmt ins(db_,
           "INSERT INTO records (tenant_id, kind, id, store_id, data, created_at, updated_at) "
           "VALUES (?, ?, ?, ?, ?, ?, ?)");
  ins.bindAll(tenantId, k.kind, id, storeId.empty() ? std::optional<std::string>() : storeId, body.dump(), now, now)
      .run();
  tx.commit();
  return Created{body, false};
}

Result<json> Records::get(const RecordKind& k, const Reach& reach, const std::string& id) {
  auto conn = db_.connection();
  Stmt q(db_, "SELECT data FROM records WHERE tenant_id = ?1 AND kind = ?2 AND id = ?3 AND " + kReached);
  q.bindAll(reach.tenantId(), k.kind, id, reach.storesBind());
  if (!q.step()) return ApiError::notFound();
  return stored(q.text(0));
}

Result<json> Records::update(const RecordKind& k, const Reach& reach, const std::string& id, json body,
                             const std::optional<std::string>& baseUpdatedAt) {
  const std::string& tenantId = reach.tenantId();
  if (!body.is_object()) return ApiError::badRequest("Pedido inválido.");
  Transaction tx(db_);
  auto current = ZUV_TRY(get(k, reach, id));
  json& cur = current;
  const std::string curUpdated = cur.value("updatedAt", "");
  if (isStaleBase(baseUpdatedAt, curUpdated)) return ApiError::conflict(cur);
  // The stored identity and bookkeeping win over whatever the body says about them.
  body["id"] = id;
  // The body replaces the record whole, so what it leaves out is gone; a record without a
  // createdAt takes its last update time.
  body["createdAt"] = cur.value("createdAt", curUpdated);
  if (cur.contains("storeId"))
    body["storeId"] = cur["storeId"];
  else
    body.erase("storeId");
  body["updatedAt"] = nextUpdatedAt(clock_, curUpdated);
  Stmt up(db_, "UPDATE records SET data = ?, updated_at = ? WHERE tenant_id = ? AND kind = ? AND id = ?");
  up.bindAll(body.dump(), body["updatedAt"].get<std::string>(), tenantId, k.kind, id).run();
  tx.commit();
  return body;
}

Result<bool> Records::remove(const RecordKind& k, const Reach& reach, const std::string& id) {
  Transaction tx(db_);
  // get alone answers 404 in both cases and could not tell a repeated delete from a record out of
  // reach.
  if (!anyStore(k, reach.tenantId(), id)) return false;
  if (!get(k, reach, id)) return ApiError::notFound();
  Stmt del(db_, "DELETE FROM records WHERE tenant_id = ? AND kind = ? AND id = ?");
  del.bindAll(reach.tenantId(), k.kind, id).run();
  tx.commit();
  return true;
}

json Records::list(const RecordKind& k, const Reach& reach, const std::string& storeId, const PageRequest& page) {
  auto conn = db_.connection();
  // An empty ?3 switches the store filter off; a given store leaves out the company's records, as
  // null equals nothing. Count and page share this text, so they agree.
  const std::string where = "WHERE tenant_id = ?1 AND kind = ?2 AND (?3 = '' OR store_id = ?3) AND " + kReached;
  Stmt count(db_, "SELECT COUNT(*) FROM records " + where);
  count.bindAll(reach.tenantId(), k.kind, storeId, reach.storesBind());
  count.step();
  const int64_t total = count.integer(0);
  // The id settles equal creation times, so pages neither repeat nor skip records.
  Stmt q(db_, "SELECT data FROM records " + where + " ORDER BY created_at DESC, id LIMIT ?5 OFFSET ?6");
  q.bindAll(reach.tenantId(), k.kind, storeId, reach.storesBind(), page.pageSize, page.offset());
  json items = json::array();
  while (q.step()) items.push_back(stored(q.text(0)));
  return pagedList(std::move(items), page, total);
}

}  // namespace zcloud
