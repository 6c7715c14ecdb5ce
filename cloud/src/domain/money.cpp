/*
 * Rounds amounts, totals documents, splits their VAT by rate and writes numbers as text. Roundings
 * of doubles go through halfUp, while divideHalfUp keeps the same tie rule in integers alone. VAT
 * is added and rounded per unit in grossUnitPrice, and the totals, the split by rate and the bound
 * check all start from that price. Nothing is kept between calls.
 */
#include "domain/money.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace zcloud {

namespace {

// The one tie rule. The scaled value to 15 significant digits recovers the decimal it stands for
// (doubles hold 15.9), then the tie goes up, towards positive infinity.
double halfUp(double scaled) {
  // 1.005 * 100 is held as 100.49999999999999; printed to 15 digits it reads 100.5 again and
  // rounds to 101. A tie below zero also goes up: -2.5 gives -2.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.14e", scaled);
  const double s = std::strtod(buf, nullptr);
  double r = std::floor(s);
  if (s - r >= 0.5) r += 1;
  return r == 0 ? 0 : r;  // no -0
}

WideUnits floorDiv(WideUnits n, WideUnits d) {
  const WideUnits q = n / d;
  // Integer division cuts towards zero, so an inexact quotient of mixed signs is one too high: -7
  // / 2 gives -3, and the floor is -4.
  return (n % d != 0 && (n < 0) != (d < 0)) ? q - 1 : q;
}

}  // namespace

std::optional<int64_t> scaledHalfUp(double v, int decimals) {
  if (!std::isfinite(v) || std::fabs(v) >= 1e15 || decimals < 0 || decimals > 6) return std::nullopt;
  const double r = halfUp(v * std::pow(10.0, decimals));
  // A value under 1e15 can still reach 1e21 with six decimals, and casting a double outside the
  // int64_t range is undefined.
  if (std::fabs(r) >= 9e18) return std::nullopt;
  return static_cast<int64_t>(r);
}

// Adds one half before the floor, with both sides doubled to stay in integers: 5 / 2 becomes 12 /
// 4 = 3, and -5 / 2 becomes -8 / 4 = -2. d must not be zero.
int64_t divideHalfUp(WideUnits n, WideUnits d) { return static_cast<int64_t>(floorDiv(2 * n + d, 2 * d)); }

double roundHalfUp(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  const double factor = std::pow(10.0, decimals);
  const double out = halfUp(value * factor) / factor;
  return out == 0 ? 0 : out;
}

std::string formatMilli(int64_t m) {
  const bool negative = m < 0;
  // Negated as unsigned, because the lowest int64_t has no positive counterpart.
  const uint64_t a = negative ? 0 - static_cast<uint64_t>(m) : static_cast<uint64_t>(m);
  std::string s = std::to_string(a / 1000);
  if (uint64_t frac = a % 1000) {
    std::string f = std::to_string(frac);
    // Leading zeros come back before trailing ones are dropped: 1050 has the fraction 50, then
    // "050", then "05", giving "1,05".
    f.insert(0, 3 - f.size(), '0');
    while (!f.empty() && f.back() == '0') f.pop_back();
    s += "," + f;
  }
  return negative ? "-" + s : s;
}

// Rounded before the quantity multiplies it: 10.55 at 14% is 12.03, so three units cost 36.09, not
// 36.08.
double grossUnitPrice(const DocLine& line) { return round2(line.unitPrice * (1 + line.iva / 100.0)); }

// The discount lowers only the total; the subtotal, the taxes and the VAT by rate stay as before
// it. Sums are left unrounded, and rates come out highest first.
DocTotals documentTotals(const std::vector<DocLine>& lines, double discount) {
  DocTotals t;
  std::map<int, double, std::greater<int>> vat;
  double gross = 0;
  for (const auto& l : lines) {
    const double g = grossUnitPrice(l);
    t.subtotal += l.quantity * l.unitPrice;
    vat[l.iva] += l.quantity * (g - l.unitPrice);
    gross += l.quantity * g;
  }
  for (const auto& [rate, v] : vat) t.byRate.push_back({rate, v});
  t.taxes = gross - t.subtotal;
  t.total = gross - discount;
  return t;
}

