// The rules of sales documents that need no storage: reading and checking an issue request with
// the editor's texts, the numbering format, when a document takes a credit note and how much each
// form of credit note takes off. Pure functions over JSON records and the money rules.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/api_error.h"
#include "domain/customers.h"
#include "domain/money.h"

namespace zcloud {

inline constexpr double kMoneyTolerance = 0.009;
inline constexpr double kQtyTolerance = 0.000000001;
inline constexpr size_t kMaxManualCreditItems = 100;

// "FR", "FT", "PROFORMA", "NC" -> "FR", "FT", "PF", "NC".
std::string docShortCode(const std::string& type);
std::string docLabel(const std::string& type);
// "FR 2026/1".
std::string documentNumber(const std::string& type, int year, int64_t seq);
// A text member of a record, "" when absent, null or of another kind; a number member, 0 likewise.
std::string textField(const nlohmann::json& r, const char* key);
double amountField(const nlohmann::json& r, const char* key);

// Percent-encoding of a URI component, as the page encodes document numbers in paths.
std::string uriComponent(const std::string& text);
// The payment methods a document may name.
bool isPaymentMethod(const std::string& method);
// The Angolan mobile in "+244 9XX XXX XXX" form; empty for an empty one.
std::string formatPhone(const std::string& text);

struct EmitCustomer {
  std::string name, nif, address, phone;
};

struct EmitDraft {
  std::string type;
  EmitCustomer customer;
  std::vector<DocLine> lines;
  std::optional<std::string> paymentMethod;
  std::optional<std::string> scheme;
  double discount = 0;
  std::optional<std::string> notes;
  std::optional<int64_t> validityDays;
  std::optional<std::string> format;
  nlohmann::json pos;  // null when absent
};

// Reads an EmitInvoiceRequest. A member of the wrong kind is refused (INVALID_FIELD or
// INVALID_DOCUMENT); what the editor lists as missing is refused as one DOCUMENT_INCOMPLETE with
// "Falta: ..." and the same entries, in the same order. `shortages` are the stock entries the
// caller found ("só há ... nesta loja"), listed last.
Result<EmitDraft> readEmitRequest(const nlohmann::json& body);
std::vector<std::string> missingEntries(const EmitDraft& d);
// A time of sale later than the service's own time by more than this comes from a computer whose
// clock is wrong: the sale is dated when it was issued, and the claimed time is kept beside it as
// `soldOfflineAtClaimed` (a sale is never refused for its computer's clock).
inline constexpr int64_t kSaleClockToleranceMs = 5 * 60 * 1000;
void believeTimeOfSale(nlohmann::json& doc, int64_t nowMs);
ApiError incomplete(const std::vector<std::string>& entries);

// Lines of a stored record.
std::vector<DocLine> linesOf(const nlohmann::json& record);
nlohmann::json linesJson(const std::vector<DocLine>& lines);

// Why a document takes no credit note, or nullopt.
std::optional<std::string> creditNoteBlockReason(const nlohmann::json& doc, bool keyConfigured);

// What a credit note takes off the document it credits.
struct CreditPlan {
  std::string mode;  // full, lines, manual
  std::string reason;
  bool restock = false;
  std::vector<DocLine> items;  // the credit note's own lines
  std::vector<double> taken;   // per line of the credited document (full and lines)
  double amount = 0;           // the credit note's total
  std::optional<std::string> scheme;
};

double remainingTotal(const nlohmann::json& doc);
// Whether a credit note took anything off the document yet.
bool creditedAny(const nlohmann::json& doc);
// The document's lines less what credit notes took off them; lines left at 0 drop.
std::vector<DocLine> uncreditedLines(const nlohmann::json& doc);
// Why an invoice or a pro-forma, not converted yet, is not converted into an invoice-receipt: a
// total at or below zero (no fiscal document is), or nothing left to pay after its credit notes.
std::optional<std::string> conversionBlockReason(const nlohmann::json& doc);
Result<CreditPlan> planCreditNote(const nlohmann::json& doc, const nlohmann::json& body);

}  // namespace zcloud
