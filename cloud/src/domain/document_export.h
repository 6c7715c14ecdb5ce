// The documents export's page as JSON text, for the route that answers it: the stored records go
// out as they are stored, with no parse and dump of each.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "domain/documents.h"

namespace zcloud {

// {documents, next} of Documents::exportPage, as text.
std::string documentExportPage(Db& db, const Reach& reach, const DocumentFilters& f,
                               const std::optional<ExportCursor>& after, int64_t limit);

}  // namespace zcloud