// Spreads the discount over the rates in proportion to their gross, then makes the rounded parts
// add up to the net again.
std::vector<VatRateLine> vatByRate(const std::vector<DocLine>& lines, double discount) {
  struct Acc {
    double gross = 0, base = 0;
  };
  std::map<int, Acc, std::greater<int>> byRate;
  for (const auto& l : lines) {
    Acc& a = byRate[l.iva];
    a.gross += l.quantity * grossUnitPrice(l);
    a.base += l.quantity * l.unitPrice;
  }
  double G = 0;
  for (const auto& [rate, a] : byRate) G += a.gross;
  const double net = round2(G - discount);
  // Without a discount nothing is spread: net / G would be the rounding of G, which moves a base by
  // a cent away from the lines' own.
  const double factor = G == 0 || discount == 0 ? 1 : net / G;

  struct Spread {
    int rate;
    double gross, base;
  };
  std::vector<Spread> s;
  double spreadSum = 0;
  for (const auto& [rate, a] : byRate) {
    s.push_back({rate, round2(a.gross * factor), round2(a.base * factor)});
    spreadSum += s.back().gross;
  }
  // Three rates of gross 10 with a discount of 10 give a net of 20 and 6.67 each, 20.01 in all;
  // the remainder of -0.01 makes the first 6.66.
  const double remainder = round2(net - spreadSum);
  if (remainder != 0 && !s.empty()) {
    // The largest absolute gross after the spread takes it; a tie keeps the earlier, higher rate.
    size_t at = 0;
    for (size_t i = 1; i < s.size(); ++i)
      if (std::fabs(s[i].gross) > std::fabs(s[at].gross)) at = i;
    s[at].gross = round2(s[at].gross + remainder);
    if (s[at].rate == 0) s[at].base = s[at].gross;
  }
  std::vector<VatRateLine> out;
  for (const auto& e : s) {
    if (e.rate == 0)
      out.push_back({0, e.gross, 0});
    else
      out.push_back({e.rate, e.base, round2(e.gross - e.base)});
  }
  return out;
}

namespace {

std::string grouped(const std::string& digits) {
  static const std::string kNbsp = "\xC2\xA0";
  std::string out;
  const size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    // Counts from the right: in 1234567 a space goes in where six and three digits remain.
    if (i > 0 && (n - i) % 3 == 0) out += kNbsp;
    out.push_back(digits[i]);
  }
  return out;
}

// value >= 0, already rounded to `decimals`; trailing zeros kept when `keepZeros`.
std::string decimalText(double value, int decimals, bool keepZeros) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  std::string s = buf;
  std::string whole = s, frac;
  if (auto dot = s.find('.'); dot != std::string::npos) {
    whole = s.substr(0, dot);
    frac = s.substr(dot + 1);
  }
  if (!keepZeros)
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
  return grouped(whole) + (frac.empty() ? "" : "," + frac);
}

}  // namespace

std::string formatKz(double amount) {
  // The sign is read after rounding, so -0.001 shows as "0,00 Kz" without a minus.
  const double v = std::isfinite(amount) ? round2(amount) : 0;
  return (v < 0 ? "-" : "") + decimalText(std::fabs(v), 2, true) + " Kz";
}

std::string formatQty(double qty) {
  const double v = std::isfinite(qty) ? round3(qty) : 0;
  return (v < 0 ? "-" : "") + decimalText(std::fabs(v), 3, false);
}

std::optional<std::string> moneyBoundRefusal(const std::vector<DocLine>& lines, double discount) {
  // Written as not-within-the-bound so that NaN, which fails every comparison, is refused too.
  for (const auto& l : lines)
    if (!(std::fabs(round2(l.quantity * grossUnitPrice(l))) <= kMaxDocumentKz))
      return "Uma linha passa de 9 999 999 999 999,99 Kz: divida a venda em vários documentos.";
  const DocTotals t = documentTotals(lines, discount);
  // Subtotal plus taxes is the gross before the discount, so a large discount cannot bring an
  // oversized document under the bound.
  if (!(round2(t.subtotal + t.taxes) <= kMaxDocumentKz) || !(round2(t.total) <= kMaxDocumentKz))
    return "O total do documento passa de 9 999 999 999 999,99 Kz: divida a venda em vários documentos.";
  return std::nullopt;
}

}  // namespace zcloud
