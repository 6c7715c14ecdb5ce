// The A4 PDF with amounts up to the bound of money, read back word by word by poppler's
// `pdftotext -bbox`: every amount stays whole on its line with its "Kz", inside the page's
// margins, and no amount runs into another.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>

#include "domain/document_rules.h"
#include "domain/money.h"
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

// Posts invoices whose amounts grow up to the bound, downloads each A4 PDF and judges the printed
// amounts by their boxes on the page. pdfWords turns the PDF into positioned words, amountsOf
// joins neighbouring words into whole amounts, and the test compares the texts with the wanted
// ones and the boxes with the margins and with each other. The joining looks at neighbours in the
// word list, so it relies on pdftotext giving an amount's parts one after the other.
struct Word {
  double xMin, yMin, xMax, yMax;
  std::string text;
};

// A failed mkstemp or popen gives an empty list, and so does a pdftotext that prints nothing, as
// its messages go to /dev/null. The caller notices through the wanted amounts it then cannot find.
std::vector<Word> pdfWords(const std::string& pdf) {
  char path[] = "/tmp/zuv-amounts-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  ::close(fd);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before pdftotext opens it.
  std::ofstream(path, std::ios::binary) << pdf;
  std::string html;
  if (FILE* p = popen(("pdftotext -bbox " + std::string(path) + " - 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) html.append(buf, n);
    pclose(p);
  }
  std::remove(path);
  std::vector<Word> words;
  static const std::regex kWord(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  for (std::sregex_iterator it(html.begin(), html.end(), kWord), end; it != end; ++it)
    words.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]), (*it)[5]});
  return words;
}

struct Amount {
  std::string text;  // its digit groups joined by single spaces, with " Kz"
  double xMin, yMin, xMax, yMax;
};

// Every "Kz" with the digit groups before it on its baseline, each close to the next. A "Kz" whose
// amount is not beside it, or an amount without its "Kz", is reported in `stray`.
std::vector<Amount> amountsOf(const std::vector<Word>& words, std::vector<std::string>& stray) {
  // The last group carries the cents and the groups before it do not: "-1 000 000,00" arrives as
  // "-1", "000" and "000,00". The minus is allowed in both patterns because a short amount has its
  // sign on the cents word itself.
  static const std::regex kCents(R"(-?\d{1,3},\d\d)"), kGroup(R"(-?\d{1,3})");
  auto beside = [](const Word& a, const Word& b) {
    // The height of the right-hand word is the widest gap allowed, so the limit follows the font
    // size. The half point on yMax and the 0.01 on x absorb rounding in the printed coordinates.
    const double em = b.yMax - b.yMin;
    return std::abs(a.yMax - b.yMax) < 0.5 && a.xMax <= b.xMin + 0.01 && b.xMin - a.xMax < em;
  };
  std::vector<Amount> out;
  for (size_t k = 0; k < words.size(); ++k) {
    const Word& w = words[k];
    // Looks from the amount towards its "Kz"; the check further down looks the other way. Both are
    // needed, as either half can be printed without the other. A pair torn apart gives two entries
    // in stray.
    if (std::regex_match(w.text, kCents) &&
        (k + 1 >= words.size() || words[k + 1].text != "Kz" || !beside(w, words[k + 1])))
      stray.push_back(w.text + " without its Kz beside it");
    if (w.text != "Kz") continue;
    if (k == 0 || !std::regex_match(words[k - 1].text, kCents) || !beside(words[k - 1], w)) {
      stray.push_back("Kz without its amount beside it");
      continue;
    }
    size_t first = k - 1;
    // Walks left from the cents word while the groups stay close. For "9 999 999 999 999,99" it
    // takes four steps; a figure in the next column stays out once the gap reaches the height of a
    // word.
    while (first > 0 && std::regex_match(words[first - 1].text, kGroup) && beside(words[first - 1], words[first]))
      --first;
    // The box starts as that of the "Kz" and grows to the union of its words, so the margin and
    // overlap checks see the whole amount.
    Amount a{"", w.xMin, w.yMin, w.xMax, w.yMax};
    for (size_t i = first; i <= k; ++i) {
      a.text += (i > first ? " " : "") + words[i].text;
      a.xMin = std::min(a.xMin, words[i].xMin);
      a.yMin = std::min(a.yMin, words[i].yMin);
      a.xMax = std::max(a.xMax, words[i].xMax);
      a.yMax = std::max(a.yMax, words[i].yMax);
    }
    out.push_back(a);
  }
  return out;
}

// The service's own amount text ("1 000,00 Kz", its groups apart by a no-break space) as
// amountsOf joins it.
std::string spaced(std::string kz) {
  // The no-break space is two bytes in UTF-8, and both give way to one plain space. The loop ends
  // because the replacement holds no further match.
  for (size_t at; (at = kz.find("\xC2\xA0")) != std::string::npos;) kz.replace(at, 2, " ");
  return kz;
}

json line(const std::string& d, double p, int iva, double q = 1) {
  return {{"description", d}, {"quantity", q}, {"unitPrice", p}, {"iva", iva}};
}

