// The backup's lists as a spreadsheet in Portuguese settings reads them, and the ZIP's entry
// headers (UTF-8 names, the time the copy was made).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "domain/backup_lists.h"
#include "domain/zip_writer.h"

namespace zcloud::testing {
namespace {

using nlohmann::json;

// Checks how stored values become spreadsheet text and how the archive around them is labelled. A
// value first becomes readable text by its column's name, then a cell that is quoted or marked
// where needed; the CSV tests compare whole files, where both steps show together. The ZIP tests
// write small archives to the temporary folder, finish them, and only then read them, once byte by
// byte and once through the unzip program.
struct ValueCase {
  // The name picks the format: the same integer reads differently under _cents, _milli and
  // _milli_cents.
  const char* column;
  // Kept as JSON so that numbers, null, text and objects reach listValue with their own types.
  json value;
  const char* shown;
};

class ListValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ListValue, ReadsAsAPersonWritesIt) {
  EXPECT_EQ(listValue(GetParam().column, GetParam().value), GetParam().shown);
}

// Cents divide by 100 and keep two decimals; thousandths drop trailing zeros, so 2500 gives 2,5.
// With milli_cents, 1499 is 1.499 cents and shows 0,01. Times move to Luanda, an hour ahead of
// UTC, but a bare date stays put. Text that a spreadsheet would turn into a number or date, such
// as 00123 or 3-4, gets an invisible word joiner (U+2060) in front. Those literals are split
// because a hex escape would swallow the digits after it.
INSTANTIATE_TEST_SUITE_P(
    Columns, ListValue,
    ::testing::Values(
        ValueCase{"price_cents", 1850000, "18500,00"}, ValueCase{"total_cents", -5, "-0,05"},
        ValueCase{"amount_cents", 0, "0,00"}, ValueCase{"qty_milli", 2500, "2,5"}, ValueCase{"qty_milli", -1000, "-1"},
        ValueCase{"stock_alert_milli", 1, "0,001"}, ValueCase{"value_milli_cents", 1850000000, "18500,00"},
        ValueCase{"value_milli_cents", 1499, "0,01"}, ValueCase{"iva", 14, "14"},
        ValueCase{"fiscal_amount", 5415.0, "5415"}, ValueCase{"discount_limit", 12.5, "12,5"},
        ValueCase{"created_at", "2026-12-15T23:30:00.000Z", "16/12/2026 00:30"},
        ValueCase{"date", "2026-12-16", "16/12/2026"}, ValueCase{"expires_at_ms", 1797379200000, "16/12/2026 01:00"},
        ValueCase{"company", "{\"name\":\"Kianda\",\"phone\":\"923000000\"}", "name: Kianda · phone: 923000000"},
        ValueCase{"store_ids", "[\"a\",\"b\"]", "a, b"}, ValueCase{"notes", nullptr, ""},
        ValueCase{"name", "2026-13-40",
                  "\xE2\x81\xA0"
                  "2026-13-40"},
        ValueCase{"code", "00123",
                  "\xE2\x81\xA0"
                  "00123"},
        ValueCase{"barcode", "0012345678905",
                  "\xE2\x81\xA0"
                  "0012345678905"},
        ValueCase{"code", "3-4",
                  "\xE2\x81\xA0"
                  "3-4"},
        ValueCase{"phone", "+244 923 000 000",
                  "\xE2\x81\xA0"
                  "+244 923 000 000"},
        ValueCase{"code", "FIS-001", "FIS-001"}, ValueCase{"name", "Arroz 25 kg", "Arroz 25 kg"},
        ValueCase{"logo", json{{"ficheiro", "ficheiros/logos/1-data.png"}}, "ficheiros/logos/1-data.png"}));

struct CellCase {
  const char* text;
  const char* cell;
};

class ListCell : public ::testing::TestWithParam<CellCase> {};

TEST_P(ListCell, KeepsFormulasAsText) { EXPECT_EQ(listCell(GetParam().text), GetParam().cell); }

// An apostrophe goes before a leading =, @, + or tab, and before a minus unless the text is a
// plain number like -12,50. Separately, quotes surround text with a semicolon, comma, quote or
// leading space, and inner quotes are doubled.
INSTANTIATE_TEST_SUITE_P(Texts, ListCell,
                         ::testing::Values(CellCase{"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
                                           CellCase{"=SOMA(1;2)", "\"'=SOMA(1;2)\""}, CellCase{"@SUM(A1)", "'@SUM(A1)"},
                                           CellCase{"+244 923", "'+244 923"}, CellCase{"-2+3", "'-2+3"},
                                           CellCase{"-12,50", "\"-12,50\""}, CellCase{"\tx", "'\tx"},
                                           CellCase{"Luanda, Maianga", "\"Luanda, Maianga\""},
                                           CellCase{"Hotel Baía", "Hotel Baía"}, CellCase{"a;b", "\"a;b\""},
                                           CellCase{" lead", "\" lead\""}, CellCase{"", ""}));

TEST(ListCsv, UsesSemicolonsHeadingsWithUnitsAndAByteOrderMark) {
  const json rows = json::array({{{"name", "Arroz; 25 kg"}, {"price_cents", 1850000}, {"qty_milli", 3000}}});
  // The heading loses its _cents or _milli ending, and money gains (Kz) in its place.
  EXPECT_EQ(listCsv({"name", "price_cents", "qty_milli"}, rows),
            "\xEF\xBB\xBFname;price (Kz);qty\r\n\"Arroz; 25 kg\";\"18500,00\";3\r\n");
}

// The amount here is in kwanzas, so 18500.5 gives 18500,50 without dividing by 100. The summary
// fills the Acção column, and fields the entry lacks leave empty cells.
TEST(ActivityCsv, WritesEachEntryInLuandaTimeWithItsPlaceAndAmount) {
  const json entries = json::array({{{"at", "2026-12-16T09:05:00.000Z"},
                                     {"actor", {{"name", "=Ana"}, {"role", "dono"}}},
                                     {"kind", "sale"},
                                     {"action", "document.issue"},
                                     {"summary", "Emitiu FR 1/2026"},
                                     {"amount", 18500.5},
                                     {"storeId", "st_1"},
                                     {"storeName", "Loja Central"}}});
  EXPECT_EQ(activityCsv(entries),
            "\xEF\xBB\xBF"
            "Data;Hora real;Pessoa;Papel;Loja;Posto;Tipo;Acção;Valor (Kz)\r\n"
            "16/12/2026 10:05;;'=Ana;dono;Loja Central;;Venda;Emitiu FR 1/2026;\"18500,50\"\r\n");
}

// Reads two bytes, low one first, as ZIP stores them; i + 1 must lie inside b. Without the
// unsigned casts a byte from 0x80 up could turn negative and spoil the upper bits.
uint16_t at16(const std::string& b, size_t i) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[i]) | (static_cast<unsigned char>(b[i + 1]) << 8));
}

