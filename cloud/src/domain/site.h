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

class Site {
 public:
  explicit Site(Db& db) : db_(db) {}
  SiteStatus read() { return readSite(db_); }
  void write(const SiteStatus& s) { writeSite(db_, s); }

 private:
  Db& db_;
};

}  // namespace zcloud
