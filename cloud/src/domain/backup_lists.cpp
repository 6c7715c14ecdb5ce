/*
 * Turns table rows and activity entries into semicolon-separated text for spreadsheets. For a
 * table, listCsv writes listHeader and then one listLine per row; each value passes through
 * listValue, which formats it by JSON type and column suffix, and then through listCell, which
 * handles formula characters and quoting. activityCsv has fixed columns of its own but uses the
 * same formatting helpers and listCell. The order matters: listCell has to come last, since it
 * works on the finished text.
 */
#include "domain/backup_lists.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <regex>

#include "core/clock.h"
#include "domain/money.h"
#include "domain/period.h"

namespace zcloud {

using nlohmann::json;

namespace {

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A whole number of hundredths (cents) or thousandths, with a decimal comma; thousandths drop
// their trailing zeros.
std::string scaled(int64_t n, int64_t unit, bool keepZeros) {
  const bool negative = n < 0;
  // Adding 1 before negating keeps the smallest int64_t from overflowing.
  const uint64_t a = negative ? static_cast<uint64_t>(-(n + 1)) + 1 : static_cast<uint64_t>(n);
  const uint64_t u = static_cast<uint64_t>(unit);
  std::string frac = std::to_string(a % u);
  // unit must be 100 or 1000, as the width of the fraction follows from it. -205 in hundredths
  // gives "-2,05"; 2500 in thousandths without zeros gives "2,5", and 2000 gives "2".
  const size_t width = unit == 100 ? 2 : 3;
  frac.insert(0, width - frac.size(), '0');
  if (!keepZeros) {
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
  }
  // The sign is written apart because the whole part may be 0: -5 cents is "-0,05".
  std::string out = (negative ? "-" : "") + std::to_string(a / u);
  if (!frac.empty()) out += "," + frac;
  return out;
}

std::string decimal(double d) {
  if (!std::isfinite(d)) return "";
  char buf[64];
  // The fixed format has a decimal point, so trimming zeros stops there and 100 does not shrink to
  // 1. A tiny negative such as -0.0000001 ends as "-0" and is turned into "0".
  std::snprintf(buf, sizeof buf, "%.6f", d);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  for (auto& c : s)
    if (c == '.') c = ',';
  return s;
}

// DD/MM/AAAA HH:MM of an instant, in Luanda.
std::string luandaDateTime(int64_t ms) {
  // The offset is added first, so the UTC text of the shifted instant shows Luanda's clock.
  const std::string iso = isoFromMs(ms + kLuandaOffsetMs);
  return iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4) + " " + iso.substr(11, 5);
}

std::string dayText(const std::string& d) { return d.substr(8, 2) + "/" + d.substr(5, 2) + "/" + d.substr(0, 4); }

std::string scalarText(const json& v) {
  if (v.is_null()) return "";
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "sim" : "não";
  if (v.is_number_float()) return decimal(v.get<double>());
  if (v.is_number()) return v.dump();
  return v.dump();
}

std::string flattened(const json& v) {
  std::string out;
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      // Null and empty members are dropped from objects, but array elements keep their place.
      // {"a":1,"b":"","c":[2,3]} gives "a: 1 · c: (2, 3)".
      if (it->is_null() || (it->is_string() && it->get<std::string>().empty())) continue;
      const std::string inner = it->is_structured() ? "(" + flattened(*it) + ")" : scalarText(*it);
      out += (out.empty() ? "" : " · ") + it.key() + ": " + inner;
    }
  } else if (v.is_array()) {
    for (const auto& e : v)
      out += (out.empty() ? "" : ", ") + (e.is_structured() ? "(" + flattened(e) + ")" : scalarText(e));
  }
  return out;
}

// Digits with the marks of numbers, dates, times, fractions and percentages: what a spreadsheet may
// take for a number, so a code written so (00123, 3-4) loses its zeros or becomes a date.
bool readAsNumber(const std::string& text) {
  bool digit = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9')
      digit = true;
    else if (std::string(" .,:/-+()%eE").find(c) == std::string::npos)
      return false;
  }
  // At least one digit is required, so "--" stays plain text while "3-4" counts as a number.
  return digit;
}

std::string textValue(const std::string& text) {
  // Dates and times are tried before readAsNumber, which would also accept 2024-03-05 and mark it
  // as text instead of turning it into 05/03/2024.
  if (text.size() == 10 && isCalendarDate(text)) return dayText(text);
  if (text.size() >= 19 && text[10] == 'T')
    if (auto ms = msFromIso(text)) return luandaDateTime(*ms);
  if (!text.empty() && (text.front() == '{' || text.front() == '[')) {
    // Parsing without exceptions: text that merely starts with a bracket gives a discarded value,
    // which is not structured, and goes on as ordinary text.
    const json parsed = json::parse(text, nullptr, false);
    if (parsed.is_structured()) return flattened(parsed);
  }
  // The word joiner: invisible, without width, and a cell that begins with it is text.
  return readAsNumber(text) ? "\xE2\x81\xA0" + text : text;
}

}  // namespace

