// The site status the page shows (maintenance switch and its message), kept in the database.
#pragma once
#include <string>

#include "core/db.h"

namespace zcloud {

struct SiteStatus {
  bool maintenance = false;
  std::string message;
};

SiteStatus readSite(Db& db);
void writeSite(Db& db, const SiteStatus& s);

}  // namespace zcloud
