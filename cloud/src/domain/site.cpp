/*
 * Keeps the site status as two key/value rows, maintenance as "1" or "0" and message as plain
 * text; a missing row leaves the struct's default.
 */
#include "domain/site.h"

namespace zcloud {

SiteStatus readSite(Db& db) {
  auto conn = db.connection();
  SiteStatus s;
  Stmt q(db, "SELECT key, value FROM site WHERE key IN ('maintenance', 'message')");
  while (q.step()) {
    if (q.text(0) == "maintenance")
      s.maintenance = q.text(1) == "1";
    else
      s.message = q.text(1);
  }
  return s;
}

void writeSite(Db& db, const SiteStatus& s) {
  // One transaction covers both rows, so the switch and its message change together.
  Transaction tx(db);
  Stmt a(db, "INSERT OR REPLACE INTO site (key, value) VALUES ('maintenance', ?)");
  a.bindAll(std::string(s.maintenance ? "1" : "0")).run();
  Stmt b(db, "INSERT OR REPLACE INTO site (key, value) VALUES ('message', ?)");
  b.bindAll(s.message).run();
  tx.commit();
}

}  // namespace zcloud
