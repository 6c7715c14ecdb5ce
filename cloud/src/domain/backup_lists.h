// The backup's lists for a spreadsheet in Portuguese settings: ";" between cells, a byte order
// mark, amounts in Kz and quantities with a decimal comma (quoted, as any cell with a comma),
// instants and days as Luanda dates, codes that a spreadsheet would read as a number or a date
// (00123, 3-4) kept as text, and text that it would run as a formula kept as text.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zcloud {

// One cell: a text beginning with =, +, -, @, a tab or a carriage return (other than a plain
// number) gets a leading "'"; a cell with ";", ",", a quote, a line break or edge spaces is quoted.
std::string listCell(const std::string& text);

// A stored value as a person reads it, by its column: *_cents in Kz, *_milli_cents in Kz,
// *_milli as a quantity, *_ms and ISO instants as Luanda date and time, days as DD/MM/AAAA,
// decimals with a comma, JSON records as "name: value" pairs.
std::string listValue(const std::string& column, const nlohmann::json& value);

// The column's heading: units named, the stored suffix left off.
std::string listHeading(const std::string& column);

// A list's first line (byte order mark and headings), and one row's line (an object keyed by
// column), for lists written row by row.
std::string listHeader(const std::vector<std::string>& columns);
std::string listLine(const std::vector<std::string>& columns, const nlohmann::json& row);
// The whole list: headings, then one line per row (rows are objects keyed by column).
std::string listCsv(const std::vector<std::string>& columns, const nlohmann::json& rows);

// The activity log's entries (as the activity list answers them) as a list.
std::string activityCsv(const nlohmann::json& entries);

}  // namespace zcloud
