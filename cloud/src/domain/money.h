// The service's money: amounts in integer cents and quantities in integer thousandths, with one
// rounding rule, the page's: half up (towards positive infinity, so 2.5 gives 3 and -2.5 gives -2)
// on the decimal value a double stands for, read to 15 significant digits (4.30 × 1.05 is held as
// 4.51499... and gives 4.52; the JSON number 4.305 gives 4.31). On top of it, the money of a sales
// document as the page previews it: the unit price with VAT rounded before it is multiplied, the
// totals, and the VAT summary by rate after the document discount (adding up to the cent). The
// document sums follow the page's own arithmetic and are rounded by the same rule. Pure functions.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zcloud {

// ---- minor units ----

// v × 10^decimals rounded by the rule above; nullopt for non-finite values, for magnitudes of
// 10^15 and more, and for results past what an int64 holds.
std::optional<int64_t> scaledHalfUp(double v, int decimals);
inline std::optional<int64_t> centsOf(double v) { return scaledHalfUp(v, 2); }
inline std::optional<int64_t> milliOf(double v) { return scaledHalfUp(v, 3); }
inline double fromCents(int64_t c) { return static_cast<double>(c) / 100.0; }
inline double fromMilli(int64_t m) { return static_cast<double>(m) / 1000.0; }
// JSON number or null.
inline nlohmann::json centsJson(const std::optional<int64_t>& c) {
  return c ? nlohmann::json(fromCents(*c)) : nlohmann::json(nullptr);
}
inline nlohmann::json milliJson(const std::optional<int64_t>& m) {
  return m ? nlohmann::json(fromMilli(*m)) : nlohmann::json(nullptr);
}

// The exact product of minor units (thousandths times cents are milli-cents) and sums of them,
// wide enough for the largest quantity times the largest price; back to minor units only
// through divideHalfUp.
__extension__ typedef __int128 WideUnits;
// n ÷ d for d > 0, rounded by the same rule: half up, towards positive infinity.
int64_t divideHalfUp(WideUnits n, WideUnits d);

// ---- amounts as the page holds them ----

// The value rounded to `decimals` by the rule above; a non-finite value is returned as it is.
double roundHalfUp(double value, int decimals);
inline double round2(double v) { return roundHalfUp(v, 2); }
inline double round3(double v) { return roundHalfUp(v, 3); }

// "1 234,50 Kz" (pt-AO: no-break space between thousands, decimal comma).
std::string formatKz(double amount);
// At most 3 decimals, no trailing zeros: 2.5 gives "2,5".
std::string formatQty(double qty);
// A quantity in thousandths as people read it here: decimal comma, no trailing zeros ("2,5", "-3",
// "0,125").
std::string formatMilli(int64_t m);

// ---- sales documents ----

struct DocLine {
  std::string description;
  double quantity = 0;
  double unitPrice = 0;  // without VAT
  int iva = 0;           // percent
  std::optional<std::string> productId;
};

struct RateVat {
  int rate = 0;
  double vat = 0;
};

// None of these is rounded.
struct DocTotals {
  double subtotal = 0;
  std::vector<RateVat> byRate;  // rate descending, each rate once
  double taxes = 0;
  double total = 0;
};

struct VatRateLine {
  int rate = 0;
  double base = 0;  // without VAT, after the discount; rate 0: the gross amount
  double iva = 0;
};

double grossUnitPrice(const DocLine& line);
DocTotals documentTotals(const std::vector<DocLine>& lines, double discount = 0);

// The largest amount a line or a document may reach: 9 999 999 999 999,99 Kz (13 digits and the
// cents, what the tax authority's amounts hold; sums of many such documents still fit the cents).
inline constexpr double kMaxDocumentKz = 9'999'999'999'999.99;
// Why the lines pass that bound (a line, or the document's gross or total), or nullopt.
std::optional<std::string> moneyBoundRefusal(const std::vector<DocLine>& lines, double discount = 0);
std::vector<VatRateLine> vatByRate(const std::vector<DocLine>& lines, double discount = 0);

}  // namespace zcloud
