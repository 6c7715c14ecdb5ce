// Storage of sales documents: the numbering series, the rows with their record, the list with its
// filters and fiscal total, print counts and the tax-authority columns. Every write runs inside
// the caller's transaction (the request's), so numbering and the document are one commit.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/db.h"
#include "domain/paging.h"
#include "domain/reach.h"

namespace zcloud {

struct DocumentFilters {
  std::string type;   // empty: all
  std::string month;  // "2026-12"; empty: all
  std::string q;      // number, customer name or tax id
};

// Where an export page ended: the last row's issue time and rowid, as "<issuedAt>~<rowid>".
struct ExportCursor {
  std::string issuedAt;
  int64_t rowid = 0;
  static std::optional<ExportCursor> parse(const std::string& text);
  std::string text() const;
};

// A row of the tax-authority step.
struct AgtDue {
  std::string tenantId;
  nlohmann::json record;
  std::string outcome;  // VALID (default), REJECTED, SUBMIT_FAILED
};

class Documents {
 public:
  Documents(Db& db, Clock& clock) : db_(db), clock_(clock) {}

  // The next number of the company's series for the type and year: gapless as long as the
  // caller's transaction commits with the document (a rollback gives the number back).
  int64_t nextInSeries(const std::string& tenantId, const std::string& type, int year);
  // `record` carries invoiceId, invoiceNumber, invoiceType, issuedAt, customerName, customerNif.
  void insert(const std::string& tenantId, const std::string& storeId, int year, int64_t seq,
              const nlohmann::json& record, double fiscalAmount, std::optional<int64_t> agtDueMs);
  // Writes the record back (and its tax-authority state); when its answer is due stays as it was.
  void save(const std::string& tenantId, const nlohmann::json& record);
  // When the simulated authority answers (nullopt: it does not), with its default outcome.
  void schedule(const std::string& tenantId, const std::string& number, std::optional<int64_t> dueMs);
  // The simulated authority's answer for a document still waiting (nullopt: the default).
  void setAgtOutcome(const std::string& tenantId, const std::string& number, const std::string& outcome,
                     std::optional<int64_t> dueMs);

  // The reads of one document answer nothing for a document of a store the reach does not hold;
  // a document of no store is the company's, read by everyone in it.
  std::optional<nlohmann::json> byNumber(const Reach& reach, const std::string& number);
  // The document's store (empty: of no store).
  std::optional<std::string> storeOf(const Reach& reach, const std::string& number);
  // The Idempotency-Key a document was issued with: kept with the document for as long as it
  // lasts, so a sale sent again after its stored answer was pruned still finds it.
  void bindKey(const Reach& reach, const std::string& number, const std::string& key);
  // The document issued with the key: nullopt when no document of the company holds the key (it is
  // free), 404 when the one that holds it is of a store the reach does not hold.
  Result<std::optional<nlohmann::json>> byKey(const Reach& reach, const std::string& key);
  // The receipt converted from a document, when one exists.
  std::optional<nlohmann::json> convertedFrom(const Reach& reach, const std::string& number);
  // DocumentListPage: documents, total, page, pageSize, pages, fiscalTotal, of the stores the
  // reach holds.
  nlohmann::json list(const Reach& reach, const DocumentFilters& f, const PageRequest& page);
  // The list's rows from `after` on, at most `limit`, in the list's order: {documents, next}, next
  // the cursor of the following page or null after the last.
  nlohmann::json exportPage(const Reach& reach, const DocumentFilters& f, const std::optional<ExportCursor>& after,
                            int64_t limit);
  // Counts a print of a document the reach reads; answers how many there were before.
  int64_t markPrinted(const Reach& reach, const std::string& number);

  // Documents whose simulated answer is due.
  std::vector<AgtDue> due(int64_t nowMs, size_t limit);
  // The documents that wait for the tax authority, of the stores the reach holds.
  std::vector<nlohmann::json> pending(const Reach& reach);
  // The latest documents of the stores the reach holds, newest first.
  std::vector<nlohmann::json> recent(const Reach& reach, size_t limit);
  // The customer's documents in the stores the reach holds, newest first (by normalised tax id).
  std::vector<nlohmann::json> ofCustomer(const Reach& reach, const std::string& nifKey, size_t limit);
  // Test control: `count` copies of the latest document the reach reads, each numbered as an
  // issued one (its series counter moves with them), written in transactions of a thousand each;
  // call it outside any. 400 when there is none to copy.
  Result<int64_t> copyLatest(const Reach& reach, int64_t count);
  // exportPage as the text the export answers (see document_export.h).
  std::string exportText(const Reach& reach, const DocumentFilters& f, const std::optional<ExportCursor>& after,
                         int64_t pageSize);

 private:
  // Count and fiscal cents of the documents a search of three characters or more finds.
  std::pair<int64_t, int64_t> searchFigures(const Reach& reach, const DocumentFilters& f);

  Db& db_;
  Clock& clock_;
};

}  // namespace zcloud
