// The sales figures kept as the documents are written: per company, store, Luanda day and whether
// sold at the counter, by document type, hour, person, VAT rate, payment method and product, per
// month by customer, and the invoices still to be received. They move in the transaction that
// writes the document (Documents::insert and save call keepSaleFigures), so the accounts, the
// dashboard and the reports sum these rows instead of reading every document of a period. The
// report of one category sums its own figures (sales_by_category), each document's part filed
// under the category its products had when it was written; when a product changes category its
// documents are filed again a few at a time (foldCategoryMoves), and until they all are, the
// report of a category it left or joined reads each document's lines of the category's products
// instead, as the report of one product always does. What a document counts as is
// saleFact's rule (sales_facts.h); a row whose sums all come to zero is removed, so the rows kept are
// those a rebuild from the documents makes, whatever the order.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/db.h"
#include "domain/reach.h"

namespace zcloud {

// The tables that hold them.
const std::vector<std::string>& saleFigureTables();
// Those of them kept together in `sale_figures`, each a view of its part (by day or month and
// figure): one sale's rows in them lie side by side.
const std::vector<std::string>& saleFigureViews();
inline constexpr const char* kSaleFiguresTable = "sale_figures";

// Moves the figures from what `before` counted (null: a new document) to what `after` counts, for
// the document stored under `storeId` ('' for none) with its number `seq` in its series. Runs
// inside the caller's transaction.
void keepSaleFigures(Db& db, const std::string& tenantId, const std::string& storeId, int64_t seq,
                     const nlohmann::json* before, const nlohmann::json& after);
// The figures of the tables named (every one unless told) again from the stored documents, inside
// the caller's transaction.
void rebuildSaleFigures(Db& db, const std::vector<std::string>& tables = saleFigureTables());

// A product left `fromCategory` ('' for none), or was removed: its documents are to be filed again
// under its category now. Inside the caller's transaction.
void noteCategoryMove(Db& db, const std::string& tenantId, const std::string& productId,
                      const std::string& fromCategory);
// Files again, under the category each product has now, the documents of the products that moved;
// at most `batches` write transactions of a few documents each. True when moves are left.
bool foldCategoryMoves(Db& db, int batches);
// Whether the figures of one category are those of its products now: no product that left it or
// joined it has documents still to be filed again.
bool categoryFiguresCurrent(Db& db, const std::string& tenantId, const std::string& categoryId);

// A document's payments shared by the part of it a report counts (`base` and `total` of the
// document's `docTotal`): the part's share of each payment's base and of each amount paid, placed
// by the largest remainder so that the shares add up to the part.
struct PaymentShare {
  int64_t baseCents = 0, paidCents = 0;
};
std::vector<PaymentShare> paymentShares(int64_t base, int64_t total, const std::vector<int64_t>& paid,
                                        int64_t docTotal);

// Days [fromDay, toDay) of the stores the reach holds, of one store when storeId is set, of the
// counter's sales alone when posOnly.
struct FigureRange {
  std::string fromDay, toDay;
  std::string storeId;
  bool posOnly = false;
};
// The condition on a day table's tenant_id, day, store_id and pos, with ?1 to ?5 as
// bindFigureRange binds them; a month table compares its `month` with months (YYYY-MM) in the
// range's fromDay and toDay.
std::string figureRangeSql(const FigureRange& r, const std::string& column = "day");
void bindFigureRange(Stmt& s, const Reach& reach, const FigureRange& r);

}  // namespace zcloud
