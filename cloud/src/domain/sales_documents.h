// Issuing and the life of sales documents: emission, conversion into an invoice-receipt, credit
// notes, prints, and the simulated tax authority (a submission answers PENDING and is settled
// later by a background step, or at once by a test control). Figures are always recomputed here
// from the lines; what the caller sent as totals is never stored.
#pragma once
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/db.h"
#include "domain/access.h"
#include "domain/document_rules.h"
#include "domain/documents.h"
#include "domain/reach.h"
#include "domain/tenants.h"

namespace zcloud {

struct AgtSettings {
  int64_t delayMs = 8000;  // from submission to the simulated answer
  std::string portalOrigin = "https://portaldocontribuinte.minfin.gov.ao";
};

// Who issues, and in which store.
struct Issuer {
  std::string tenantId;
  std::string storeId;
  std::string name;
};

// Stock of physical lines; set once the stock module is there. Each call runs inside the
// issuing transaction; a refusal rolls the document back.
struct StockHooks {
  // A sale of `lines` from the store's warehouse: nullopt, or the shortage texts (the editor's
  // "só há ... nesta loja" entries), or a refusal.
  std::function<Result<std::vector<std::string>>(const Issuer&, const std::vector<DocLine>&, const std::string& ref)>
      sell;
  std::function<std::optional<ApiError>(const Issuer&, const std::vector<DocLine>&, const std::string& ref)> giveBack;
};

class Stock;
// The stock moves of documents through the stock module (domain/document_stock.cpp).
StockHooks documentStock(Stock& stock);

// A counter sale (`pos` in the request) joins its open till session; set once the cash module is
// there. Runs inside the issuing transaction after the document is numbered; a refusal rolls the
// document back.
using TillHook =
    std::function<std::optional<ApiError>(const Issuer&, const nlohmann::json& pos, const nlohmann::json& document)>;
class CashSessions;
// The till of counter sales through the cash module (domain/document_till.cpp).
TillHook documentTill(CashSessions& cash);
// The refund of a credit note of an invoice-receipt, out of the sale's own till while it is open,
// else the till the refunding computer (its station `postoId`, empty for none) has open; only
// what the sale was paid in cash leaves a drawer. The session it is counted in (nullopt when none
// was open) and the part of it in cash. Runs inside the issuing transaction.
struct TillRefunded {
  std::optional<std::string> sessionId;
  int64_t cashCents = 0;
};
using RefundHook = std::function<TillRefunded(const Issuer&, const std::string& postoId, const nlohmann::json& credited,
                                              const nlohmann::json& creditNote)>;
RefundHook documentRefund(CashSessions& cash);

class SalesDocuments {
 public:
  SalesDocuments(Db& db, Clock& clock, Tenants& tenants, Documents& docs, AgtSettings agt)
      : db_(db), clock_(clock), tenants_(tenants), docs_(docs), agt_(std::move(agt)) {}

  void setStock(StockHooks hooks) { stock_ = std::move(hooks); }
  void setTill(TillHook hook) { till_ = std::move(hook); }
  void setRefund(RefundHook hook) { refund_ = std::move(hook); }
  const AgtSettings& agt() const { return agt_; }

  // A sale's document before it is numbered: the company's checks and the figures, all reads,
  // made before the write transaction so that it holds only the statements that must be in it.
  struct DraftedSale {
    EmitDraft draft;
    nlohmann::json record;
    bool internalMode = false;
  };
  // Every call below takes the caller's reach: the store it books in and the documents it reads
  // are of the stores the reach holds, and the permissions and the discount limit are its own.
  Result<DraftedSale> draftSale(const Reach& reach, const Issuer& who, const EmitDraft& draft);
  // Inside the write transaction: the draft judged again with the reach and the company as they
  // are now (rights, discount limit, the store, the fiscal mode and key); the refusal a fresh
  // request would get, or the draft brought up to date.
  std::optional<ApiError> judgeAgain(const Reach& reach, const Issuer& who, DraftedSale& sale);
  // Numbers and stores a drafted sale, moves its stock and joins its till: inside the caller's
  // write transaction.
  Result<nlohmann::json> issueSale(const Reach& reach, const Issuer& who, const DraftedSale& sale);

