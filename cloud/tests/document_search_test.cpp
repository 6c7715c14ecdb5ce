// The documents list's text search through its index, and the export in pages: the same rows,
// totals and order as reading every row with the search's rule, whatever the filters, the reach,
// the case and accents of the text, and after the documents changed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <vector>

#include "core/db.h"
#include "domain/document_rules.h"
#include "domain/documents.h"
#include "domain/schema.h"

namespace zcloud {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "zcloud-search-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string file(const std::string& name) const { return (fs::path(path_) / name).string(); }

 private:
  std::string path_;
};

struct Customer {
  const char *name, *nif;
};

// Mostly the walk-in customer, as at a counter; the others are few, so that a search may meet
// many rows or few.
const Customer kCustomers[] = {
    {"José Mateus", "5000123456"},     {"JOSÉ MATEUS", "5000123457"},  {"Ana Kianda", "5417000123"},
    {"kianda comércio", "5417000999"}, {"Zé Côrte", "004512345LA041"}, {"Águas do Zaire", "5000000001"},
    {"100% Lda", "5100000002"},        {"A_B Serviços", "5100000003"}, {"Loja \"Aspas\"", "5100000004"},
};
const char* kTypes[] = {"FR", "FR", "FR", "FT", "NC", "PROFORMA"};
const char* kStores[] = {"st_1", "st_2", ""};

// The search's rule read from every row, as the list answered before its index: LIKE over the
// number, the customer's name and tax id, in the list's order.
std::vector<std::string> scanned(Db& db, const Reach& reach, const DocumentFilters& f, double& fiscal) {
  const std::string sql =
      "SELECT number, fiscal_amount FROM documents WHERE tenant_id = ?1 AND (?2 = '' OR type = ?2) "
      "AND (?3 = '' OR month = ?3) AND (?4 IS NULL OR store_id IN (SELECT value FROM json_each(?4))) "
      "AND (number LIKE ?5 ESCAPE '\\' OR customer_name LIKE ?5 ESCAPE '\\' OR customer_nif LIKE ?5 ESCAPE '\\') "
      "ORDER BY issued_at DESC, rowid DESC";
  std::string like = "%";
  for (char c : f.q) {
    if (c == '%' || c == '_' || c == '\\') like += '\\';
    like += c;
  }
  like += "%";
  Stmt q(db, sql);
  q.bindAll(reach.tenantId(), f.type, f.month, reach.storesBind(), like);
  std::vector<std::string> out;
  int64_t cents = 0;
  while (q.step()) {
    out.push_back(q.text(0));
    cents += static_cast<int64_t>(std::llround(q.real(1) * 100));
  }
  fiscal = static_cast<double>(cents) / 100;
  return out;
}

class DocumentSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first documents are stored before the search index existed: the migration indexes them.
    // They are written by today's code, which also keeps each document's lines (22) and its figures
    // in one table (32).
    {
      Db old(dir.file("z.db"));
      std::vector<Migration> before;
      for (const auto& m : schemaMigrations())
        if (m.version < 19 || m.version == 22 || m.version == 32) before.push_back(m);
      old.migrate(before);
      seed(old, 0, 150);
    }
    db = std::make_unique<Db>(dir.file("z.db"));
    db->migrate(schemaMigrations());
    seed(*db, 150, 300);
  }

  void seed(Db& into, int from, int to) {
    Clock clock;
    Documents docs(into, clock);
    into.write([&] {
      if (from == 0)
        into.exec(
            "INSERT INTO tenants (id, nif, company, created_at, updated_at) VALUES ('tn_a', '5417000123', '{}', "
            "'2026-01-01', '2026-01-01')");
      for (int i = from; i < to; ++i) {
        const std::string type = kTypes[i % 6];
        // Three of four are the walk-in customer; two documents share each issue time.
        const Customer c = i % 4 ? Customer{"Consumidor Final", "999999999"} : kCustomers[(i / 4) % 9];
        char at[32];
        std::snprintf(at, sizeof at, "2026-%02d-%02dT%02d:00:00.000Z", 1 + (i / 2) % 3, 1 + (i / 6) % 28, (i / 2) % 24);
        const int64_t seq = docs.nextInSeries("tn_a", type, 2026);
        const json record{{"invoiceId", "dc_" + std::to_string(i)},
                          {"invoiceNumber", documentNumber(type, 2026, seq)},
                          {"invoiceType", type},
                          {"issuedAt", at},
                          {"customerName", c.name},
                          {"customerNif", c.nif}};
        docs.insert("tn_a", kStores[i % 3], 2026, seq, record, type == "PROFORMA" ? 0.0 : 100.0 + i * 0.01,
                    std::nullopt);
      }
    });
  }

  // Every page of the list, pageSize rows at a time, against the rows read with the rule.
  void expectSameAsScan(const Reach& reach, const DocumentFilters& f) {
    Clock clock;
    Documents docs(*db, clock);
    double fiscal = 0;
    const auto expected = scanned(*db, reach, f, fiscal);
    const std::string label = "q=[" + f.q + "] type=" + f.type + " month=" + f.month;
    std::vector<std::string> listed;
    for (int64_t page = 1;; ++page) {
      const json answer = docs.list(reach, f, PageRequest{page, 13});
      EXPECT_EQ(answer["total"], static_cast<int64_t>(expected.size())) << label;
      EXPECT_NEAR(answer["fiscalTotal"].get<double>(), fiscal, 1e-6) << label;
      for (const auto& d : answer["documents"]) listed.push_back(d["invoiceNumber"].get<std::string>());
      if (answer["documents"].size() < 13 || page > 40) break;
    }
    EXPECT_EQ(listed, expected) << label;
  }

  static Reach storeOne() {
    Access member;
    member.owner = false;
    member.storeIds = std::vector<std::string>{"st_1"};
    return Reach::of("tn_a", member);
  }

  TempDir dir;
  std::unique_ptr<Db> db;
};

const char* kQueries[] = {
    // many rows, any case
    "Consumidor", "consumidor final", "CONSUMIDOR",
    // accents: LIKE folds the case of ASCII letters only
    "José", "JOSÉ", "jose", "josé mateus", "comércio", "COMÉRCIO", "Côrte", "águas", "Águas",
    // a few rows
    "Kianda", "kianda", "Mateus",
    // tax ids
    "5000123", "541700", "004512345LA041", "999999999",
    // numbers
    "FR 2026/1", "fr 2026/1", "2026/2", "FT 2026", "PF 2026/3", "NC 2026/10",
    // the pattern's own characters are plain text
    "100%", "A_B", "\"Aspas", "_", "%",
    // found nowhere, also across two fields
    "zzzz", "Final999", "Mateus5000",
    // shorter than the index's three characters
    "Zé", "99", "é", "FR"};

TEST_F(DocumentSearch, FindsWhatReadingEveryRowFinds) {
  const std::string months[] = {"", "2026-02"};
  const std::string types[] = {"", "FR"};
  for (const char* q : kQueries)
    for (const auto& month : months)
      for (const auto& type : types) {
        expectSameAsScan(Reach::wholeCompany("tn_a"), {type, month, q});
        expectSameAsScan(storeOne(), {type, month, q});
      }
}