std::string listCell(const std::string& text) {
  // A spreadsheet may run a cell starting with one of these characters as a formula; the
  // apostrophe makes it text. Plain numbers such as -12,50 are exempt so that they remain numbers.
  static const std::regex plainNumber(R"(^-?\d+(?:[.,]\d+)?$)");
  std::string out = text;
  if (!out.empty() && std::string("=+-@\t\r").find(out.front()) != std::string::npos &&
      !std::regex_match(out, plainNumber))
    out.insert(0, "'");
  // Spaces at the edges are quoted because an import may trim them.
  const bool edgeSpace = !out.empty() && (out.front() == ' ' || out.back() == ' ');
  // A comma too: LibreOffice's import separates cells at ",", ";" and tabs alike.
  if (out.find_first_of(";,\"\r\n") == std::string::npos && !edgeSpace) return out;
  // Quotes inside are doubled: a;"b" becomes "a;""b""".
  std::string quoted = "\"";
  for (char c : out) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

// The suffix rules apply to integers; a fractional number is written as it stands, whatever its
// column.
std::string listValue(const std::string& column, const json& value) {
  if (value.is_null()) return "";
  if (value.is_object()) return value.contains("ficheiro") ? value.value("ficheiro", "") : flattened(value);
  if (value.is_number_integer()) {
    const int64_t n = value.get<int64_t>();
    // Must be tested before "_cents", which such a name also ends with. Rounds to the nearest
    // cent, halves away from zero: 12345500 gives 12346 cents, "123,46". Negatives are rounded by
    // magnitude because integer division truncates towards zero.
    if (endsWith(column, "_milli_cents")) {
      const int64_t cents = n >= 0 ? (n + 500) / 1000 : -((-n + 500) / 1000);
      return scaled(cents, 100, true);
    }
    if (endsWith(column, "_cents")) return scaled(n, 100, true);
    if (endsWith(column, "_milli")) return scaled(n, 1000, false);
    // Zero or a negative time is shown as an empty cell, not as a date around 1970.
    if (endsWith(column, "_ms")) return n > 0 ? luandaDateTime(n) : "";
    return std::to_string(n);
  }
  if (value.is_number()) return decimal(value.get<double>());
  if (value.is_string()) return textValue(value.get<std::string>());
  return scalarText(value);
}

std::string listHeading(const std::string& column) {
  // The longest suffix comes first: custo_milli_cents becomes "custo (Kz)", where "_cents" alone
  // would leave "custo_milli (Kz)". A name that is nothing but a suffix is kept whole.
  for (const auto& [tail, unit] :
       {std::pair<std::string, std::string>{"_milli_cents", " (Kz)"}, {"_cents", " (Kz)"}, {"_milli", ""}, {"_ms", ""}})
    if (endsWith(column, tail) && column.size() > tail.size())
      return column.substr(0, column.size() - tail.size()) + unit;
  return column;
}

std::string listHeader(const std::vector<std::string>& columns) {
  // The UTF-8 byte order mark lets spreadsheets recognise the encoding, so the header must be the
  // very start of the output.
  std::string line = "\xEF\xBB\xBF";
  for (size_t i = 0; i < columns.size(); ++i) line += (i ? ";" : "") + listCell(listHeading(columns[i]));
  return line + "\r\n";
}

std::string listLine(const std::vector<std::string>& columns, const json& row) {
  std::string line;
  for (size_t i = 0; i < columns.size(); ++i) {
    const auto it = row.find(columns[i]);
    // A column the row lacks still gets an empty cell, which keeps later cells under their
    // headings. Keys not in columns are ignored.
    line += (i ? ";" : "") + listCell(it == row.end() ? std::string() : listValue(columns[i], *it));
  }
  return line + "\r\n";
}

std::string listCsv(const std::vector<std::string>& columns, const json& rows) {
  std::string csv = listHeader(columns);
  for (const auto& row : rows) csv += listLine(columns, row);
  return csv;
}

std::string activityCsv(const json& entries) {
  static const std::map<std::string, std::string> kinds{
      {"sale", "Venda"},         {"cash", "Caixa"},       {"login", "Entrada"},   {"stock", "Stock"},
      {"purchase", "Compra"},    {"catalog", "Catálogo"}, {"expense", "Despesa"}, {"team", "Equipa"},
      {"settings", "Definição"}, {"ruxi", "Ruxi"}};
  std::string csv = "\xEF\xBB\xBF";
  csv += "Data;Hora real;Pessoa;Papel;Loja;Posto;Tipo;Acção;Valor (Kz)\r\n";
  for (const auto& e : entries) {
    const json actor = e.value("actor", json::object());
    const std::string kind = e.value("kind", "");
    const auto label = kinds.find(kind);
    // Cells must follow the order of the heading line above. Names of store and station are
    // preferred to their ids, a kind without a label is shown as it is, and an amount of 12.5 goes
    // through 1250 cents to "12,50".
    const std::vector<std::string> cells{textValue(e.value("at", "")),
                                         textValue(e.value("occurredAt", "")),
                                         actor.is_object() ? scalarText(actor.value("name", json())) : "",
                                         actor.is_object() ? scalarText(actor.value("role", json())) : "",
                                         e.value("storeName", e.value("storeId", "")),
                                         e.value("postoName", e.value("postoId", "")),
                                         label == kinds.end() ? kind : label->second,
                                         e.value("summary", ""),
                                         e.contains("amount") && e["amount"].is_number()
                                             ? scaled(centsOf(e["amount"].get<double>()).value_or(0), 100, true)
                                             : ""};
    for (size_t i = 0; i < cells.size(); ++i) csv += (i ? ";" : "") + listCell(cells[i]);
    csv += "\r\n";
  }
  return csv;
}

}  // namespace zcloud
