// The documents of a customer that the statement reads, matched by the normalised tax id: what an
// invoice (FT) still owes (its total less its credit notes, until it is converted into a receipt)
// and the latest documents of every type.
#include <cmath>

#include "domain/customers.h"
#include "domain/document_rules.h"
#include "domain/documents.h"
#include "domain/money.h"

namespace zcloud {

using nlohmann::json;

static int64_t cents(double kz) { return centsOf(kz).value_or(0); }

CustomerDocuments customerDocuments(Db& db, const Reach& reach, const CustomerRef& customer, int64_t nowMs) {
  CustomerDocuments out;
  Clock clock;
  Documents docs(db, clock);
  const auto all = docs.ofCustomer(reach, normalizeNif(customer.nif), 1000);
  for (const auto& d : all) {
    if (out.latest.size() < 50)
      out.latest.push_back({textField(d, "invoiceNumber"), textField(d, "invoiceType"), textField(d, "issuedAt"),
                            cents(amountField(d, "total")), textField(d, "status")});
  }
  // Oldest first.
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    const json& d = *it;
    if (textField(d, "invoiceType") != "FT" || textField(d, "status") == "CONVERTED") continue;
    const double due = remainingTotal(d);
    if (due <= kMoneyTolerance) continue;
    OpenDocument o;
    o.invoiceNumber = textField(d, "invoiceNumber");
    if (!textField(d, "agtDocumentNo").empty()) o.agtDocumentNo = textField(d, "agtDocumentNo");
    o.issuedAt = textField(d, "issuedAt");
    o.days = std::max<int64_t>(0, (nowMs - msFromIso(o.issuedAt).value_or(nowMs)) / 86400000);
    o.totalCents = cents(amountField(d, "total"));
    o.creditedCents = cents(amountField(d, "creditedTotal"));
    o.dueCents = cents(due);
    out.open.push_back(std::move(o));
  }
  return out;
}

}  // namespace zcloud
