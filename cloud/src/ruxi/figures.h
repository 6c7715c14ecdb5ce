// The company's figures the assistant answers with, read from the stored documents: sales of a
// period (what the documents count as fiscal value: FR and FT, less credit notes; a receipt of an
// invoice is not a second sale), the best-selling products and who owes the most, each of the
// stores the caller's reach holds.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/db.h"
#include "domain/reach.h"

namespace zcloud::ruxi {

// A period in Luanda time (UTC+1) as UTC ISO bounds [from, to).
struct Period {
  std::string from, to;
  std::string label;  // "hoje (15/12/2026)", "dezembro de 2026"
};
Period luandaDay(int64_t nowMs, int daysBack = 0);
Period luandaMonth(int64_t nowMs);

struct SalesFigure {
  int64_t documents = 0;  // FR and FT that count as a sale
  int64_t totalCents = 0;
  int64_t creditedCents = 0;  // credit notes of the period (positive)
};
SalesFigure salesIn(Db& db, const Reach& reach, const Period& p);

struct ProductFigure {
  std::string name;
  double quantity = 0;
  int64_t valueCents = 0;  // with VAT
};
std::vector<ProductFigure> topProducts(Db& db, const Reach& reach, const Period& p, size_t limit);

struct Debtor {
  std::string name;
  std::string nif;
  int64_t dueCents = 0;
  int64_t invoices = 0;
};
std::vector<Debtor> topDebtors(Db& db, const Reach& reach, size_t limit);

}  // namespace zcloud::ruxi
