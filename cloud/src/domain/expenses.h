// What the company pays: expenses with their supplier, category, the paid total with VAT and the
// rate on the supplier's invoice; the base and the VAT are always split here from the total. A
// receipt (JPEG, PNG, WebP or PDF up to 5 MiB, checked by its bytes) is kept with the expense.
#pragma once
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/db.h"
#include "domain/paging.h"
#include "domain/reach.h"
#include "domain/records.h"

namespace zcloud {

inline constexpr size_t kMaxExpenseReceiptBytes = 5 * 1024 * 1024;

// The keys of the expense categories, in list order.
const std::vector<std::string>& expenseCategories();

// Base and VAT of a total that includes VAT: base = total ÷ (1 + rate/100) rounded half up to the
// cent, VAT = total − base.
struct VatSplit {
  int64_t baseCents = 0;
  int64_t ivaCents = 0;
};
VatSplit splitGrossVat(int64_t totalCents, int rate);

// An expense as written: checked by readExpense (or filled by the caller, e.g. a received purchase).
struct ExpenseFields {
  std::string id;  // empty: a new "ex" id
  std::string date;
  std::string supplierName;
  std::string supplierNif;
  std::string category;
  std::string description;
  std::string documentNumber;
  int64_t totalCents = 0;
  int iva = 14;
  std::string paymentMethod;
  std::optional<std::string> purchaseNumber;
  std::string storeId;  // the store a purchase's goods went into; empty: the company's
  bool mock = false;
  std::string createdBy;  // the person's name, for the activity log
};

// Reads and checks a create/update body; `todayLuanda` (YYYY-MM-DD) is the latest date allowed.
Result<ExpenseFields> readExpense(const nlohmann::json& body, const std::string& todayLuanda);
// Checks fields however they were filled (the same rules as readExpense).
std::optional<ApiError> checkExpense(const ExpenseFields& f, const std::string& todayLuanda);

// Creates one expense inside the caller's transaction (nothing is committed here) and answers
// the stored record. An id already stored answers that record, unchanged.
Result<Created> createExpense(Db& db, const Clock& clock, const std::string& tenantId, const ExpenseFields& fields);

struct ExpenseReceipt {
  std::string contentType;
  std::string name;
  std::string bytes;
};

// An expense of a store (booked by a purchase received there) is read only by who reaches the
// store; the company's own are everyone's who reads expenses. Lists and their totals count only
// what the reach holds.
class Expenses {
 public:
  // origin: this service's address, for the receipts' addresses.
  Expenses(Db& db, Clock& clock, std::function<std::string()> origin)
      : db_(db), clock_(clock), origin_(std::move(origin)) {}

  // category, month (YYYY-MM), q: empty for all.
  nlohmann::json list(const Reach& reach, const std::string& category, const std::string& month, const std::string& q,
                      const PageRequest& page);
  Result<nlohmann::json> get(const Reach& reach, const std::string& id);
  Result<Created> create(const Reach& reach, const nlohmann::json& body, const std::string& by);
  Result<nlohmann::json> update(const Reach& reach, const std::string& id, const nlohmann::json& body,
                                const std::optional<std::string>& baseUpdatedAt);
  // One out of reach is left as it is, answered as already gone.
  void remove(const Reach& reach, const std::string& id);
  // Expenses dated from `from` up to the day before `to` (to: the first day after the period).
  Result<nlohmann::json> exportRange(const Reach& reach, const std::string& from, const std::string& to);

  Result<nlohmann::json> setReceipt(const Reach& reach, const std::string& id, const std::string& name,
                                    const std::string& bytes);
  Result<nlohmann::json> removeReceipt(const Reach& reach, const std::string& id);
  std::optional<ExpenseReceipt> receipt(const std::string& key);

 private:
  Db& db_;
  Clock& clock_;
  std::function<std::string()> origin_;
};

}  // namespace zcloud
