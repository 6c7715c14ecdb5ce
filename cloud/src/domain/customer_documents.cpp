// The documents of a customer that the statement reads. This service issues no documents yet, so
// a customer has none: the statement shows nothing owed.
#include "domain/customers.h"

namespace zcloud {

CustomerDocuments customerDocuments(Db&, const std::string&, const CustomerRef&, int64_t) { return {}; }

}  // namespace zcloud
