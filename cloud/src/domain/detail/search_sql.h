// Not for outside the domain modules: the WHERE fragment of a text search over a table with a
// folded `name_key`, exact columns (code, barcode, tax id) and a trigram search table whose rowid
// is the record's `key` column (its rowid, or a product's place in name order). Three characters
// or more: a substring of the folded text, through the trigram index. Fewer: the beginning of the name, or a whole
// code, through their indexes.
#pragma once
#include <string>
#include <vector>

#include "core/db.h"
#include "core/text.h"

namespace zcloud::detail {

struct SqlPart {
  std::string sql;                 // empty: no condition
  std::vector<std::string> binds;  // every value of the fragment is a text
};

// A condition over the record with one ? that the whole search text is matched by; fold, when
// given, turns the text into the stored column's form (a product's code_key).
struct ExactMatch {
  ExactMatch(const char* condition, std::string (*folded)(std::string_view) = nullptr) : sql(condition), fold(folded) {}
  std::string sql;
  std::string (*fold)(std::string_view);
};

// The text a record is found by: its folded texts joined by a separator no query holds.
inline std::string searchDocument(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& t : texts) {
    if (!out.empty()) out += '\x1f';
    out += foldForSearch(t);
  }
  return out;
}

// The rows of one company (`table` aliased `alias`) that a search text finds, as
// "alias.rowid IN (...)": the query drives from the matches, so the caller writes its own filters
// with a unary plus (+alias.tenant_id = ?) to keep SQLite from scanning the company's rows in name
// order instead. exact: conditions over alias, each with one ?, that the whole text is matched by
// (a code, a tax id). prefixColumn: the folded name a short text begins; a table without one
// (empty) has a short text looked for anywhere in the company's own search texts.
inline SqlPart textSearch(const std::string& rawQuery, const std::string& tenantId, const std::string& table,
                          const std::string& alias, const std::string& ftsTable, const std::vector<ExactMatch>& exact,
                          const std::string& prefixColumn = "name_key", const std::string& key = "rowid") {
  SqlPart p;
  const std::string q = foldForSearch(trimText(rawQuery));
  if (q.empty()) return p;
  if (utf8Length(q) >= 3) {
    std::string phrase = "\"";
    for (char c : q) phrase += c == '"' ? std::string("\"\"") : std::string(1, c);
    phrase += "\"";
    p.sql = alias + "." + key + " IN (SELECT rowid FROM " + ftsTable + " WHERE " + ftsTable + " MATCH ?)";
    p.binds.push_back(phrase);
    return p;
  }
  const std::string from = " FROM " + table + " " + alias + " WHERE " + alias + ".tenant_id = ? AND ";
  if (prefixColumn.empty()) {
    p.sql = alias + ".rowid IN (SELECT " + alias + ".rowid FROM " + table + " " + alias + " JOIN " + ftsTable +
            " f ON f.rowid = " + alias + "." + key + " WHERE " + alias + ".tenant_id = ? AND instr(f.text, ?) > 0";
    p.binds = {tenantId, q};
  } else {
    // Valid UTF-8 has no byte above 0xF4: every text that begins with q sorts below q + 0xF5.
    p.sql = alias + ".rowid IN (SELECT " + alias + ".rowid" + from + alias + "." + prefixColumn + " >= ? AND " + alias +
            "." + prefixColumn + " < ?";
    p.binds = {tenantId, q, q + "\xf5"};
  }
  const std::string whole = trimText(rawQuery);
  for (const auto& condition : exact) {
    p.sql += " UNION ALL SELECT " + alias + ".rowid" + from + condition.sql;
    p.binds.push_back(tenantId);
    p.binds.push_back(condition.fold ? condition.fold(whole) : whole);
  }
  p.sql += ")";
  return p;
}

inline void bindAllValues(Stmt& st, const std::vector<std::string>& values, int from = 1) {
  for (size_t i = 0; i < values.size(); ++i) st.bind(from + static_cast<int>(i), DbValue(values[i]));
}

}  // namespace zcloud::detail
