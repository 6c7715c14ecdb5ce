/*
 * Turns one stored document's JSON into the fact that the kept figures add up, or nothing when it
 * does not count. Documents are filtered first, then payments, lines and rates are worked out from
 * amounts multiplied by the sign. It reads only the record, so an earlier version of a document
 * yields again the fact it was counted with, and that can be subtracted.
 */
#include "domain/sales_facts.h"

#include "domain/document_rules.h"
#include "domain/money.h"
#include "domain/period.h"

namespace zcloud {

using nlohmann::json;

namespace {

// An amount that has no value in cents counts as zero.
int64_t cents(double v) { return centsOf(v).value_or(0); }

}  // namespace

std::optional<SaleFact> saleFact(const json& d) {
  if (!d.is_object() || d.value("mock", false)) return std::nullopt;
  const std::string type = textField(d, "invoiceType");
  if (type != "FR" && type != "FT" && type != "NC") return std::nullopt;
  // The receipt of an invoice is a payment of a sale already counted, in the invoice's month.
  if (type == "FR" && textField(d, "convertedFrom").rfind("FT ", 0) == 0) return std::nullopt;
  SaleFact f;
  f.number = textField(d, "invoiceNumber");
  f.type = type;
  f.issuedAt = textField(d, "issuedAt");
  f.day = luandaDay(f.issuedAt).value_or(f.issuedAt.substr(0, 10));
  f.hour = luandaHour(f.issuedAt).value_or(0);
  f.storeId = textField(d, "storeId");
  f.person = textField(d, "issuedByName");
  f.customerName = textField(d, "customerName");
  f.pos = !textField(d, "cashSessionId").empty();
  f.sign = type == "NC" ? -1 : 1;
  f.totalCents = f.sign * cents(amountField(d, "total"));
  if (d.contains("payments") && d["payments"].is_array() && !d["payments"].empty()) {
    // What was handed over counts net of the change, which leaves in cash.
    int64_t change = cents(amountField(d, "change"));
    for (const auto& p : d["payments"]) {
      if (!p.is_object()) continue;
      int64_t c = cents(p.value("amount", 0.0));
      const std::string method = textField(p, "method");
      if (method == "Dinheiro" && change > 0) {
        // Capped at the entry, the rest passing to the next cash entry: change 700 over cash of
        // 500 and 1000 leaves 0 and 800.
        const int64_t off = std::min(change, c);
        c -= off;
        change -= off;
      }
      f.payments.emplace_back(method, f.sign * c);
    }
  } else if (type != "FT" && !(type == "NC" && textField(d, "creditedFrom").rfind("FT ", 0) == 0)) {
    f.payments.emplace_back(textField(d, "paymentMethod"), f.totalCents);
  }
  const std::vector<DocLine> lines = linesOf(d);
  const double discount = amountField(d, "discount");
  double gross = 0;
  for (const auto& l : lines) gross += l.quantity * grossUnitPrice(l);
  // A gross of 2280 less a discount of 228 gives 0.9, so 2 units at 1000 net have a base of 1800.
  // A zero gross would divide by zero.
  const double factor = gross == 0 ? 1.0 : (gross - discount) / gross;
  for (const auto& l : lines) {
    SaleLine s;
    s.productId = l.productId;
    s.description = l.description;
    s.iva = l.iva;
    s.qtyMilli = f.sign * milliOf(l.quantity).value_or(0);
    // Each line is rounded on its own, so the lines may differ from the document's total by some
    // cents.
    s.baseCents = f.sign * cents(round2(l.quantity * l.unitPrice * factor));
    s.totalCents = f.sign * cents(round2(l.quantity * grossUnitPrice(l) * factor));
    f.lines.push_back(std::move(s));
  }
  // The VAT charged is what is left of it after the document's discount: the sum by rate.
  for (const auto& r : vatByRate(lines, discount)) {
    f.rates.push_back({r.rate, f.sign * cents(r.base), f.sign * cents(r.iva)});
    // Summed from the rounded cents, so the taxes equal the rates' VAT exactly.
    f.taxesCents += f.sign * cents(r.iva);
  }
  return f;
}

}  // namespace zcloud