// The index and the kept figures follow every change of a document's searched or counted
// fields, and its removal.
TEST_F(DocumentSearch, FollowsChangedAndRemovedDocuments) {
  db->write([&] {
    db->exec("UPDATE documents SET customer_name = 'Kianda Nova' WHERE number IN ('FR 2026/2', 'FT 2026/3')");
    db->exec("UPDATE documents SET customer_nif = '5999999999' WHERE number = 'FR 2026/5'");
    db->exec(
        "UPDATE documents SET fiscal_amount = 7.77, month = '2026-02', store_id = 'st_1' WHERE number = 'FR 2026/6'");
    db->exec(
        "UPDATE documents SET number = 'FR 2026/9999', data = json_set(data, '$.invoiceNumber', 'FR 2026/9999') "
        "WHERE number = 'FR 2026/7'");
    db->exec("DELETE FROM documents WHERE customer_name = 'Ana Kianda'");
  });
  for (const char* q : {"Kianda", "Kianda Nova", "Ana Kianda", "5999999", "9999", "FR 2026/7", "Consumidor"})
    for (const std::string& month : {std::string(), std::string("2026-02")}) {
      expectSameAsScan(Reach::wholeCompany("tn_a"), {"", month, q});
      expectSameAsScan(storeOne(), {"", month, q});
    }
  // Rebuilt from the rows, the kept figures per customer are the same.
  Stmt kept(*db,
            "SELECT COUNT(*) FROM (SELECT tenant_id, type, month, store_id, customer_name, customer_nif, count, "
            "fiscal_cents FROM document_customers EXCEPT SELECT tenant_id, type, month, COALESCE(store_id, ''), "
            "customer_name, customer_nif, COUNT(*), SUM(CAST(round(fiscal_amount * 100) AS INTEGER)) FROM documents "
            "GROUP BY 1, 2, 3, 4, 5, 6)");
  ASSERT_TRUE(kept.step());
  EXPECT_EQ(kept.integer(0), 0);
}

// Reading the export page after page gives every matching document once, in the list's order,
// also when documents are issued between two pages.
TEST_F(DocumentSearch, ExportPagesGiveEveryDocumentOnce) {
  Clock clock;
  Documents docs(*db, clock);
  const struct {
    DocumentFilters filters;
    int64_t pageSize;
  } cases[] = {{{}, 7}, {{}, 1}, {{}, 300}, {{}, 299}, {{"FR", "", ""}, 11}, {{"", "2026-03", "Kianda"}, 2}};
  for (const auto& c : cases) {
    double fiscal = 0;
    const auto expected = scanned(*db, storeOne(), c.filters, fiscal);
    std::vector<std::string> read;
    std::optional<ExportCursor> after;
    for (int pages = 0; pages < 400; ++pages) {
      const json page = docs.exportPage(storeOne(), c.filters, after, c.pageSize);
      EXPECT_LE(static_cast<int64_t>(page["documents"].size()), c.pageSize);
      for (const auto& d : page["documents"]) read.push_back(d["invoiceNumber"].get<std::string>());
      if (page["next"].is_null()) break;
      after = ExportCursor::parse(page["next"].get<std::string>());
      ASSERT_TRUE(after) << page["next"];
    }
    EXPECT_EQ(read, expected) << c.pageSize;
  }
  // Documents written while the pages are read, before or behind the cursor, shift no row into a
  // page already read: nothing is read twice.
  std::set<std::string> read;
  std::optional<ExportCursor> after;
  size_t rows = 0;
  for (int i = 0; i < 100; ++i) {
    const json page = docs.exportPage(Reach::wholeCompany("tn_a"), {}, after, 25);
    for (const auto& d : page["documents"]) read.insert(d["invoiceNumber"].get<std::string>());
    rows += page["documents"].size();
    seed(*db, 1000 + i, 1001 + i);
    if (page["next"].is_null()) break;
    after = ExportCursor::parse(page["next"].get<std::string>());
  }
  EXPECT_EQ(rows, read.size());
  EXPECT_GE(rows, 300u);
}

TEST(ExportCursorText, ReadsOnlyWhatItWrote) {
  const ExportCursor c{"2026-03-01T10:00:00.000Z", 42};
  auto back = ExportCursor::parse(c.text());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->issuedAt, c.issuedAt);
  EXPECT_EQ(back->rowid, 42);
  for (const char* bad : {"", "~", "2026~", "~12", "2026~-1", "2026~1x", "2026~99999999999999999999"})
    EXPECT_FALSE(ExportCursor::parse(bad)) << bad;
}

}  // namespace
}  // namespace zcloud
