/*
 * Stores the customers of a tenant, searches and pages through them, and builds the account
 * statement of one. A write checks the body with checkedCustomer, changes the customers row and
 * its customers_search row in one transaction, and reads the result back through get, so reads and
 * writes answer in the same JSON shape. The two tables are tied by rowid and have to change
 * together. Queries on customers carry the tenant id from the Reach. Money is held in integer
 * cents and converted only at the JSON edge.
 */
#include "domain/customers.h"

#include <cctype>

#include "core/fields.h"
#include "core/text.h"
#include "domain/money.h"
#include "domain/detail/search_sql.h"

namespace zcloud {

using nlohmann::json;

// Keeps ASCII letters and digits and stops at 14 characters, the longest form isValidNif accepts.
// Separators do not count towards the 14: "000.000.000-la-000" becomes "000000000LA000".
std::string normalizeNif(const std::string& raw) {
  std::string out;
  for (unsigned char c : raw) {
    if (out.size() == 14) break;
    if (std::isdigit(c))
      out.push_back(static_cast<char>(c));
    else if (c < 0x80 && std::isalpha(c))
      out.push_back(static_cast<char>(std::toupper(c)));
  }
  return out;
}

// Expects the output of normalizeNif, because lower-case letters and separators fail here.
bool isValidNif(const std::string& n) {
  // Indexes without a bounds test, so the size has to be checked before each call, as the branches
  // below do.
  auto digits = [&](size_t from, size_t count) {
    for (size_t i = from; i < from + count; ++i)
      if (!std::isdigit(static_cast<unsigned char>(n[i]))) return false;
    return true;
  };
  // The only nine-digit value accepted; the other forms need 10 or 14 characters.
  if (n == "999999999") return true;
  if (n.size() == 10) return digits(0, 10);
  if (n.size() == 14)
    return digits(0, 9) && n[9] >= 'A' && n[9] <= 'Z' && n[10] >= 'A' && n[10] <= 'Z' && digits(11, 3);
  return false;
}

// Has three outcomes: an empty string when there are no digits, nullopt when the number is not
// valid, and otherwise one fixed format. "00244900000000" loses its prefix and becomes "+244 900
// 000 000".
std::optional<std::string> formatAngolanPhone(const std::string& raw) {
  std::string d;
  for (unsigned char c : raw)
    if (std::isdigit(c)) d.push_back(static_cast<char>(c));
  if (d.empty()) return std::string();
  if (d.size() == 14 && d.rfind("00244", 0) == 0) d = d.substr(5);
  if (d.size() == 12 && d.rfind("244", 0) == 0) d = d.substr(3);
  if (d.size() != 9 || d[0] != '9') return std::nullopt;
  return "+244 " + d.substr(0, 3) + " " + d.substr(3, 3) + " " + d.substr(6, 3);
}

namespace {

struct CustomerInput {
  std::string name, nif, phone, email, address;
  // No value means no limit was set and is stored as NULL, whereas 0 is a real limit that leaves
  // no credit.
  std::optional<int64_t> creditLimitCents;
  bool mock = false;
};

ApiError valueError(const std::string& text) { return ApiError::badRequest(text, "INVALID_VALUE"); }

// Trims all texts first, then checks them field by field, so the first failing field decides the
// error. Only the name and the tax id are required; the values returned are already normalised and
// ready to store.
Result<CustomerInput> checkedCustomer(const json& body) {
  Fields f(body);
  CustomerInput c;
  std::string raw[5];
  // The order fixes the raw[] indexes used below.
  const char* keys[] = {"name", "nif", "phone", "email", "address"};
  for (int i = 0; i < 5; ++i) {
    auto t = ZUV_TRY(f.text(keys[i]));
    raw[i] = trimText(t);
  }
  c.name = raw[0];
  if (c.name.empty()) return ApiError::badRequest("Indique o nome do cliente.", "INVALID_NAME");
  if (utf8Length(c.name) > 160 || hasControlChars(c.name))
    return ApiError::badRequest("O nome do cliente pode ter no máximo 160 caracteres.", "INVALID_NAME");
  c.nif = normalizeNif(raw[1]);
  if (c.nif.empty()) return ApiError::badRequest("Indique o NIF do cliente.", "INVALID_NIF");
  if (!isValidNif(c.nif)) return ApiError::badRequest(kInvalidNifMessage, "INVALID_NIF");
  auto phone = formatAngolanPhone(raw[2]);
  if (!phone) return ApiError::badRequest("Telefone inválido: 9 dígitos a começar por 9.", "INVALID_PHONE");
  c.phone = *phone;
  c.email = raw[3];
  // A loose test on purpose of shape only: an @ somewhere, no blanks, at most 254 characters. An
  // empty address is allowed.
  if (!c.email.empty() && (utf8Length(c.email) > 254 || c.email.find('@') == std::string::npos ||
                           c.email.find_first_of(" \t\r\n") != std::string::npos || hasControlChars(c.email)))
    return ApiError::badRequest("Indique um email válido.", "INVALID_EMAIL");
  c.address = raw[4];
  if (utf8Length(c.address) > 240 || hasControlChars(c.address))
    return ApiError::badRequest("A morada pode ter no máximo 240 caracteres.", "INVALID_ADDRESS");
  auto limit = ZUV_TRY(f.optNumber("creditLimit"));
  if (limit) {
    auto cents = centsOf(*limit);
    // The ceiling of 1'000'000'000'000 units is 10^14 cents, far inside int64_t and still exact in
    // a double. An amount centsOf cannot convert is refused the same way.
    if (!cents || *cents < 0 || *cents > 1'000'000'000'000LL * 100)
      return valueError("O limite de crédito tem de ser 0 ou mais.");
    c.creditLimitCents = *cents;
  }
  auto mock = ZUV_TRY(f.boolean("mock"));
  c.mock = mock;
  return c;
}

// customerJson reads these columns by position, so a new one belongs after the ones it uses.
const char* kColumns =
    "SELECT c.id, c.name, c.nif, c.phone, c.email, c.address, c.credit_limit_cents, c.mock, c.created_at, "
    "c.updated_at, c.rowid FROM customers c";

json customerJson(Stmt& q) {
  std::optional<int64_t> limit;
  // NULL has to be told apart before reading, so that a missing limit does not turn into a limit
  // of 0.
  if (!q.isNull(6)) limit = q.integer(6);
  return {{"id", q.text(0)},
          {"name", q.text(1)},
          {"nif", q.text(2)},
          {"phone", q.text(3)},
          {"email", q.text(4)},
          {"address", q.text(5)},
          {"creditLimit", centsJson(limit)},
          {"mock", q.integer(7) != 0},
          {"createdAt", q.text(8)},
          {"updatedAt", q.text(9)}};
}

// Deleting before inserting lets create and update share this: a new customer simply has nothing
// to delete. Callers run it inside the transaction that writes the customer, so the two tables
// cannot drift apart.
void writeSearch(Db& db, int64_t rowid, const CustomerInput& c) {
  Stmt del(db, "DELETE FROM customers_search WHERE rowid = ?");
  del.bind(1, rowid).run();
  // The stored phone has spaces in it, so its digits are also indexed as one run, such as
  // 244900000000.
  std::string phoneDigits;
  for (char ch : c.phone)
    if (std::isdigit(static_cast<unsigned char>(ch))) phoneDigits.push_back(ch);
  Stmt ins(db, "INSERT INTO customers_search (rowid, text) VALUES (?, ?)");
  ins.bind(1, rowid).bind(2, detail::searchDocument({c.name, c.nif, c.email, c.phone, phoneDigits})).run();
}

}  // namespace

json Customers::list(const Reach& reach, const std::string& q, const PageRequest& page, const std::string& after) {
  const std::string& tenantId = reach.tenantId();
  auto conn = db_.connection();
  const auto search = detail::textSearch(q, tenantId, "customers", "c", "customers_search", {"c.nif = ?"});
  // The unary + stops SQLite from using an index for the tenant term, which leaves the search
  // condition to drive the query.
  std::string where = search.sql.empty() ? " WHERE c.tenant_id = ?" : " WHERE +c.tenant_id = ?";
  // Values are kept in the order of the question marks in the SQL; whatever extends where has to
  // extend this as well.
  std::vector<std::string> binds{tenantId};
  if (!search.sql.empty()) {
    where += " AND " + search.sql;
    binds.insert(binds.end(), search.binds.begin(), search.binds.end());
  }
  // Without a search the count is the one kept with every write (customer_totals).
  int64_t total = 0;
  {
    // Counted before the keyset condition joins where, so the total covers all matches and not
    // just those after the cursor.
    Stmt count(db_, search.sql.empty()
                        ? std::string("SELECT COALESCE(SUM(count), 0) FROM customer_totals WHERE tenant_id = ?")
                        : "SELECT COUNT(*) FROM customers c" + where);
    detail::bindAllValues(count, binds);
    count.step();
    total = count.integer(0);
  }
  // After the customer the page before ended with (keyset), the page starts right after it in
  // name order and skips nothing; a customer gone since counts the page number instead.
  bool keyset = false;
  if (!after.empty()) {
    Stmt last(db_, "SELECT name_key, id FROM customers WHERE tenant_id = ? AND id = ?");
    last.bindAll(tenantId, after);
    if (last.step()) {
      // The sort key comes from the stored row, not from the caller. The id breaks ties: after
      // ("ana", "cu1") comes ("ana", "cu2"), so customers with equal names are neither repeated
      // nor lost.
      binds.push_back(last.text(0));
      binds.push_back(last.text(1));
      where += " AND (c.name_key, c.id) > (?, ?)";
      keyset = true;
    }
  }
  Stmt rows(db_, std::string(kColumns) + where + " ORDER BY c.name_key, c.id LIMIT ? OFFSET ?");
  detail::bindAllValues(rows, binds);
  // Parameters count from 1. Without a search but with a cursor there are 3 values, so LIMIT is
  // parameter 4 and OFFSET 5.
  const int next = static_cast<int>(binds.size()) + 1;
  // The keyset condition already skips the earlier pages; adding the page offset would skip them
  // twice.
  rows.bind(next, page.pageSize).bind(next + 1, keyset ? int64_t{0} : page.offset());
  json items = json::array();
  while (rows.step()) items.push_back(customerJson(rows));
  return pagedList(std::move(items), page, total);
}

Result<json> Customers::get(const Reach& reach, const std::string& id) {
  const std::string& tenantId = reach.tenantId();
  auto conn = db_.connection();
  // A customer of another tenant is answered as not found, just like an unknown id.
  Stmt q(db_, std::string(kColumns) + " WHERE c.tenant_id = ? AND c.id = ?");
  q.bindAll(tenantId, id);
  if (!q.step()) return ApiError::notFound("Cliente não encontrado.");
  return customerJson(q);
}

Result<Created> Customers::create(const Reach& reach, const json& body) {
  const std::string& tenantId = reach.tenantId();
  auto id = ZUV_TRY(clientId(body, "cu"));
  Transaction tx(db_);
  // A repeated create with a known id returns the stored customer, marked true, before the body is
  // checked. A client can therefore resend after a lost answer, but the new body changes nothing.
  if (auto known = get(reach, id)) return Created{*known, true};
  auto c = ZUV_TRY(checkedCustomer(body));
  const std::string now = clock_.nowIso();
  Stmt ins(db_,
           "INSERT INTO customers (tenant_id, id, name, name_key, nif, phone, email, address, credit_limit_cents, "
           "mock, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  ins.bindAll(tenantId, id, c.name, foldForSearch(c.name), c.nif, c.phone, c.email, c.address,
              c.creditLimitCents ? DbValue(*c.creditLimitCents) : DbValue(nullptr), c.mock, now, now)
      .run();
  // The rowid is read before writeSearch runs, because its own insert would replace the last one.
  writeSearch(db_, sqlite3_last_insert_rowid(db_.raw()), c);
  auto item = get(reach, id);
  tx.commit();
  return Created{*item, false};
}

Result<json> Customers::update(const Reach& reach, const std::string& id, const json& body,
                               const std::optional<std::string>& baseUpdatedAt) {
  const std::string& tenantId = reach.tenantId();
  Transaction tx(db_);
  auto current = ZUV_TRY(get(reach, id));
  // Tested inside the transaction, so no other write can come between this comparison and the
  // update. The caller gets the current customer back with the conflict.
  if (isStaleBase(baseUpdatedAt, current["updatedAt"])) return ApiError::conflict(current);
  auto c = ZUV_TRY(checkedCustomer(body));
  Stmt up(db_,
          "UPDATE customers SET name = ?, name_key = ?, nif = ?, phone = ?, email = ?, address = ?, "
          "credit_limit_cents = ?, mock = ?, updated_at = ? WHERE tenant_id = ? AND id = ? RETURNING rowid");
  up.bindAll(c.name, foldForSearch(c.name), c.nif, c.phone, c.email, c.address,
             c.creditLimitCents ? DbValue(*c.creditLimitCents) : DbValue(nullptr), c.mock,
             nextUpdatedAt(clock_, current["updatedAt"]), tenantId, id);
  // RETURNING hands over the rowid that writeSearch needs without a second query.
  up.step();
  const int64_t rowid = up.integer(0);
  up.run();
  writeSearch(db_, rowid, c);
  auto after = get(reach, id);
  tx.commit();
  return after;
}

void Customers::remove(const Reach& reach, const std::string& id) {
  const std::string& tenantId = reach.tenantId();
  Transaction tx(db_);
  // The search row has to go first, since its rowid is found through the customer row. An unknown
  // id deletes nothing and raises no error.
  Stmt search(
      db_, "DELETE FROM customers_search WHERE rowid = (SELECT rowid FROM customers WHERE tenant_id = ? AND id = ?)");
  search.bindAll(tenantId, id).run();
  Stmt del(db_, "DELETE FROM customers WHERE tenant_id = ? AND id = ?");
  del.bindAll(tenantId, id).run();
  tx.commit();
}

// Adds up what the open invoices still owe, sorts that debt by age, and sets it against the credit
// limit. The latest documents are listed alongside but do not enter the sums.
Result<json> Customers::statement(const Reach& reach, const std::string& id) {
  auto c = ZUV_TRY(get(reach, id));
  const auto docs = customerDocuments(db_, reach, {id, c["name"], c["nif"]}, clock_.nowMs());
  int64_t owed = 0, ageing[4] = {0, 0, 0, 0};
  json open = json::array();
  for (const auto& d : docs.open) {
    owed += d.dueCents;
    // Upper bounds are inclusive: 30 days falls in the first group, 31 in the second and 91 in the
    // last. Each invoice lands in exactly one group, so the four add up to owed.
    ageing[d.days <= 30 ? 0 : d.days <= 60 ? 1 : d.days <= 90 ? 2 : 3] += d.dueCents;
    json o{{"invoiceNumber", d.invoiceNumber},
           {"issuedAt", d.issuedAt},
           {"days", d.days},
           {"total", fromCents(d.totalCents)},
           {"credited", fromCents(d.creditedCents)},
           {"due", fromCents(d.dueCents)}};
    if (d.agtDocumentNo) o["agtDocumentNo"] = *d.agtDocumentNo;
    open.push_back(std::move(o));
  }
  json documents = json::array();
  for (const auto& d : docs.latest)
    documents.push_back({{"invoiceNumber", d.invoiceNumber},
                         {"invoiceType", d.invoiceType},
                         {"issuedAt", d.issuedAt},
                         {"total", fromCents(d.totalCents)},
                         {"status", d.status}});
  const json& limit = c["creditLimit"];
  json available = nullptr;
  // Goes negative once the debt passes the limit: 1000 less 1200 owed gives -200. Without a limit
  // it stays null, which differs from 0.
  if (limit.is_number()) available = fromCents(*centsOf(limit.get<double>()) - owed);
  return json{{"customer",
               {{"name", c["name"]},
                {"nif", c["nif"]},
                {"address", c["address"]},
                {"phone", c["phone"]},
                {"email", c["email"]}}},
              {"owed", fromCents(owed)},
              {"creditLimit", limit},
              {"available", available},
              {"ageing",
               {{"upTo30", fromCents(ageing[0])},
                {"upTo60", fromCents(ageing[1])},
                {"upTo90", fromCents(ageing[2])},
                {"over90", fromCents(ageing[3])}}},
              {"open", open},
              {"documents", documents}};
}

}  // namespace zcloud
