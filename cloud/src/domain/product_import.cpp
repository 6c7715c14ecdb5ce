/*
 * Turns the text of a spreadsheet export into new products and a report with one entry per product
 * row. The text is split into records, the header fixes which cell holds which column, and each
 * data row becomes either a body for Products::create or a list of errors; nothing touches the
 * database in that part. importProducts reads the company's categories first, because rows name a
 * category while a body needs its id, then offers the error-free rows to the catalogue inside one
 * outer transaction. A bad row never stops the others, whereas a fault of the whole file ends the
 * import before any product is created.
 */
#include "domain/product_import.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "core/crypto.h"
#include "core/text.h"
#include "domain/money.h"

namespace zcloud {

using nlohmann::json;

namespace {

ApiError csvError(const std::string& text) { return ApiError::badRequest(text, "INVALID_CSV"); }

// One row of the file as read. Rows are not padded to the header's width, so a column's index must
// be checked against the size of cells before use.
struct Record {
  int line = 0;
  std::vector<std::string> cells;
};

// RFC 4180 records; a quoted cell may hold the separator, quotes (doubled) and line breaks.
Result<std::vector<Record>> records(const std::string& text, char sep) {
  std::vector<Record> out;
  Record cur{1, {}};
  std::string cell;
  // `any` tells a record that has begun from the nothing after a final line break: a last line
  // holding only ";" leaves `cell` empty but still counts.
  bool quoted = false, any = false;
  int line = 1;
  auto endCell = [&] {
    cur.cells.push_back(cell);
    cell.clear();
  };
  // The last cell of a row has no separator after it, so it is closed here. The next record takes
  // its number from `line`, which the caller must already have advanced.
  auto endRecord = [&] {
    endCell();
    out.push_back(std::move(cur));
    cur = Record{line, {}};
    any = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        // Two quotes inside a quoted cell stand for one: "a ""b""" reads as a "b". The second is
        // skipped so that it does not close the cell.
        if (i + 1 < text.size() && text[i + 1] == '"') {
          cell += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        // Breaks inside a cell still count, so the rows after it keep their true line numbers in
        // messages.
        if (c == '\n') ++line;
        cell += c;
      }
      continue;
    }
    // A quote opens a quoted cell only when nothing but blanks came before it, and those blanks
    // are dropped. In 12" tubo the quote is ordinary text.
    if (c == '"' && cell.find_first_not_of(" \t") == std::string::npos) {
      cell.clear();
      quoted = true;
      any = true;
    } else if (c == sep) {
      endCell();
      any = true;
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      // The CR of a CR LF pair is skipped and the LF ends the record; ending it at both would add
      // an empty record and count the line twice.
      continue;
    } else if (c == '\n' || c == '\r') {
      ++line;
      endRecord();
    } else {
      cell += c;
      any = true;
    }
  }
  // An unclosed quote swallows the rest of the file, so the message gives the line where the
  // record began, not the last one reached.
  if (quoted) return csvError("O ficheiro tem aspas por fechar (linha " + std::to_string(cur.line) + ").");
  if (any || !cell.empty()) endRecord();
  return out;
}

// The separator the header uses: ";" when it has one outside quotes, else ",".
char separatorOf(const std::string& text) {
  bool quoted = false;
  int semicolons = 0, commas = 0;
  for (char c : text) {
    // A doubled quote flips the state twice and so changes nothing, which lets this scan skip
    // quoted header cells without parsing them.
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n' || c == '\r') break;
    if (c == ';') ++semicolons;
    if (c == ',') ++commas;
  }
  // One semicolon outweighs any number of commas, as a header name may hold a comma. A header with
  // neither, a single column, gets ";".
  return semicolons > 0 || commas == 0 ? ';' : ',';
}

// The form in which header names, types and category names are compared. Both sides of a
// comparison must pass through it or already be written folded, as kColumnNames is.
std::string key(const std::string& s) { return foldForSearch(trimText(s)); }

// The order is shared with the two arrays below and with the `at` table of the parser: a new
// column goes in the same place in each, before kColumns, which is the count.
enum Column { kName, kType, kCode, kDescription, kPrice, kIva, kScheme, kStock, kAlert, kCategory, kColumns };
const char* kColumnNames[kColumns] = {
    "nome", "tipo", "sku", "descricao", "preco", "iva", "motivo de isencao", "stock", "alerta de stock", "categoria"};
const char* kColumnLabels[kColumns] = {
    "nome", "tipo", "sku", "descrição", "preço", "iva", "motivo de isenção", "stock", "alerta de stock", "categoria"};

bool isExemptionCode(const std::string& code) {
  if (code.size() != 3 || code[0] != 'M' || !std::isdigit(static_cast<unsigned char>(code[1])) ||
      !std::isdigit(static_cast<unsigned char>(code[2])))
    return false;
  const int n = std::stoi(code.substr(1));
  return n == 0 || n == 2 || n == 4 || (n >= 10 && n <= 24) || (n >= 30 && n <= 38) || (n >= 80 && n <= 86) ||
         (n >= 90 && n <= 94);
}

// "M00 - Regime Simplificado", "m00", "M00": the code at the start of the cell.
std::string exemptionCodeOf(const std::string& cell) {
  std::string t = trimText(cell);
  std::string code;
  for (char c : t) {
    if (code.size() == 3) break;
    code += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // A fourth letter or digit means the cell does not start with a three-character code: "M001"
  // gives an empty text, while "M00 - Regime" gives "M00". A shorter cell comes back as it is and
  // fails isExemptionCode.
  if (t.size() > 3 && std::isalnum(static_cast<unsigned char>(t[3]))) return "";
  return code;
}

// An empty cell, or a file without the column, means a physical product; nullopt is kept for a
// word that is not known.
std::optional<std::string> typeOf(const std::string& cell) {
  const std::string k = key(cell);
  if (k.empty() || k == "fisico") return "fisico";
  if (k == "digital") return "digital";
  if (k == "servico") return "servico";
  return std::nullopt;
}

bool blank(const Record& r) {
  return std::all_of(r.cells.begin(), r.cells.end(), [](const std::string& c) { return trimText(c).empty(); });
}

// In pt-AO a lone point before exactly three digits, after one to three digits that are not a
// lone 0, groups thousands ("12.500" is twelve thousand five hundred); any other lone point is a
// decimal point ("1500.50", "0.500").
bool thousandsPoint(const std::string& t, size_t dot) {
  // For "12.500" the point is at 2 and three digits follow, so it groups. "1500.500" has four
  // digits before the point and stays a decimal.
  const size_t after = t.size() - dot - 1;
  return after == 3 && dot >= 1 && dot <= 3 && t.substr(0, dot) != "0";
}

}  // namespace

std::optional<double> parseDecimal(const std::string& raw) {
  std::string t;
  for (size_t i = 0; i < raw.size(); ++i) {
    // Spaces (and the no-break spaces of formatted numbers) group thousands.
    if (raw[i] == ' ' || raw[i] == '\t') continue;
    if (raw.compare(i, 2, "\xC2\xA0") == 0 || raw.compare(i, 3, "\xE2\x80\xAF") == 0) {
      // Skips the remaining bytes of the two- or three-byte space; the loop's own increment covers
      // the first.
      i += raw[i] == '\xC2' ? 1 : 2;
      continue;
    }
    t += raw[i];
  }
  if (t.empty()) return std::nullopt;
  const size_t lastComma = t.rfind(','), lastDot = t.rfind('.');
  char decimal = 0;
  // With both signs present the later one is the decimal: "1.500,50" and "1,500.50" are both
  // 1500.5. A lone comma is always decimal, so "12,500" is 12.5. A sign that repeats with no
  // other, as in "1.234.567", leaves `decimal` at 0 and only groups.
  if (lastComma != std::string::npos && lastDot != std::string::npos)
    decimal = lastComma > lastDot ? ',' : '.';
  else if (lastComma != std::string::npos && std::count(t.begin(), t.end(), ',') == 1)
    decimal = ',';
  else if (lastDot != std::string::npos && std::count(t.begin(), t.end(), '.') == 1 && !thousandsPoint(t, lastDot))
    decimal = '.';
  const char grouping = decimal == ',' ? '.' : decimal == '.' ? ',' : (lastComma != std::string::npos ? ',' : '.');
  std::string digits;
  bool seenDecimal = false;
  size_t groupLen = 0;
  bool grouped = false;
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits += c;
      ++groupLen;
    } else if (c == decimal && !seenDecimal) {
      // Each group after the first must have exactly three digits when the next sign arrives, so
      // "1.50,25" is refused rather than read as 150.25.
      if (grouped && groupLen != 3) return std::nullopt;
      digits += '.';
      seenDecimal = true;
    } else if (c == grouping && !seenDecimal && i > 0) {
      if (grouped && groupLen != 3) return std::nullopt;
      grouped = true;
      groupLen = 0;
    } else {
      // Signs, letters and exponents end here, so a result is never negative and strtod sees only
      // digits and at most one point.
      return std::nullopt;
    }
  }
  // The last group has no sign after it to trigger the check above: "1.500.50" is refused here.
  if (grouped && !seenDecimal && groupLen != 3) return std::nullopt;
  if (digits.empty() || digits == "." || digits.back() == '.') return std::nullopt;
  const double v = std::strtod(digits.c_str(), nullptr);
  return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

