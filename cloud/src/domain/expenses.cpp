/*
 * Keeps a company's expenses with their optional receipt file: input is read and checked, the
 * gross amount is split into base and VAT, and rows come back as JSON. A request body passes
 * through readExpense, which normalises it and ends in checkExpense; createExpense runs that check
 * again because it also takes fields that were filled in elsewhere. Reads share one column list
 * and one row-to-JSON function, and the reach decides which rows they see. The writing methods of
 * Expenses do their lookup, write and re-read inside one transaction, and a refusal leaves before
 * the commit. Changing a receipt also stamps the expense's updated_at, the value update compares
 * to detect a stale edit.
 */
#include "domain/expenses.h"

#include <algorithm>

#include "core/crypto.h"
#include "core/fields.h"
#include "core/text.h"
#include "domain/money.h"
#include "domain/customers.h"
#include "domain/period.h"
#include "domain/product_files.h"

namespace zcloud {

using nlohmann::json;

// The values are stored in the category column and compared exactly by checkExpense and the list
// filter, so renaming one leaves the rows already stored under the old name outside both.
const std::vector<std::string>& expenseCategories() {
  static const std::vector<std::string> all{"mercadorias",  "renda",       "pessoal",  "agua_luz",   "transportes",
                                            "comunicacoes", "escritorio",  "servicos", "manutencao", "impostos",
                                            "publicidade",  "equipamento", "outras"};
  return all;
}

// Takes the VAT out of an amount that includes it. For 1000 cents at 14%, d is 114 and twice is
// 200000, so base is 200114 / 228 = 877 and the VAT is the remaining 123.
VatSplit splitGrossVat(int64_t totalCents, int rate) {
  // total × 100 ÷ (100 + rate), half up, in integers: no binary fraction on the way.
  const int64_t d = 100 + rate;
  // Doubling both sides lets the half be added as the whole number d. At the largest total
  // checkExpense accepts, 10^14 cents, this product is 2 × 10^16 and still fits in 64 bits.
  const int64_t twice = totalCents * 200;
  // Integer division cuts toward zero, so a negative total is worked out as its positive mirror:
  // -1000 at 14% gives -877, the exact opposite of 1000.
  const int64_t base = twice >= 0 ? (twice + d) / (2 * d) : -((-twice + d) / (2 * d));
  // The VAT is what is left over, not a second rounding, so base and VAT add up to the total to
  // the cent.
  return {base, totalCents - base};
}

namespace {

// Compared exactly, accents and case included; an empty method is accepted by checkExpense without
// being listed here.
const char* const kMethods[] = {"TPA", "Multicaixa Express", "Dinheiro", "Transferência Bancária"};
constexpr int64_t kMaxTotalCents = 1'000'000'000'000LL * 100;

// The shared error code for refused values; supplier name and tax id problems carry their own
// codes instead.
ApiError invalid(const std::string& text) { return ApiError::badRequest(text, "INVALID_VALUE"); }

// A text of at most `max` characters, trimmed, without control characters.
Result<std::string> boundedText(const Fields& f, const char* key, size_t max, const std::string& tooLong) {
  auto t = ZUV_TRY(f.text(key));
  std::string v = trimText(t);
  // Length is counted in characters, not bytes, after trimming. Control characters are refused
  // with the same message as excess length.
  if (utf8Length(v) > max || hasControlChars(v)) return invalid(tooLong);
  return v;
}

// expenseJson reads these columns by position, so a column added or moved here must be moved there
// too. The LEFT JOIN keeps expenses without a receipt, and the text stops after the ON clause so
// that each caller can append its own WHERE.
const char* kColumns =
    "SELECT e.id, e.date, e.supplier_name, e.supplier_nif, e.category, e.description, e.document_number, "
    "e.total_cents, e.iva, e.base_cents, e.iva_cents, e.payment_method, e.purchase_number, e.mock, e.created_at, "
    "e.updated_at, a.key, a.name, a.content_type FROM expenses e LEFT JOIN expense_attachments a "
    "ON a.tenant_id = e.tenant_id AND a.expense_id = e.id";

// Expects a statement built on kColumns that already stands on a row. Amounts leave as fromCents
// gives them, while the table keeps whole cents.
json expenseJson(Stmt& q, const std::string& origin) {
  json e{{"id", q.text(0)},
         {"date", q.text(1)},
         {"supplierName", q.text(2)},
         {"supplierNif", q.text(3)},
         {"category", q.text(4)},
         {"description", q.text(5)},
         {"documentNumber", q.text(6)},
         {"total", fromCents(q.integer(7))},
         {"iva", q.integer(8)},
         {"base", fromCents(q.integer(9))},
         {"ivaAmount", fromCents(q.integer(10))},
         {"paymentMethod", q.text(11)},
         {"mock", q.integer(13) != 0},
         {"createdAt", q.text(14)},
         {"updatedAt", q.text(15)}};
  // The key is left out, not sent as null, when the expense has no purchase number; the attachment
  // below follows the same rule.
  if (!q.isNull(12)) e["purchaseNumber"] = q.text(12);
  // Column 16 is the attachment's key, null when the LEFT JOIN found no receipt.
  if (!q.isNull(16))
    e["attachment"] = {{"url", origin + "/api/public/expense-receipts/" + q.text(16)},
                       {"name", q.text(17)},
                       {"contentType", q.text(18)}};
  return e;
}

// Looks in the whole company, without regard to the reach: an id is taken even when the caller may
// not see its expense. Callers that answer a user must test the reach themselves, as
// Expenses::create does.
std::optional<json> stored(Db& db, const std::string& tenantId, const std::string& id, const std::string& origin) {
  Stmt q(db, std::string(kColumns) + " WHERE e.tenant_id = ? AND e.id = ?");
  q.bindAll(tenantId, id);
  if (!q.step()) return std::nullopt;
  return expenseJson(q, origin);
}

// The parameter number is fixed, so a query using this condition binds the company as ?1 and the
// stores as ?2, and its own values start at ?3.
const std::string kReached = Reach::storeOrNoneIn("e.store_id", "?2");

// The expense when the reach holds it (else nullopt, as for an unknown id).
std::optional<json> reached(Db& db, const Reach& reach, const std::string& id, const std::string& origin) {
  Stmt q(db, std::string(kColumns) + " WHERE e.tenant_id = ?1 AND " + kReached + " AND e.id = ?3");
  q.bindAll(reach.tenantId(), reach.storesBind(), id);
  if (!q.step()) return std::nullopt;
  return expenseJson(q, origin);
}

// A receipt's type from its first bytes.
std::optional<std::string> receiptTypeOf(const std::string& bytes) {
  // rfind with position 0 can only match at the very start, so it works as a "starts with" test
  // and does not scan the file.
  if (bytes.rfind("%PDF-", 0) == 0) return std::string("application/pdf");
  return imageTypeOf(bytes);
}

// A file name as shown: trimmed, without controls or path, at most 200 characters.
std::string receiptName(const std::string& raw) {
  std::string name = raw;
  // Both separators count: "C:\fotos\recibo.jpg" becomes "recibo.jpg". A name ending in a slash
  // becomes empty here and gets the fallback name below.
  if (auto slash = name.find_last_of("/\\"); slash != std::string::npos) name = name.substr(slash + 1);
  std::string clean;
  // The byte is read as unsigned because accented letters are UTF-8 bytes of 0x80 and above, which
  // a signed char would make negative and the test would drop.
  for (unsigned char c : name)
    if (c >= 0x20 && c != 0x7f) clean.push_back(static_cast<char>(c));
  // A name that is not valid UTF-8 is replaced whole, since it goes out later inside JSON. The cut
  // counts characters, so it does not split one.
  clean = utf8Prefix(trimText(isValidUtf8(clean) ? clean : std::string("recibo")), 200);
  return clean.empty() ? std::string("recibo") : clean;
}

}  // namespace

// Answers the first rule broken, in the order below, or nullopt when the fields may be stored. It
// expects trimmed text and a normalised tax id, as readExpense leaves them.
std::optional<ApiError> checkExpense(const ExpenseFields& f, const std::string& today) {
  if (f.date.empty()) return invalid("Indique a data.");
  if (!isCalendarDate(f.date)) return invalid("Data inválida: use AAAA-MM-DD.");
  // Comparing as text is right only because the line above has established the AAAA-MM-DD form,
  // whose text order is date order: "2026-03-02" is after "2026-03-01".
  if (f.date > today) return invalid("A data não pode ser no futuro.");
  if (f.supplierName.empty()) return ApiError::badRequest("Indique o fornecedor.", "INVALID_NAME");
  if (utf8Length(f.supplierName) > 160 || hasControlChars(f.supplierName))
    return ApiError::badRequest("O fornecedor pode ter no máximo 160 caracteres.", "INVALID_NAME");
  // The supplier's tax id is optional; only one that was given has to be valid.
  if (!f.supplierNif.empty() && !isValidNif(f.supplierNif))
    return ApiError::badRequest(
        "NIF do fornecedor inválido: 10 dígitos, BI (9 dígitos, 2 letras, 3 dígitos) ou 999999999.", "INVALID_NIF");
  const auto& cats = expenseCategories();
  if (f.category.empty()) return invalid("Escolha a categoria.");
  if (std::find(cats.begin(), cats.end(), f.category) == cats.end()) return invalid("Categoria desconhecida.");
  if (utf8Length(f.description) > 300 || hasControlChars(f.description))
    return invalid("A descrição pode ter no máximo 300 caracteres.");
  if (utf8Length(f.documentNumber) > 60 || hasControlChars(f.documentNumber))
    return invalid("O n.º da factura pode ter no máximo 60 caracteres.");
  if (f.totalCents <= 0) return invalid("Indique o valor pago.");
  if (f.totalCents > kMaxTotalCents) return invalid("O valor pago pode ser no máximo 1 000 000 000 000 Kz.");
  if (f.iva != 14 && f.iva != 7 && f.iva != 5 && f.iva != 0) return invalid("Taxa de IVA inválida: 14, 7, 5 ou 0.");
  if (!f.paymentMethod.empty() &&
      std::none_of(std::begin(kMethods), std::end(kMethods), [&](const char* m) { return f.paymentMethod == m; }))
    return invalid("Método de pagamento desconhecido: " + f.paymentMethod + ".");
  return std::nullopt;
}

// Fills only what the body may decide. The id, author, store and purchase number are not read from
// it, so a client cannot set them here; the caller adds those it needs.
Result<ExpenseFields> readExpense(const json& body, const std::string& today) {
  Fields f(body);
  ExpenseFields e;
  auto date = ZUV_TRY(f.text("date"));
  e.date = trimText(date);
  auto supplier = ZUV_TRY(f.text("supplierName"));
  e.supplierName = trimText(supplier);
  auto nif = ZUV_TRY(f.text("supplierNif"));
  // Normalised before checkExpense validates it, and stored that way, which is the form the list
  // search compares with.
  e.supplierNif = normalizeNif(nif);
  auto category = ZUV_TRY(f.text("category"));
  e.category = trimText(category);
  auto description = ZUV_TRY(boundedText(f, "description", 300, "A descrição pode ter no máximo 300 caracteres."));
  e.description = description;
  auto number = ZUV_TRY(boundedText(f, "documentNumber", 60, "O n.º da factura pode ter no máximo 60 caracteres."));
  e.documentNumber = number;
  auto total = ZUV_TRY(f.optNumber("total"));
  if (total) {
    // An amount that centsOf cannot turn into cents is refused here; zero, negative and too large
    // amounts are left to checkExpense.
    auto cents = centsOf(*total);
    if (!cents) return invalid("Indique o valor pago.");
    e.totalCents = *cents;
  }
  auto iva = ZUV_TRY(f.optNumber("iva"));
  if (iva) {
    if (*iva != static_cast<double>(static_cast<int>(*iva))) return invalid("Taxa de IVA inválida: 14, 7, 5 ou 0.");
    e.iva = static_cast<int>(*iva);
  }
  auto method = ZUV_TRY(f.text("paymentMethod"));
  e.paymentMethod = trimText(method);
  auto mock = ZUV_TRY(f.boolean("mock"));
  e.mock = mock;
  if (auto refused = checkExpense(e, today)) return *refused;
  return e;
}

// Opens no transaction of its own, so the lookup and the insert are one unit only when the caller
// holds one, as Expenses::create does. The flag in Created is true when the expense already
// existed.
Result<Created> createExpense(Db& db, const Clock& clock, const std::string& tenantId, const ExpenseFields& f) {
  const std::string id = f.id.empty() ? newId("ex") : f.id;
  // A known id answers the stored expense unchanged, before any check, so sending the same
  // creation twice does not make a second row.
  if (auto known = stored(db, tenantId, id, "")) return Created{*known, true};
  if (auto refused = checkExpense(f, luandaDate(clock.nowMs()))) return *refused;
  const VatSplit split = splitGrossVat(f.totalCents, f.iva);
  const std::string now = clock.nowIso();
  Stmt ins(db,
           "INSERT INTO expenses (tenant_id, id, date, supplier_name, supplier_key, supplier_nif, category, "
           "description, document_number, total_cents, iva, base_cents, iva_cents, payment_method, purchase_number, "
           "store_id, mock, created_by, created_at, updated_at) "
           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  // The folded supplier name is stored beside the original because the list search compares
  // against it. An empty store is written as NULL, not as an empty text.
  ins.bindAll(tenantId, id, f.date, f.supplierName, foldForSearch(f.supplierName), f.supplierNif, f.category,
              f.description, f.documentNumber, f.totalCents, f.iva, split.baseCents, split.ivaCents, f.paymentMethod,
              f.purchaseNumber, f.storeId.empty() ? std::optional<std::string>() : f.storeId, f.mock, f.createdBy, now,
              now)
      .run();
  return Created{*stored(db, tenantId, id, ""), false};
}

json Expenses::list(const Reach& reach, const std::string& category, const std::string& month, const std::string& q,
                    const PageRequest& page) {
  auto conn = db_.connection();
  std::string where = " WHERE e.tenant_id = ?1 AND " + kReached;
  std::vector<std::string> binds;  // from ?3 on, after the company and the stores
  // Each plain "?" takes the number after the highest one so far, so the filters get ?3, ?4 and
  // on. A filter must push its values in the order its marks appear in the text.
  if (!category.empty()) {
    where += " AND e.category = ?";
    binds.push_back(category);
  }
  if (!month.empty()) {
    where += " AND e.date >= ? AND e.date < ?";
    binds.push_back(month + "-01");
    // Day 32 does not exist but sorts after every real day and before the next month: "2026-02-32"
    // lies between "2026-02-28" and "2026-03-01". No month length is needed.
    binds.push_back(month + "-32");
  }
  const std::string text = foldForSearch(trimText(q));
  if (!text.empty()) {
    // Supplier name anywhere, tax id and invoice number from their beginning.
    std::string like;
    for (char c : text) {
      // Typed wildcards are escaped so they stand for themselves: "50%" is searched as "50\%".
      if (c == '%' || c == '_' || c == '\\') like.push_back('\\');
      like.push_back(c);
    }
    where +=
        " AND (e.supplier_key LIKE ? ESCAPE '\\' OR e.supplier_nif LIKE ? ESCAPE '\\' OR "
        "lower(e.document_number) LIKE ? ESCAPE '\\')";
    // Pushed in the order of the marks above: supplier, tax id, document number. The first and
    // third patterns are open on both sides and match anywhere; the tax id matches only from its
    // start.
    binds.push_back("%" + like + "%");
    binds.push_back(normalizeNif(q) + "%");
    binds.push_back("%" + like + "%");
  }
  // Used for both the count and the page, so that the total and the rows answer the same filters.
  auto bindAllTexts = [&](Stmt& s) {
    s.bindAll(reach.tenantId(), reach.storesBind());
    for (size_t i = 0; i < binds.size(); ++i) s.bind(static_cast<int>(i) + 3, binds[i]);
  };
  // Counts without joining the attachments, which is possible because the conditions name only
  // columns of e. The totals agree with the rows as long as an expense has at most one receipt.
  Stmt count(db_, "SELECT COUNT(*) FROM expenses e" + where);
  bindAllTexts(count);
  count.step();
  const int64_t total = count.integer(0);
  // The id settles ties of date and creation time; without it, rows that tie could repeat or go
  // missing between pages.
  Stmt rows(db_, std::string(kColumns) + where + " ORDER BY e.date DESC, e.created_at DESC, e.id LIMIT ? OFFSET ?");
  bindAllTexts(rows);
  // With category and month set there are three values, ?3 to ?5, so next is 6: the limit is bound
  // to ?6 and the offset to ?7.
  const int next = static_cast<int>(binds.size()) + 3;
  rows.bind(next, page.pageSize).bind(next + 1, page.offset());
  json items = json::array();
  const std::string origin = origin_();
  while (rows.step()) items.push_back(expenseJson(rows, origin));
  return pagedList(std::move(items), page, total);
}

Result<json> Expenses::get(const Reach& reach, const std::string& id) {
  auto conn = db_.connection();
  auto e = reached(db_, reach, id, origin_());
  // The same answer for an unknown id and for one outside the reach, so the caller does not learn
  // that the expense exists.
  if (!e) return ApiError::notFound("Despesa não encontrada.");
  return *e;
}

Result<Created> Expenses::create(const Reach& reach, const json& body, const std::string& by) {
  const std::string& tenantId = reach.tenantId();
  auto id = ZUV_TRY(clientId(body, "ex"));
  Transaction tx(db_);
  // Comes before the body is read: a repeated request gets its expense back whatever the rest of
  // the body says. Nothing has been written, so leaving without a commit loses nothing.
  if (auto known = stored(db_, tenantId, id, origin_())) {
    // The id belongs to an expense the reach does not hold; it is neither shown nor created a
    // second time.
    if (!reached(db_, reach, id, origin_())) return ApiError::notFound("Despesa não encontrada.");
    return Created{*known, true};
  }
  auto f = ZUV_TRY(readExpense(body, luandaDate(clock_.nowMs())));
  f.id = id;
  f.createdBy = by;
  auto c = createExpense(db_, clock_, tenantId, f);
  if (!c) return c.error();
  tx.commit();
  return c;
}

Result<json> Expenses::update(const Reach& reach, const std::string& id, const json& body,
                              const std::optional<std::string>& baseUpdatedAt) {
  const std::string& tenantId = reach.tenantId();
  Transaction tx(db_);
  // Read inside the transaction, so the version compared below is the one the UPDATE replaces.
  auto current = ZUV_TRY(get(reach, id));
  // The caller edited an older version. The conflict carries the current expense, and nothing is
  // written.
  if (isStaleBase(baseUpdatedAt, current["updatedAt"])) return ApiError::conflict(current);
  // The body replaces the editable fields as a whole; it is not merged with the stored values, so
  // a caller has to send all of them.
  auto f = ZUV_TRY(readExpense(body, luandaDate(clock_.nowMs())));
  // Base and VAT are stored columns, so they must be worked out again whenever total or rate may
  // have changed.
  const VatSplit split = splitGrossVat(f.totalCents, f.iva);
  // What a purchase made stays tied to it: the purchase number is not the editor's.
  Stmt up(db_,
          "UPDATE expenses SET date = ?, supplier_name = ?, supplier_key = ?, supplier_nif = ?, category = ?, "
          "description = ?, document_number = ?, total_cents = ?, iva = ?, base_cents = ?, iva_cents = ?, "
          "payment_method = ?, mock = ?, updated_at = ? WHERE tenant_id = ? AND id = ?");
  up.bindAll(f.date, f.supplierName, foldForSearch(f.supplierName), f.supplierNif, f.category, f.description,
             f.documentNumber, f.totalCents, f.iva, split.baseCents, split.ivaCents, f.paymentMethod, f.mock,
             nextUpdatedAt(clock_, current["updatedAt"]), tenantId, id)
      .run();
  auto after = get(reach, id);
  tx.commit();
  return after;
}

void Expenses::remove(const Reach& reach, const std::string& id) {
  const std::string& tenantId = reach.tenantId();
  Transaction tx(db_);
  // An unknown id and one outside the reach both end quietly, so removing twice is harmless and
  // tells nothing.
  if (!reached(db_, reach, id, "")) return;
  // Removed with the expense in one transaction: receipt() finds files by key without looking at
  // the expense, so a row left behind would still be served.
  Stmt att(db_, "DELETE FROM expense_attachments WHERE tenant_id = ? AND expense_id = ?");
  att.bindAll(tenantId, id).run();
  Stmt del(db_, "DELETE FROM expenses WHERE tenant_id = ? AND id = ?");
  del.bindAll(tenantId, id).run();
  tx.commit();
}

// The range is half-open: from 2026-01-01 to 2026-02-01 gives all of January and nothing of
// February. When to is not after from, the list is empty.
Result<json> Expenses::exportRange(const Reach& reach, const std::string& from, const std::string& to) {
  if (!isCalendarDate(from) || !isCalendarDate(to))
    return invalid("Indique o período com from e to em AAAA-MM-DD (to é o dia a seguir ao fim).");
  auto conn = db_.connection();
  // For the accountant: test expenses are not the company's.
  Stmt rows(db_, std::string(kColumns) + " WHERE e.tenant_id = ?1 AND " + kReached +
                     " AND e.date >= ?3 AND e.date < ?4 AND e.mock = 0 ORDER BY e.date, e.created_at, e.id");
  rows.bindAll(reach.tenantId(), reach.storesBind(), from, to);
  json items = json::array();
  const std::string origin = origin_();
  while (rows.step()) items.push_back(expenseJson(rows, origin));
  return json{{"items", items}, {"from", from}, {"to", to}};
}

Result<json> Expenses::setReceipt(const Reach& reach, const std::string& id, const std::string& name,
                                  const std::string& bytes) {
  const std::string& tenantId = reach.tenantId();
  if (bytes.size() > kMaxExpenseReceiptBytes) return ApiError::badRequest("O recibo excede 5 MB.", "FILE_TOO_LARGE");
  // Decided from the content alone; the file name plays no part. The type found here is stored and
  // later returned with the file.
  auto type = receiptTypeOf(bytes);
  if (!type)
    return ApiError::badRequest("O recibo tem de ser uma imagem (JPEG, PNG, WebP) ou um PDF.", "INVALID_FILE_TYPE");
  Transaction tx(db_);
  if (!get(reach, id)) return ApiError::notFound("Despesa não encontrada.");
  // The old receipt goes first, which keeps one per expense. With two, the join in kColumns would
  // give the expense twice.
  Stmt del(db_, "DELETE FROM expense_attachments WHERE tenant_id = ? AND expense_id = ?");
  del.bindAll(tenantId, id).run();
  Stmt ins(db_,
           "INSERT INTO expense_attachments (tenant_id, expense_id, key, name, content_type, data) "
           "VALUES (?, ?, ?, ?, ?, ?)");
  // Each upload gets a new random key, so the address of a replaced receipt stops finding
  // anything. The blob is the sixth parameter, after the five that bindAll fills.
  ins.bindAll(tenantId, id, randomHex(24), receiptName(name), *type).bindBlob(6, bytes).run();
  Stmt touch(db_, "UPDATE expenses SET updated_at = ? WHERE tenant_id = ? AND id = ?");
  // The receipt is already the new one here, but updated_at is still the old stamp, which
  // nextUpdatedAt needs.
  auto before = get(reach, id);
  touch.bindAll(nextUpdatedAt(clock_, (*before)["updatedAt"]), tenantId, id).run();
  auto after = get(reach, id);
  tx.commit();
  return after;
}

// Succeeds also when there is no receipt: the DELETE then touches no row, and the expense is
// stamped all the same.
Result<json> Expenses::removeReceipt(const Reach& reach, const std::string& id) {
  const std::string& tenantId = reach.tenantId();
  Transaction tx(db_);
  auto before = ZUV_TRY(get(reach, id));
  Stmt del(db_, "DELETE FROM expense_attachments WHERE tenant_id = ? AND expense_id = ?");
  del.bindAll(tenantId, id).run();
  Stmt touch(db_, "UPDATE expenses SET updated_at = ? WHERE tenant_id = ? AND id = ?");
  touch.bindAll(nextUpdatedAt(clock_, before["updatedAt"]), tenantId, id).run();
  auto after = get(reach, id);
  tx.commit();
  return after;
}

// Searches by key alone, with no company or reach, because the public address built in expenseJson
// carries nothing else. A key that was replaced or removed gives nullopt.
std::optional<ExpenseReceipt> Expenses::receipt(const std::string& key) {
  auto conn = db_.connection();
  Stmt q(db_, "SELECT content_type, name, data FROM expense_attachments WHERE key = ?");
  q.bindAll(key);
  if (!q.step()) return std::nullopt;
  return ExpenseReceipt{q.text(0), q.text(1), q.blob(2)};
}

}  // namespace zcloud
