// The figures of the accounts, summed from the kept sales figures (sales_figures.h) and the
// expenses: the summary of a month, quarter or year under the company's VAT regime (sales,
// expenses, result, VAT by rate and due, a 12-month series, who owes), and the dashboard's month.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/db.h"
#include "domain/reach.h"

namespace zcloud {

class Accounting {
 public:
  Accounting(Db& db, Clock& clock) : db_(db), clock_(clock) {}

  // AccountingSummary of the period of `type` (month, quarter, year) holding the month `ref`: the
  // sales and receivables of the stores the reach holds, the company's expenses.
  Result<nlohmann::json> summary(const Reach& reach, const std::string& type, const std::string& ref);
  // "geral", "simplificado" or null (not chosen).
  std::optional<std::string> regime(const std::string& tenantId);
  Result<nlohmann::json> setRegime(const Reach& reach, const nlohmann::json& body);
  // DashboardSummary of the current month in Luanda, of the stores the reach holds; `latest`: the
  // newest documents.
  nlohmann::json dashboard(const Reach& reach, nlohmann::json latest);
  // Invoices still to be received (not converted, not wholly credited), oldest first, with their
  // age in whole days now.
  struct Receivable {
    std::string invoiceNumber, customerName, issuedAt;
    int64_t days = 0;
    int64_t dueCents = 0;
  };
  std::vector<Receivable> receivables(const Reach& reach);
  // What they add up to, by age (up to 30 days, 31 to 60, over 60), and the `top` largest.
  struct Owed {
    struct Age {
      int64_t count = 0, total = 0;
    };
    int64_t count = 0, total = 0;
    Age byAge[3];
    std::vector<Receivable> top;
  };
  Owed owed(const Reach& reach, size_t top);

 private:
  Db& db_;
  Clock& clock_;
};

}  // namespace zcloud