Result<std::vector<ImportRow>> parseProductCsv(const std::string& rawText,
                                               const std::vector<ImportCategory>& categories) {
  std::string text = rawText;
  // Left in place, the byte order mark would become part of the first column's name, and that
  // column would not be found.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  if (!isValidUtf8(text)) return csvError("O ficheiro não é texto válido.");
  // A UTF-16 file read as bytes holds a NUL in every other byte (and "ÿþ" or "þÿ" first, its
  // byte order mark as windows-1252 reads it).
  if (text.find('\0') != std::string::npos || text.rfind("\xC3\xBF\xC3\xBE", 0) == 0 ||
      text.rfind("\xC3\xBE\xC3\xBF", 0) == 0)
    return csvError(
        "O ficheiro está em UTF-16 (Unicode), não em CSV de texto simples: no Excel, guarde-o como «CSV UTF-8 "
        "(delimitado por vírgulas)» e importe esse ficheiro.");
  auto all = ZUV_TRY(records(text, separatorOf(text)));
  std::vector<Record>& rows = all;
  while (!rows.empty() && blank(rows.front())) rows.erase(rows.begin());
  if (rows.empty()) return csvError("O ficheiro está vazio: use o modelo, com a linha dos nomes das colunas.");

  int at[kColumns];
  // -1 marks a column the header lacks. Unknown header names are ignored, and of two equal names
  // the first keeps the column.
  std::fill(std::begin(at), std::end(at), -1);
  const Record header = rows.front();
  for (size_t i = 0; i < header.cells.size(); ++i) {
    const std::string k = key(header.cells[i]);
    for (int c = 0; c < kColumns; ++c)
      if (k == kColumnNames[c] && at[c] < 0) at[c] = static_cast<int>(i);
  }
  std::vector<std::string> missing;
  for (int c : {kName, kPrice, kIva})
    if (at[c] < 0) missing.push_back(kColumnLabels[c]);
  // A header read as one cell that holds tabs: a tab-separated file.
  if (!missing.empty() && header.cells.size() == 1 && header.cells[0].find('\t') != std::string::npos)
    return csvError(
        "O ficheiro está separado por tabulações (texto delimitado por tabulações), não por ; ou ,: no Excel, "
        "guarde-o como «CSV UTF-8 (delimitado por vírgulas)» e importe esse ficheiro.");
  if (!missing.empty()) {
    std::string list;
    for (const auto& m : missing) list += (list.empty() ? "" : ", ") + m;
    return csvError("Faltam colunas obrigatórias na primeira linha: " + list + ". Use o modelo.");
  }
  // These point into `rows`, which must not change from here on. Blank rows are left out, so they
  // neither fail nor count towards the limit.
  std::vector<const Record*> data;
  for (size_t i = 1; i < rows.size(); ++i)
    if (!blank(rows[i])) data.push_back(&rows[i]);
  if (data.empty())
    return csvError("O ficheiro não tem produtos: uma linha por produto, a seguir aos nomes das colunas.");
  if (data.size() > kMaxImportRows)
    return csvError("O ficheiro tem " + std::to_string(data.size()) +
                    " produtos. Importe no máximo 1000 produtos de cada vez.");

  std::map<std::string, std::string> categoryIds;
  // emplace keeps the first of two categories whose names fold to the same key.
  for (const auto& c : categories) categoryIds.emplace(key(c.name), c.id);
  std::map<std::string, int> codesSeen;
  std::vector<ImportRow> out;
  for (const Record* r : data) {
    // A column that is absent and a row that is too short both read as an empty cell, so the
    // checks below need no case for either.
    auto cell = [&](Column c) {
      return at[c] >= 0 && at[c] < static_cast<int>(r->cells.size()) ? trimText(r->cells[at[c]]) : std::string();
    };
    ImportRow row;
    row.line = r->line;
    const std::string prefix = "Linha " + std::to_string(r->line) + ": ";
    // Errors are gathered, not returned, so that one pass shows everything wrong with a row.
    auto fail = [&](const std::string& what) { row.errors.push_back(prefix + what); };
    row.name = cell(kName);
    row.code = cell(kCode);
    json body{{"id", newId("pd")}, {"name", row.name}};
    if (row.name.empty())
      fail("falta o nome.");
    else if (utf8Length(row.name) > 200)
      fail("o nome pode ter no máximo 200 caracteres.");
    auto type = typeOf(cell(kType));
    // An unknown type goes on as physical so that the remaining checks, stock included, still run;
    // its error keeps the row from being created.
    row.type = type.value_or("fisico");
    if (!type) fail("tipo «" + cell(kType) + "» desconhecido: use Físico, Digital ou Serviço.");
    body["type"] = row.type;
    if (!row.code.empty()) {
      if (utf8Length(row.code) > 40) fail("o SKU pode ter no máximo 40 caracteres.");
      const std::string codeKey = foldCode(row.code);
      auto [it, fresh] = codesSeen.emplace(codeKey, r->line);
      if (!fresh) fail("o SKU " + row.code + " já está na linha " + std::to_string(it->second) + ".");
      body["code"] = row.code;
    }
    const std::string description = cell(kDescription);
    if (utf8Length(description) > 2000) fail("a descrição pode ter no máximo 2000 caracteres.");
    body["description"] = description;
    const std::string priceText = cell(kPrice);
    row.priceText = priceText;
    row.price = parseDecimal(priceText);
    if (priceText.empty())
      fail("falta o preço.");
    else if (!row.price || *row.price < 0) {
      row.price.reset();
      fail("preço «" + priceText + "» inválido: escreva como 1500,50 ou 1500.50.");
    } else {
      body["price"] = *row.price;
    }
    std::string ivaText = cell(kIva);
    // Accepts "14%" and "14 %" as 14.
    if (!ivaText.empty() && ivaText.back() == '%') ivaText = trimText(ivaText.substr(0, ivaText.size() - 1));
    row.iva = parseDecimal(ivaText);
    if (ivaText.empty())
      fail("falta o IVA.");
    else if (!row.iva || (*row.iva != 14 && *row.iva != 7 && *row.iva != 5 && *row.iva != 0)) {
      row.iva.reset();
      fail("IVA «" + cell(kIva) + "» inválido: use 14, 7, 5 ou 0.");
    } else {
      body["iva"] = *row.iva;
    }
    // A reason given beside any other rate is ignored without an error.
    if (row.iva && *row.iva == 0) {
      const std::string code = exemptionCodeOf(cell(kScheme));
      if (cell(kScheme).empty())
        fail("com IVA 0% indique o motivo de isenção (ex.: M00).");
      else if (!isExemptionCode(code))
        fail("motivo de isenção «" + cell(kScheme) + "» desconhecido (ex.: M00).");
      else
        body["scheme"] = code;
    }
    // Stock cells of digital products and services are not even checked. An empty cell leaves the
    // member out of the body, which is not the same as sending 0.
    if (row.type == "fisico") {
      for (auto [column, member, label] :
           {std::tuple{kStock, "stock", "stock"}, std::tuple{kAlert, "stockAlert", "alerta de stock"}}) {
        const std::string t = cell(column);
        if (t.empty()) continue;
        auto n = parseDecimal(t);
        if (!n || *n < 0 || *n > 999'999'999)
          fail(std::string(label) + " «" + t + "» inválido: um número de 0 a 999 999 999.");
        else
          body[member] = *n;
      }
    }
    const std::string category = cell(kCategory);
    if (!category.empty()) {
      auto it = categoryIds.find(key(category));
      if (it == categoryIds.end())
        fail("a categoria «" + category + "» não existe. Crie-a primeiro em Categorias.");
      else
        body["categoryId"] = it->second;
    }
    // A row with errors keeps a null body, so `errors` must be looked at before `body` is used.
    if (row.errors.empty()) row.body = std::move(body);
    out.push_back(std::move(row));
  }
  return out;
}