TEST(ZipWriter, MarksNamesAsUtf8AndDatesEntriesInLuandaTime) {
  const std::string path = ::testing::TempDir() + "zip-" + std::to_string(::getpid()) + ".zip";
  {
    // 2026-12-15T23:30:10Z is 00:30:10 on the 16th in Luanda.
    ZipWriter zip(path, 1797377410);
    ASSERT_TRUE(zip.add("Nota de Crédito/NC 1.pdf", "x"));
    ASSERT_TRUE(zip.finish());
  }
  std::ifstream in(path, std::ios::binary);
  const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  // Signature of a central directory record, which repeats the name, flags and time of the local
  // header.
  const size_t central = b.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  // DOS time counts seconds in twos, so 10 seconds are stored as 5; the year counts from 1980, so
  // 2026 is 46.
  const uint16_t time = (0 << 11) | (30 << 5) | 5, date = ((2026 - 1980) << 9) | (12 << 5) | 16;
  // Flags sit at byte 6 of the local header and byte 8 of the central one; in both, time and date
  // follow 4 and 6 bytes later.
  for (size_t flags : {size_t{6}, central + 8}) {
    SCOPED_TRACE(flags);
    // Bit 11 declares the name to be UTF-8.
    EXPECT_EQ(at16(b, flags) & 0x0800, 0x0800);
    EXPECT_EQ(at16(b, flags + 4), time);
    EXPECT_EQ(at16(b, flags + 6), date);
  }
  // Made by Unix: UnZip reads the names of entries made on MS-DOS in the DOS code page.
  EXPECT_EQ(at16(b, central + 4) >> 8, 3);
}

TEST(ZipWriter, UnzipListsAndExtractsAccentedNamesAsWritten) {
  const std::string path = ::testing::TempDir() + "zip-names-" + std::to_string(::getpid()) + ".zip";
  {
    ZipWriter zip(path, 1797377410);
    ASSERT_TRUE(zip.add("Nota de Crédito/NC 1.pdf", "x"));
    ASSERT_TRUE(zip.add("Pró-forma/PP 1.pdf", "y"));
    ASSERT_TRUE(zip.finish());
  }
  std::string listed;
  // The UTF-8 locale lets unzip print accents unchanged. If the command cannot start, listed stays
  // empty and the checks below fail.
  if (FILE* p = popen(("LC_ALL=C.UTF-8 unzip -l " + path + " 2>&1").c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) listed.append(buf, n);
    pclose(p);
  }
  const std::string dir = path + ".d";
  // The -o option overwrites without asking, so the test cannot hang at a prompt.
  const int extracted = std::system(("LC_ALL=C.UTF-8 unzip -qo " + path + " -d " + dir).c_str());
  std::ifstream file(dir + "/Pró-forma/PP 1.pdf");
  std::string content;
  // If the accented path was not extracted, the stream is not open and content stays empty.
  std::getline(file, content);
  // Everything the checks need is already in variables, so the files can go first.
  std::system(("rm -rf " + dir + " " + path).c_str());
  EXPECT_NE(listed.find("Nota de Crédito/NC 1.pdf"), std::string::npos) << listed;
  EXPECT_NE(listed.find("Pró-forma/PP 1.pdf"), std::string::npos) << listed;
  EXPECT_EQ(extracted, 0);
  EXPECT_EQ(content, "y");
}

}  // namespace
}  // namespace zcloud::testing
