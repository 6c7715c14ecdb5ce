// The sales that the accounts and the reports count: invoice-receipts, invoices and credit notes,
// each on its own issue date, a credit note with its amounts negative. Pro-formas never count, nor
// test documents, nor the receipt of an invoice: the invoice is the sale, in its own month, and its
// receipt a payment of it (the receipt of a pro-forma is the sale). Amounts in cents; a line's base
// and total carry its share of the document's general discount, and the VAT is the sum by rate
// after that discount. An invoice is not paid yet: it has no payment, and neither has the credit
// note of one.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zcloud {

struct SaleLine {
  std::optional<std::string> productId;
  std::string description;
  int iva = 0;
  int64_t qtyMilli = 0;  // negative on a credit note
  int64_t baseCents = 0;
  int64_t totalCents = 0;
};

struct SaleRate {
  int rate = 0;
  int64_t baseCents = 0, ivaCents = 0;
};

struct SaleFact {
  std::string number, type, issuedAt, day;  // day: the Luanda date
  int hour = 0;                             // Luanda hour
  std::string storeId, person, customerName;
  bool pos = false;                                       // sold at the counter (tied to a till session)
  int sign = 1;                                           // -1 for a credit note
  int64_t totalCents = 0, taxesCents = 0;                 // signed; taxes: the VAT after the discount
  std::vector<std::pair<std::string, int64_t>> payments;  // method, signed cents
  std::vector<SaleLine> lines;
  std::vector<SaleRate> rates;
};

// Whether a stored document counts as a sale, and the fact it counts as.
std::optional<SaleFact> saleFact(const nlohmann::json& record);

}  // namespace zcloud
