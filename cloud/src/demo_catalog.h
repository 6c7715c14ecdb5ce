// The demo company's catalogue, stock and customers, then its documents and its past (--demo).
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "domain/sales_documents.h"

namespace zcloud {

class Service;
// A document line (at its price) or a purchase line (at its cost) of the catalogue product with
// that code; null when there is none.
nlohmann::json demoProductLine(Service& svc, const std::string& tenantId, const char* code, double quantity,
                               bool atCost);
void seedDemoCatalog(Service& svc, const std::string& tenantId, const std::string& storeId);
void seedDemoDocuments(Service& svc, const std::string& tenantId, const std::string& storeId,
                       const std::string& postoId, const std::string& ownerUid);
// Months of documents, till sessions, expenses and purchases before today, inside the caller's
// transaction; the reason when something was refused.
std::optional<std::string> seedDemoHistory(Service& svc, const std::string& tenantId, const std::string& storeId,
                                           const std::string& postoId, const std::string& ownerUid, const Issuer& who);

}  // namespace zcloud
