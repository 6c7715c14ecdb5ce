// What a message to the assistant asks for, read from Portuguese text without a language model:
// a closed set of requests, each with the values it carries (a name, a tax id, lines, a price).
// Matching is done on the folded text (lower case, no accents); names that are kept (a new
// customer's) are cut from the original text. Pure functions.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace zcloud::ruxi {

enum class IntentKind {
  SalesToday,
  SalesYesterday,
  SalesMonth,
  TopProducts,
  LowStock,
  TopDebtors,
  CustomerBalance,
  CreateCustomer,
  ProForma,
  PriceChange,
  OtherOperation,  // an operation it does not prepare (issue an invoice, convert, delete...)
  VatRates,
  EInvoicing,
  Greeting,
  Help,
  Unknown,
};

struct CustomerDraft {
  std::string name;  // as typed
  std::string nif;   // as typed
  std::string phone;
  std::string email;
};

struct LineDraft {
  double quantity = 1;
  std::string product;  // folded search text
};

struct Intent {
  IntentKind kind = IntentKind::Unknown;
  std::string subject;  // a customer or product to look up (folded)
  CustomerDraft customer;
  std::vector<LineDraft> lines;
  std::optional<double> price;
  bool aboutDocument = false;  // OtherOperation on an invoice, receipt or credit note
};

Intent recognise(const std::string& text);

// What a conversation waits for after the assistant asked for missing data: the next message is
// read as the data of that request.
inline constexpr const char* kAwaitCustomer = "customer";
inline constexpr const char* kAwaitProForma = "proforma";
Intent recogniseAwaited(const std::string& text, const std::string& awaiting);

// "1 500,50", "1.500", "2500 kz" as a number; nullopt for anything else.
std::optional<double> parseAmount(const std::string& text);

}  // namespace zcloud::ruxi
