/*
 * Checks supplier data from a JSON body, keeps it in the suppliers table and mirrors its
 * searchable text in suppliers_search under the same rowid. create and update pass the body
 * through checkedSupplier, write the row and then call writeSearch in the same transaction, so
 * both tables change together; remove deletes from both. get is also the lookup create and update
 * start with, and the read that gives them their answer.
 */
#include "domain/suppliers.h"

#include <cctype>

#include "core/fields.h"
#include "core/text.h"
#include "domain/customers.h"
#include "domain/detail/search_sql.h"

namespace zcloud {

using nlohmann::json;

namespace {

struct SupplierInput {
  std::string name, nif, phone, email, address, notes;
};

// The first rule that fails decides the error. Texts are trimmed before any rule, so a name made
// of blanks counts as empty. The positions in raw follow keys: a key inserted in the middle shifts
// the ones after it.
Result<SupplierInput> checkedSupplier(const json& body) {
  Fields f(body);
  std::string raw[6];
  const char* keys[] = {"name", "nif", "phone", "email", "address", "notes"};
  for (int i = 0; i < 6; ++i) {
    auto t = ZUV_TRY(f.text(keys[i]));
    raw[i] = trimText(t);
  }
  SupplierInput s;
  s.name = raw[0];
  if (s.name.empty()) return ApiError::badRequest("Indique o nome do fornecedor.", "INVALID_NAME");
  if (utf8Length(s.name) > 160 || hasControlChars(s.name))
    return ApiError::badRequest("O nome do fornecedor pode ter no máximo 160 caracteres.", "INVALID_NAME");
  // Normalized before it is tested, and stored in that form, which is what the exact match on
  // s.nif in list compares with. An empty one is accepted.
  s.nif = normalizeNif(raw[1]);
  if (!s.nif.empty() && !isValidNif(s.nif)) return ApiError::badRequest(kInvalidNifMessage, "INVALID_NIF");
  auto phone = formatAngolanPhone(raw[2]);
  if (!phone) return ApiError::badRequest("Telefone inválido: 9 dígitos a começar por 9.", "INVALID_PHONE");
  // What is stored is the formatted phone, not the text as typed.
  s.phone = *phone;
  s.email = raw[3];
  // Checks the form only: "a@b" passes, while a text with a space or without an '@' is refused.
  // Empty is allowed.
  if (!s.email.empty() && (utf8Length(s.email) > 254 || s.email.find('@') == std::string::npos ||
                           s.email.find_first_of(" \t\r\n") != std::string::npos || hasControlChars(s.email)))
    return ApiError::badRequest("Indique um email válido.", "INVALID_EMAIL");
  s.address = raw[4];
  if (utf8Length(s.address) > 240 || hasControlChars(s.address))
    return ApiError::badRequest("A morada pode ter no máximo 240 caracteres.", "INVALID_ADDRESS");
  s.notes = raw[5];
  // Only this copy loses its line breaks and tabs, so that they pass the control character test;
  // the stored notes keep them.
  std::string probe = s.notes;
  for (char& c : probe)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  if (utf8Length(s.notes) > 500 || hasControlChars(probe))
    return ApiError::badRequest("As notas podem ter no máximo 500 caracteres.", "INVALID_VALUE");
  return s;
}

// supplierJson reads these columns by position, so a change of order or a new column has to be
// made in both places.
const char* kColumns =
    "SELECT s.id, s.name, s.nif, s.phone, s.email, s.address, s.notes, s.created_at, s.updated_at FROM suppliers s";

json supplierJson(Stmt& q) {
  return {{"id", q.text(0)},    {"name", q.text(1)},      {"nif", q.text(2)},
          {"phone", q.text(3)}, {"email", q.text(4)},     {"address", q.text(5)},
          {"notes", q.text(6)}, {"createdAt", q.text(7)}, {"updatedAt", q.text(8)}};
}

// Deletes before inserting, so the same steps serve a new supplier, where nothing is deleted, and
// a changed one. It must run in the transaction that wrote the supplier's row.
void writeSearch(Db& db, int64_t rowid, const SupplierInput& s) {
  Stmt del(db, "DELETE FROM suppliers_search WHERE rowid = ?");
  del.bind(1, rowid).run();
  // The phone is indexed twice, as formatted and as bare digits, so a search finds it typed either
  // way.
  std::string phoneDigits;
  // The cast matters: isdigit is undefined for negative values, which a plain char can hold.
  for (char ch : s.phone)
    if (std::isdigit(static_cast<unsigned char>(ch))) phoneDigits.push_back(ch);
  Stmt ins(db, "INSERT INTO suppliers_search (rowid, text) VALUES (?, ?)");
  ins.bind(1, rowid).bind(2, detail::searchDocument({s.name, s.nif, s.email, s.phone, phoneDigits})).run();
}

}  // namespace

json Suppliers::list(const Reach& reach, const std::string& q, const PageRequest& page) {
  const std::string& tenantId = reach.tenantId();
  auto conn = db_.connection();
  const auto search = detail::textSearch(q, tenantId, "suppliers", "s", "suppliers_search", {"s.nif = ?"});
  // In SQLite the unary plus keeps this term from using an index, so with a search text the
  // planner starts from the search instead of walking through all the tenant's suppliers.
  std::string where = search.sql.empty() ? " WHERE s.tenant_id = ?" : " WHERE +s.tenant_id = ?";
  std::vector<std::string> binds{tenantId};
  if (!search.sql.empty()) {
    where += " AND " + search.sql;
    // The values follow the order of the question marks in where: the tenant first, then those of
    // the search.
    binds.insert(binds.end(), search.binds.begin(), search.binds.end());
  }
  Stmt count(db_, "SELECT COUNT(*) FROM suppliers s" + where);
  detail::bindAllValues(count, binds);
  count.step();
  const int64_t total = count.integer(0);
  // The id settles the order of equal names, which keeps pages from overlapping.
  Stmt rows(db_, std::string(kColumns) + where + " ORDER BY s.name_key, s.id LIMIT ? OFFSET ?");
  detail::bindAllValues(rows, binds);
  // SQLite numbers parameters from 1, so LIMIT comes right after the filter's values: with the
  // tenant alone it is 2, and OFFSET is 3.
  const int next = static_cast<int>(binds.size()) + 1;
  rows.bind(next, page.pageSize).bind(next + 1, page.offset());
  json items = json::array();
  while (rows.step()) items.push_back(supplierJson(rows));
  return pagedList(std::move(items), page, total);
}

Result<json> Suppliers::get(const Reach& reach, const std::string& id) {
  const std::string& tenantId = reach.tenantId();
  auto conn = db_.connection();
  Stmt q(db_, std::string(kColumns) + " WHERE s.tenant_id = ? AND s.id = ?");
  q.bindAll(tenantId, id);
  if (!q.step()) return ApiError::notFound("Fornecedor não encontrado.");
  return supplierJson(q);
}

Result<Created> Suppliers::create(const Reach& reach, const json& body) {
  const std::string& tenantId = reach.tenantId();
  auto id = ZUV_TRY(clientId(body, "su"));
  Transaction tx(db_);
  // A repeated request gets the stored supplier, and its body is not checked again.
  if (auto known = get(reach, id)) return Created{*known, true};
  auto s = ZUV_TRY(checkedSupplier(body));
  const std::string now = clock_.nowIso();
  Stmt ins(db_,
           "INSERT INTO suppliers (tenant_id, id, name, name_key, nif, phone, email, address, notes, created_at, "
           "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  ins.bindAll(tenantId, id, s.name, foldForSearch(s.name), s.nif, s.phone, s.email, s.address, s.notes, now, now).run();
  // The rowid is read right after the insert, because the next insert on this connection, the one
  // in writeSearch, replaces it.
  writeSearch(db_, sqlite3_last_insert_rowid(db_.raw()), s);
  auto item = get(reach, id);
  tx.commit();
  return Created{*item, false};
}

Result<json> Suppliers::update(const Reach& reach, const std::string& id, const json& body,
                               const std::optional<std::string>& baseUpdatedAt) {
  const std::string& tenantId = reach.tenantId();
  Transaction tx(db_);
  auto current = ZUV_TRY(get(reach, id));
  // Tested before the body, so a caller with an outdated copy gets the current supplier back with
  // the conflict, and nothing is written.
  if (isStaleBase(baseUpdatedAt, current["updatedAt"])) return ApiError::conflict(current);
  auto s = ZUV_TRY(checkedSupplier(body));
  // RETURNING hands back the rowid that keys the search row, which saves a second query.
  Stmt up(db_,
          "UPDATE suppliers SET name = ?, name_key = ?, nif = ?, phone = ?, email = ?, address = ?, notes = ?, "
          "updated_at = ? WHERE tenant_id = ? AND id = ? RETURNING rowid");
  up.bindAll(s.name, foldForSearch(s.name), s.nif, s.phone, s.email, s.address, s.notes,
             nextUpdatedAt(clock_, current["updatedAt"]), tenantId, id);
  up.step();
  // Read while the returned row is current, before run() is called on the statement.
  const int64_t rowid = up.integer(0);
  up.run();
  writeSearch(db_, rowid, s);
  auto after = get(reach, id);
  tx.commit();
  return after;
}

void Suppliers::remove(const Reach& reach, const std::string& id) {
  const std::string& tenantId = reach.tenantId();
  Transaction tx(db_);
  // The search row goes first, because its rowid is found through the supplier's row. An id that
  // does not exist deletes nothing and raises no error.
  Stmt search(
      db_, "DELETE FROM suppliers_search WHERE rowid = (SELECT rowid FROM suppliers WHERE tenant_id = ? AND id = ?)");
  search.bindAll(tenantId, id).run();
  Stmt del(db_, "DELETE FROM suppliers WHERE tenant_id = ? AND id = ?");
  del.bindAll(tenantId, id).run();
  tx.commit();
}

}  // namespace zcloud
