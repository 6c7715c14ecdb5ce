// The table of look-alike codes that the page runs too (tests/fixtures/code-cases.json), through
// every road of the service: saving a product, the CSV import's dry run and the look-up by code.
#include <fstream>
#include <map>

#include "core/text.h"
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

// Runs one JSON table of codes against the product API and states in C++ a few rules of the
// folding function itself. The table is read once and shared; SetUp saves its catalogue as
// products and maps the table's ids to the service's own. The tests then take its other lists:
// scans for the look-up, clashes and invisible characters for saving, and the code rows of both
// for the import. A null in the table means "no product" for a scan and "no refusal" for a clash.
const json& cases() {
  static const json all = [] {
    std::ifstream in(ZUV_CODE_CASES);
    // With exceptions off, a missing or broken file gives a discarded value, which is not an
    // object; SetUp stops on that.
    return json::parse(in, nullptr, false);
  }();
  return all;
}

// Row i of the file holds code i, which lets the import test match answers by index: the code "A"
// alone gives "Produto 0;A;100;14". Nothing is quoted, so a code containing a semicolon would
// shift the columns.
std::string csvOf(const std::vector<std::string>& codes) {
  std::string csv = "nome;sku;preço;iva\r\n";
  for (size_t i = 0; i < codes.size(); ++i) csv += "Produto " + std::to_string(i) + ";" + codes[i] + ";100;14\r\n";
  return csv;
}

class CodeCases : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    ASSERT_TRUE(cases().is_object()) << "cannot read " << ZUV_CODE_CASES;
    owner = makeOwner("dona@codigos.ao");
    auth = bearer(owner.idToken);
    for (const auto& p : cases()["catalogue"]) {
      json body{{"name", p["name"]}, {"type", "fisico"},  {"price", 100},
                {"iva", 14},         {"code", p["code"]}, {"barcode", p["barcode"]}};
      Answer a = call("POST", "/api/products", &body, auth);
      ASSERT_EQ(a.status, 201) << a.body.dump();
      // The service assigns its own ids, so expectations written with the table's ids have to go
      // through this map.
      ids[p["id"].get<std::string>()] = a.body["item"]["id"].get<std::string>();
    }
  }
  // Null becomes an empty id; an id that is not in the catalogue makes at() throw, which exposes a
  // mistake in the table.
  std::string idOf(const json& fixtureId) { return fixtureId.is_null() ? "" : ids.at(fixtureId.get<std::string>()); }
  Answer importDry(const std::vector<std::string>& codes) {
    json body{{"csv", csvOf(codes)}, {"dryRun", true}};
    return call("POST", "/api/products/import", &body, auth);
  }
  Owner owner;
  httplib::Headers auth;
  std::map<std::string, std::string> ids;
};

TEST_F(CodeCases, TheLookUpByCodeFindsTheProductOfTheTable) {
  for (const auto& s : cases()["scans"]) {
    SCOPED_TRACE(s["name"].get<std::string>());
    // Codes may hold spaces or full-width characters, so they are encoded before going into the
    // query.
    Answer a = call("GET",
                    "/api/products/by-code?code=" + httplib::detail::encode_query_param(s["code"].get<std::string>()),
                    nullptr, auth);
    if (s["product"].is_null()) {
      EXPECT_EQ(a.status, 404) << a.body.dump();
    } else {
      EXPECT_EQ(a.status, 200) << a.body.dump();
      EXPECT_EQ(a.body["item"].value("id", ""), idOf(s["product"]));
    }
  }
}

