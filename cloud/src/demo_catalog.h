// The demo company's catalogue, stock and customers (--demo).
#pragma once
#include <string>

namespace zcloud {

class Service;
void seedDemoCatalog(Service& svc, const std::string& tenantId, const std::string& storeId);

}  // namespace zcloud
