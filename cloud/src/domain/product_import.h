// Products created in bulk from the text of a CSV file. The parser is pure: separator ";" or ","
// (the one the header row uses), cells in double quotes with doubled quotes inside, CR LF or LF;
// the columns are found by their names in the header (case and accents aside), `nome`, `preço`
// and `iva` required. Each data row is checked into a product body or a list of Portuguese
// errors. The import then creates the good rows through the catalogue's own create, each in a
// savepoint, so a clash the database finds (a code taken) is that row's error too; a dry run is
// the same import rolled back, so it reports exactly what the import would do and writes nothing.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/api_error.h"
#include "domain/products.h"
#include "domain/reach.h"

namespace zcloud {

inline constexpr size_t kMaxImportRows = 1000;
inline constexpr size_t kMaxImportBytes = 4 * 1024 * 1024;

struct ImportCategory {
  std::string id;
  std::string name;
};

struct ImportRow {
  int line = 0;  // line of the file where the row starts; the header is line 1
  std::string name, code, type;
  std::string priceText;  // the price as the file writes it, for the dry run to show what was read
  std::optional<double> price, iva;
  nlohmann::json body;  // the product to create, when errors is empty
  std::vector<std::string> errors;
};

// The rows of the file, checked; a refusal for a file that cannot be imported at all (no header,
// a required column missing, more than kMaxImportRows rows, an unclosed quote).
Result<std::vector<ImportRow>> parseProductCsv(const std::string& text, const std::vector<ImportCategory>& categories);

// A price or quantity as people write it in pt-AO: "1500,50", "1500.50", "1 500,50", "1.500,50",
// and "12.500" for twelve thousand five hundred.
std::optional<double> parseDecimal(const std::string& text);

struct ImportContext {
  std::string warehouseId;  // where opening stock enters
  std::string byName;
  ProductView view;
};

// The import's report: a dry run answers valid/invalid/total, an import
// created/invalid; both answer rows.
Result<nlohmann::json> importProducts(Db& db, Products& products, const Reach& reach, const std::string& text,
                                      bool dryRun, const ImportContext& ctx);

// The import as the service runs it: into the catalogue of the company the reach holds.
class ProductImport {
 public:
  ProductImport(Db& db, Products& products) : db_(db), products_(products) {}
  Result<nlohmann::json> run(const Reach& reach, const std::string& text, bool dryRun, const ImportContext& ctx) {
    return importProducts(db_, products_, reach, text, dryRun, ctx);
  }

 private:
  Db& db_;
  Products& products_;
};

}  // namespace zcloud