Result<json> importProducts(Db& db, Products& products, const Reach& reach, const std::string& text, bool dryRun,
                            const ImportContext& ctx) {
  if (text.size() > kMaxImportBytes)
    return csvError("O ficheiro é demasiado grande. Importe no máximo 1000 produtos de cada vez.");
  std::vector<ImportCategory> categories;
  {
    auto conn = db.connection();
    Stmt q(db, "SELECT id, name FROM categories WHERE tenant_id = ?");
    q.bindAll(reach.tenantId());
    while (q.step()) categories.push_back({q.text(0), q.text(1)});
  }
  auto rows = ZUV_TRY(parseProductCsv(text, categories));
  // A dry run is this very import, never committed.
  Transaction tx(db);
  int64_t created = 0, invalid = 0;
  json report = json::array();
  for (auto& row : rows) {
    if (row.errors.empty()) {
      // create opens a transaction within this one, so a refused row leaves nothing behind while
      // the earlier rows stay and are seen by the later checks.
      auto c = products.create(reach, row.body, ctx.view, ctx.warehouseId, ctx.byName);
      if (!c) row.errors.push_back("Linha " + std::to_string(row.line) + ": " + c.error().message);
    }
    // Counted after create, so its refusals count as invalid: of 5 rows, one with a bad price and
    // one with a taken code give 3 and 2.
    if (row.errors.empty())
      ++created;
    else
      ++invalid;
    report.push_back({{"line", row.line},
                      {"priceText", row.priceText},
                      {"name", row.name},
                      {"code", row.code},
                      {"type", row.type},
                      {"price", row.price ? json(*row.price) : json(nullptr)},
                      {"iva", row.iva ? json(*row.iva) : json(nullptr)},
                      {"errors", row.errors}});
  }
  // Leaving before the commit undoes every row created above; `valid` is the number that create
  // accepted.
  if (dryRun)
    return json{
        {"valid", created}, {"invalid", invalid}, {"total", static_cast<int64_t>(rows.size())}, {"rows", report}};
  // Commits the good rows even when others failed; the report tells which ones are left to
  // correct.
  tx.commit();
  return json{{"created", created}, {"invalid", invalid}, {"rows", report}};
}

}  // namespace zcloud