// A description long enough to need the room of the amounts' columns.
constexpr const char* kLong =
    "Concessão de exploração do terreno agrícola no Cuanza Sul por vinte e cinco anos, com as benfeitorias, a casa do "
    "guarda e o furo de água";

class PdfAmountsTest : public ServiceTest {
 protected:
  void SetUp() override {
    start(testSettings());
    owner = makeOwner("dono@montantes.test");
    (void)svc->tenants().setFeKey(Reach::wholeCompany(owner.user["tenantId"].get<std::string>()),
                                  std::string("selada"));
  }
  Owner owner;
};

TEST_F(PdfAmountsTest, AmountsUpToTheBoundOfMoneyKeepTheirKzOnTheirLineAndApart) {
  // A price is at most 1 000 000 000 000 Kz; a line or a document at most 9 999 999 999 999,99 Kz.
  const struct {
    const char* name;
    json items;
    double discount;
    // In the third case 8 x 1 000 000 000 000 with 14 % gives 9 120 000 000 000,00, and the
    // untaxed 879 999 999 999,99 brings the document to 9 999 999 999 999,99. In the second, 221
    // 000 000 000,00 less the discount of 1 000 000 leaves 220 999 000 000,00.
    std::vector<std::string> amounts;  // as printed, among others
  } cases[] = {
      {"a base of 100 million",
       {line("Consultoria anual", 100000000, 14), line("Livro", 30, 0)},
       0,
       {"100 000 000,00 Kz", "14 000 000,00 Kz", "114 000 030,00 Kz"}},
      {"bases of 100 thousand million, with a discount",
       {line("Obra pública", 100000000000, 14), line("Transporte", 100000000000, 7)},
       1000000,
       {"221 000 000 000,00 Kz", "-1 000 000,00 Kz", "220 999 000 000,00 Kz"}},
      {"a document at the bound",
       {line(kLong, 1000000000000, 14, 8), line("Terreno", 879999999999.99, 0)},
       0,
       {"1 000 000 000 000,00 Kz", "9 120 000 000 000,00 Kz", "8 000 000 000 000,00 Kz", "1 120 000 000 000,00 Kz",
        "879 999 999 999,99 Kz", "9 999 999 999 999,99 Kz"}},
      {"a line as wide as the bound",
       {line("Terreno", 999999999999.99, 0, 10)},
       0,
       {"999 999 999 999,99 Kz", "9 999 999 999 999,90 Kz"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json body = {{"invoiceType", "FR"}, {"customer", {{"name", "Kianda Lda"}, {"nif", "5000000000"}}},
                 {"items", c.items},    {"paymentMethod", "TPA"},
                 {"scheme", "M00"},     {"discount", c.discount},
                 {"format", "A4"}};
    Answer made = post("/api/invoices", body,
                       bearer(owner.idToken, {{"Idempotency-Key", "montantes-" + std::to_string(++n)}}));
    ASSERT_EQ(made.status, 201) << made.body.dump();
    const json doc = made.body["invoice"];
    std::string number = doc["invoiceNumber"].get<std::string>();
    std::string path;
    // An invoice number can hold blanks and slashes; a raw slash would split it into two segments
    // of the path.
    for (char ch : number) path += ch == ' ' ? "%20" : ch == '/' ? "%2F" : std::string(1, ch);
    httplib::Client cli("127.0.0.1", port);
    auto res = cli.Get("/api/invoices/" + path + "/pdf/file", bearer(owner.idToken));
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);

    std::vector<std::string> stray;
    const std::vector<Amount> found = amountsOf(pdfWords(res->body), stray);
    EXPECT_TRUE(stray.empty()) << ::testing::PrintToString(stray);
    std::set<std::string> texts;
    for (const auto& a : found) texts.insert(a.text);
    std::vector<std::string> wanted = c.amounts;
    wanted.push_back(spaced(formatKz(doc["total"].get<double>())));
    // Adds the base and the tax of each rate as computed from the returned lines, so the PDF is
    // also held to figures that the table above does not list.
    for (const auto& v : vatByRate(linesOf(doc), c.discount)) {
      wanted.push_back(spaced(formatKz(v.base)));
      wanted.push_back(spaced(formatKz(v.iva)));
    }
    for (const auto& w : wanted) EXPECT_TRUE(texts.contains(w)) << w << " in " << ::testing::PrintToString(texts);
    // The width of A4 in points: 210 mm / 25.4 x 72 = 595.276. With the half point of tolerance an
    // amount may reach from 39.5 to 555.776.
    constexpr double kPageW = 595.276, kMargin = 40;
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_GE(found[i].xMin, kMargin - 0.5) << found[i].text;
      EXPECT_LE(found[i].xMax, kPageW - kMargin + 0.5) << found[i].text;
      for (size_t j = i + 1; j < found.size(); ++j) {
        const Amount &a = found[i], &b = found[j];
        // Two boxes are apart when one lies wholly beside, above or below the other; touching
        // edges count as apart. Starting j after i compares each pair once.
        const bool apart = a.xMax <= b.xMin || b.xMax <= a.xMin || a.yMax <= b.yMin || b.yMax <= a.yMin;
        EXPECT_TRUE(apart) << a.text << " overlaps " << b.text;
      }
    }
  }
}

}  // namespace
}  // namespace zcloud::testing
