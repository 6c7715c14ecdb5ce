// Counter sales in their till session: the issued invoice-receipt's total and payments, net of
// change, are counted in the open session the sale names; the refund of its credit note comes out
// of an open session of its store. Run in the issuing transaction.
#include <algorithm>

#include "domain/money.h"
#include "domain/cash.h"
#include "domain/sales_documents.h"

namespace zcloud {

using nlohmann::json;

TillHook documentTill(CashSessions& cash) {
  return [&cash](const Issuer& who, const json& pos, const json& doc) -> std::optional<ApiError> {
    TillSale sale;
    sale.storeId = who.storeId;
    sale.postoId = textField(pos, "postoId");
    sale.sessionId = textField(pos, "cashSessionId");
    sale.number = textField(doc, "invoiceNumber");
    sale.total = centsOf(amountField(doc, "total")).value_or(0);
    for (const auto& p : pos.value("payments", json::array()))
      sale.payments.push_back({textField(p, "method"), centsOf(amountField(p, "amount")).value_or(0)});
    // A sale without its payments was paid in full by the document's method.
    if (sale.payments.empty()) sale.payments.push_back({textField(doc, "paymentMethod"), sale.total});
    sale.soldAt = textField(doc, "soldOfflineAt");
    sale.offline = !sale.soldAt.empty();
    if (sale.soldAt.empty()) sale.soldAt = textField(doc, "issuedAt");
    return cash.recordSale(who.tenantId, sale);
  };
}

RefundHook documentRefund(CashSessions& cash) {
  return
      [&cash](const Issuer& who, const std::string& postoId, const json& credited, const json& note) -> TillRefunded {
        TillRefund refund;
        refund.storeId = who.storeId;
        refund.postoId = postoId;
        refund.saleSessionId = textField(credited, "cashSessionId");
        refund.number = textField(note, "invoiceNumber");
        refund.cents = centsOf(amountField(note, "total")).value_or(0);
        refund.by = who.name;
        // The cash the sale left in a drawer (net of change), less what earlier credit notes of it
        // already handed back in cash: only that much of this refund is cash.
        const int64_t total = centsOf(amountField(credited, "total")).value_or(0);
        std::vector<PaymentCents> payments;
        for (const auto& p : credited.value("payments", json::array()))
          if (p.is_object())
            payments.push_back({textField(p, "method"), centsOf(amountField(p, "amount")).value_or(0)});
        if (payments.empty()) payments.push_back({textField(credited, "paymentMethod"), total});
        int64_t paidInCash = 0;
        for (const auto& p : netPayments(payments, total))
          if (p.method == kCashMethod) paidInCash += p.cents;
        std::vector<std::string> earlier;
        for (const auto& n : credited.value("credits", json::array()))
          if (n.is_string()) earlier.push_back(n.get<std::string>());
        refund.cashCents = std::max<int64_t>(
            0, std::min(paidInCash - cash.cashRefunded(who.tenantId, earlier), refund.cents));
        return {cash.recordRefund(who.tenantId, refund), refund.cents > 0 ? refund.cashCents : 0};
      };
}

}  // namespace zcloud
