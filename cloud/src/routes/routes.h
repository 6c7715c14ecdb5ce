// Endpoint groups, each adding its rows to the route table.
#pragma once
#include <nlohmann/json.hpp>

#include "domain/records.h"
#include "http/router.h"

namespace zcloud {

void addSiteRoutes(Router& r);
void addAuthRoutes(Router& r);
void addCompanyRoutes(Router& r);
void addAccountRoutes(Router& r);
void addOnboardingRoutes(Router& r);
void addStationRoutes(Router& r);
void addTeamRoutes(Router& r);
void addCatalogRoutes(Router& r);
void addStockRoutes(Router& r);
void addCustomerRoutes(Router& r);
void addDocumentRoutes(Router& r);
void addCashRoutes(Router& r);
void addExpenseRoutes(Router& r);
void addReportRoutes(Router& r);
void addPurchaseRoutes(Router& r);
void addStockBatchRoutes(Router& r);
void addImportRoutes(Router& r);
void addRuxiRoutes(Router& r);
void addTestRoutes(Router& r);  // only with --test-mode

// The X-Base-Updated-At of an update, when sent.
std::optional<std::string> baseUpdatedAt(const Ctx& ctx);
// A create's answer: 201 with the new record, 200 with the stored one for a known id.
Reply createdReply(const Created& c);
// Who a move or a record is written by: the member's name, else the user's, else the e-mail.
std::string personName(const Caller& c);
// Content-Disposition of a download named `name` (any characters; quotes and controls made safe).
std::string attachmentDisposition(const std::string& name);

// The UserProfile of the caller as /auth/me, /auth/sync and PATCH /auth/me answer it.
nlohmann::json profileJson(const Caller& c);

// The activity log's entry of a route: `summary`, followed by the record's `field` when the
// request or the answer names it ("Criou o produto Arroz 5kg").
using ActivityFn = std::function<std::optional<ActivityNote>(const Ctx&, const Reply&)>;
ActivityFn logs(const char* kind, const char* action, std::string summary, const char* field = "name",
                const char* amountField = nullptr);
// A text field of the request's body, else of the answer, else of the first record the answer holds.
std::string recordText(const Ctx& ctx, const Reply& out, const char* field);

// Longest name of a person (profile, staff), in characters.
inline constexpr size_t kPersonNameMax = 120;

// A name as typed: trimmed, not empty, no control characters, at most maxChars characters; else
// 400 INVALID_NAME.
Result<std::string> checkedName(const std::string& raw, size_t maxChars, const std::string& missingText);

}  // namespace zcloud