TEST_F(CodeCases, ALookAlikeCodeOrBarcodeIsRefusedWhenSavedAndAnOtherOneIsKept) {
  for (const auto& c : cases()["clashes"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    // The row itself says whether its value is sent as the code or as the barcode.
    json body{{"name", "Outro"},
              {"type", "fisico"},
              {"price", 100},
              {"iva", 14},
              {c["field"].get<std::string>(), c["value"]}};
    Answer a = call("POST", "/api/products", &body, auth);
    if (c["refusal"].is_null()) {
      EXPECT_EQ(a.status, 201) << a.body.dump();
      // Kept for the look-up, then removed so that the next row meets the catalogue of the table.
      Answer found = call(
          "GET", "/api/products/by-code?code=" + httplib::detail::encode_query_param(c["value"].get<std::string>()),
          nullptr, auth);
      // The two defaults differ on purpose: if both answers lacked an id, "?" and "" would still
      // not be equal.
      EXPECT_EQ(found.body["item"].value("id", "?"), a.body["item"].value("id", ""));
      call("DELETE", "/api/products/" + a.body["item"].value("id", ""), nullptr, auth);
    } else {
      EXPECT_EQ(a.status, 409) << a.body.dump();
      EXPECT_EQ(a.body.value("code", ""), c["refusal"]);
      EXPECT_FALSE(a.body.value("error", "").empty());
    }
  }
  // An update takes no look-alike either: the product that holds its own code keeps it.
  json own{{"name", "Fita larga"}, {"type", "fisico"}, {"price", 100}, {"iva", 14}, {"code", "fw-１２３"}};
  // The digits here are full-width. The product must not clash with itself when its own code comes
  // back in another form.
  Answer mine = call("PUT", "/api/products/" + ids.at("fw"), &own, auth);
  EXPECT_EQ(mine.status, 200) << mine.body.dump();
  // "FW-123" differs from the code just saved on the other product only in letter case and digit
  // width, and is refused even though it is sent as a barcode.
  json theirs{{"name", "Arroz"}, {"type", "fisico"}, {"price", 100}, {"iva", 14}, {"barcode", "FW-123"}};
  EXPECT_EQ(call("PUT", "/api/products/" + ids.at("amac"), &theirs, auth).body.value("code", ""), "BARCODE_TAKEN");
}

TEST_F(CodeCases, InvisibleCharactersAreRefusedInCodesAndBarcodes) {
  for (const auto& c : cases()["invisible"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    json body{{"name", "Outro"},
              {"type", "fisico"},
              {"price", 100},
              {"iva", 14},
              {c["field"].get<std::string>(), c["value"]}};
    Answer a = call("POST", "/api/products", &body, auth);
    // A 400 rather than the 409 of a clash: the value itself is invalid, whatever the catalogue
    // holds.
    EXPECT_EQ(a.status, 400) << a.body.dump();
    EXPECT_EQ(a.body.value("code", ""), "INVALID_VALUE");
  }
}

TEST_F(CodeCases, TheImportsDryRunRefusesTheSameCodes) {
  std::vector<std::string> codes;
  std::vector<bool> refused;
  // The CSV has no barcode column, so only rows about codes are taken. Both vectors grow together,
  // and index i means the same row in each. The codes expected to pass must not look alike among
  // themselves, since the import also compares rows within one file.
  for (const auto& c : cases()["clashes"])
    if (c["field"] == "code") {
      codes.push_back(c["value"]);
      refused.push_back(!c["refusal"].is_null());
    }
  for (const auto& c : cases()["invisible"])
    if (c["field"] == "code") {
      codes.push_back(c["value"]);
      refused.push_back(true);
    }
  Answer a = importDry(codes);
  ASSERT_EQ(a.status, 200) << a.body.dump();
  // Must hold before the loop indexes the rows.
  ASSERT_EQ(a.body["rows"].size(), codes.size());
  for (size_t i = 0; i < codes.size(); ++i)
    EXPECT_EQ(a.body["rows"][i]["errors"].empty(), !refused[i]) << codes[i] << " " << a.body["rows"][i].dump();
  // Look-alikes within one file: the second of a pair is refused.
  Answer same = importDry({"NOVO-1", "novo-１", "NOVO\u00a0-1", "NOVO -1"});
  ASSERT_EQ(same.status, 200) << same.body.dump();
  EXPECT_TRUE(same.body["rows"][0]["errors"].empty());
  EXPECT_FALSE(same.body["rows"][1]["errors"].empty());
  EXPECT_TRUE(same.body["rows"][2]["errors"].empty()) << "a space is not a hyphen";
  EXPECT_FALSE(same.body["rows"][3]["errors"].empty()) << "a no-break space is a space";
}

TEST(CodeFold, TwelveDigitsReadAsTheirEan13AndNothingElseGrows) {
  // Twelve digits gain a leading zero and become thirteen; thirteen or eleven stay as they are.
  // Outer spaces go, inner runs shrink to one and letters turn to lower case. A lone zero-width
  // space leaves nothing.
  EXPECT_EQ(foldCode("036000291452"), "0036000291452");
  EXPECT_EQ(foldCode("0036000291452"), "0036000291452");
  EXPECT_EQ(foldCode("36000291452"), "36000291452");
  EXPECT_EQ(foldCode(" A  B "), "a b");
  EXPECT_EQ(foldCode("\u200b"), "");
}

}  // namespace
}  // namespace zcloud::testing
