// Money and VAT of a sales document, the same rules the page previews with: cents rounded half up
// on the decimal value, the unit price with VAT rounded before it is multiplied, the totals, and
// the VAT summary by rate after the document discount (adding up to the cent). Pure functions.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace zcloud {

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

// Half up (towards positive infinity) on the decimal value the double stands for: 4.515 gives
// 4.52 although it is held as 4.51499...; -0.125 gives -0.12.
double roundHalfUp(double value, int decimals);
inline double round2(double v) { return roundHalfUp(v, 2); }
inline double round3(double v) { return roundHalfUp(v, 3); }

double grossUnitPrice(const DocLine& line);
DocTotals documentTotals(const std::vector<DocLine>& lines, double discount = 0);
std::vector<VatRateLine> vatByRate(const std::vector<DocLine>& lines, double discount = 0);

// "1 234,50 Kz" (pt-AO: no-break space between thousands, decimal comma).
std::string formatKz(double amount);
// At most 3 decimals, no trailing zeros: 2.5 gives "2,5".
std::string formatQty(double qty);

}  // namespace zcloud
