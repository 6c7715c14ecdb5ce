// The demo company's catalogue, stock and customers, then its documents (--demo).
#pragma once
#include <string>

namespace zcloud {

class Service;
void seedDemoCatalog(Service& svc, const std::string& tenantId, const std::string& storeId);
void seedDemoDocuments(Service& svc, const std::string& tenantId, const std::string& storeId);

}  // namespace zcloud