  // All of these run inside the caller's write transaction (the request's).
  // draftSale then issueSale.
  Result<nlohmann::json> emit(const Reach& reach, const Issuer& who, const EmitDraft& draft);
  // A credit note or a conversion is booked in the store of the document it comes from, whatever
  // store `inUse` names (which books one of a document of no store); a document of a store the
  // reach does not hold is answered as absent.
  Result<nlohmann::json> creditNote(const Reach& reach, const Issuer& inUse, const std::string& number,
                                    const nlohmann::json& body);
  // A pro-forma becomes a sale here: its discount must be within the converting caller's limit.
  // The receipt of an invoice records a payment of a sale already made, whatever its discount.
  Result<nlohmann::json> convert(const Reach& reach, const Issuer& inUse, const std::string& number,
                                 const nlohmann::json& body);
  // AgtCheckResult: settles a due answer, resubmits a failed submission.
  Result<nlohmann::json> checkStatus(const Reach& reach, const std::string& number);
  // RefreshPendingResult of the waiting documents of the stores the reach holds.
  nlohmann::json refreshPending(const Reach& reach);
  // Whether the document was printed before this call.
  Result<bool> printed(const Reach& reach, const std::string& number);

  // InvoiceLookup: the platform's view (fiscal documents sent to it) and the local record.
  Result<nlohmann::json> lookup(const Reach& reach, const std::string& number);

  // The background step: answers every submission whose time has come. Returns how many.
  size_t settleDue(size_t limit = 500);
  // Test control: the outcome of one waiting document (or all of the company's), now or when due.
  Result<nlohmann::json> forceAgt(const Reach& reach, const std::string& number, const std::string& outcome, bool now);

 private:
  struct Company {
    std::string nif;
    bool keyConfigured = false;
    bool internalMode = false;
  };
  Result<Company> company(const std::string& tenantId);
  // The checks of a sale that rest on the caller and the company: the company's internal mode,
  // or the refusal.
  Result<bool> judgeSale(const Reach& reach, const Issuer& who, const EmitDraft& draft);
  // The issuer of a write of the reach in `who`'s store: 403 without one of `perms` or for a store
  // not reached.
  Result<Issuer> issuerIn(const Reach& reach, const Issuer& who, const std::vector<std::string>& perms);
  // The store of a document the reach reads (empty: of no store); 404 for any other.
  Result<std::string> reachedStore(const Reach& reach, const std::string& number,
                                   const std::vector<std::string>& perms);
  // Both read the document within the reach and book in `who`'s store, the original's.
  Result<nlohmann::json> creditNoteBy(const Reach& reach, const Issuer& who, const std::string& number,
                                      const nlohmann::json& body);
  Result<nlohmann::json> convertBy(const Reach& reach, const Issuer& who, const std::string& number,
                                   const nlohmann::json& body);
  // A closed store books nothing, whoever is still signed in elsewhere: nullopt while it is open.
  std::optional<ApiError> closedStore(const Issuer& who, const char* outcome);
  // Numbers, dates and submits a new document; returns the stored record.
  nlohmann::json issue(const Issuer& who, const Company& c, nlohmann::json record, double fiscalAmount);
  Result<nlohmann::json> found(const Reach& reach, const std::string& number);
  void settle(const std::string& tenantId, nlohmann::json& record, const std::string& outcome);
  Result<std::vector<std::string>> sell(const Issuer& who, const std::vector<DocLine>& lines, const std::string& ref);

  Db& db_;
  Clock& clock_;
  Tenants& tenants_;
  Documents& docs_;
  AgtSettings agt_;
  StockHooks stock_;
  TillHook till_;
  RefundHook refund_;
};

// The figures of a document from its lines: items, subtotal, taxes, total and discount.
void putFigures(nlohmann::json& record, const std::vector<DocLine>& lines, double discount);

}  // namespace zcloud
