// The money table that the page runs too (tests/fixtures/money-cases.json): every row holds the
// figures both must produce, so a row the service computes otherwise than the page fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "domain/cash_rules.h"
#include "domain/document_rules.h"
#include "domain/money.h"
#include "domain/sales_documents.h"
#include "domain/sales_facts.h"
#include "domain/sales_figures.h"

namespace zcloud {
namespace {

using nlohmann::json;

// Holds the service's money rules to rows of figures kept in JSON. The fixture is parsed once, on
// first use, and handed out by table; a parameterised suite takes its rows from a table, so one
// row is one test. Carts, discounts and bounds pass through the reader of issue requests first,
// while the other suites call the rules directly, in whole cents where the rule takes cents. An
// empty table registers no test and would pass in silence, so plain tests check separately that
// the rows are there. The last suite reads a second file that must lie beside the first.
const json& fixture() {
  static const json all = [] {
    std::ifstream in(ZUV_MONEY_CASES);
    // With exceptions off, a missing or malformed file gives a discarded value, for which
    // is_object() is false. A throw here would end the run while the suites are still being
    // registered, before a test could name the file.
    return json::parse(in, nullptr, false);
  }();
  return all;
}

// Gives an empty list for a table that is missing or is no array. contains() has to come before
// the lookup, because operator[] on a const json must not be given an absent key.
std::vector<json> rows(const char* table) {
  const json& all = fixture();
  if (!all.is_object() || !all.contains(table) || !all[table].is_array()) return {};
  return all[table].get<std::vector<json>>();
}

TEST(MoneyCases, TheFixtureIsReadAndEveryTableHasRows) {
  // Asserted first, so an unreadable file is reported once with its path instead of once per
  // table.
  ASSERT_TRUE(fixture().is_object()) << "cannot read " << ZUV_MONEY_CASES;
  for (const char* table : {"carts", "discounts", "payments", "conversions", "creditNotes", "tills", "sales",
                            "paymentShares", "bounds", "sangrias", "refunds"})
    EXPECT_FALSE(rows(table).empty()) << table;
}

// The lines as an issue request carries them (a pro-forma, which any total may be), read by the
// service's own reader: quantities to 3 decimals, prices to cents.
Result<EmitDraft> draftOf(const json& row) {
  // Each line is copied and given a description, so the rows need to hold figures only. The row
  // must have "lines" and "discount", as both are read through a const json.
  json items = json::array();
  for (const auto& l : row["lines"]) {
    json item = l;
    item["description"] = "Artigo";
    items.push_back(item);
  }
  return readEmitRequest({{"invoiceType", "PROFORMA"},
                          {"customer", {{"name", "Cliente"}, {"nif", "999999999"}}},
                          {"items", items},
                          {"scheme", "M00"},
                          {"discount", row["discount"]},
                          {"validityDays", 30}});
}

class MoneyCarts : public ::testing::TestWithParam<json> {};

// Takes one cart through every figure derived from it: line totals, document totals, VAT by rate,
// and whether it could be issued as a sale.
TEST_P(MoneyCarts, GiveTheFiguresOfTheTable) {
  const json& c = GetParam();
  SCOPED_TRACE(c["name"].get<std::string>());
  auto d = draftOf(c);
  ASSERT_TRUE(d) << d.error().message;
  std::vector<double> quantities, lineTotals;
  for (const auto& l : d->lines) {
    quantities.push_back(l.quantity);
    // The unit price with VAT is rounded before it is multiplied. At 14 %, 0.99 becomes 1.1286 and
    // then 1.13, so 100 units come to 113.00 and not 112.86.
    lineTotals.push_back(round2(l.quantity * grossUnitPrice(l)));
  }
  // Doubles are compared exactly, without a tolerance: a figure that was not rounded to the same
  // decimal as the table's fails even if it would print alike.
  EXPECT_EQ(quantities, c["quantities"].get<std::vector<double>>());
  EXPECT_EQ(lineTotals, c["lineTotals"].get<std::vector<double>>());

  json record = json::object();
  // The figures are read back from the JSON record that putFigures fills, so its field names are
  // checked along with the amounts.
  putFigures(record, d->lines, d->discount);
  EXPECT_EQ(record["subtotal"].get<double>(), c["subtotal"].get<double>());
  EXPECT_EQ(record["taxes"].get<double>(), c["taxes"].get<double>());
  EXPECT_EQ(record["total"].get<double>(), c["total"].get<double>());

  json vat = json::array();
  for (const auto& v : vatByRate(d->lines, d->discount))
    vat.push_back({{"rate", v.rate}, {"base", v.base}, {"iva", v.iva}});
  // Compared as JSON arrays, so the order of the rates counts as well as their figures. A whole
  // number in the table still equals the same value held as a double.
  EXPECT_EQ(vat, c["vatByRate"]);

  // The draft was read as a pro-forma, which may have any total. A copy is turned into a paid
  // sale, so that the rule on totals above zero applies to the same lines.
  EmitDraft sale = *d;
  sale.type = "FR";
  sale.paymentMethod = "Dinheiro";
  const auto missing = missingEntries(sale);
  // Looks for this one text in the list; other entries reported as missing do not make the row
  // unissuable.
  const bool issuable = std::find(missing.begin(), missing.end(), "o total tem de ser maior que 0") == missing.end();
  EXPECT_EQ(issuable, c["issuable"].get<bool>());
}

INSTANTIATE_TEST_SUITE_P(Table, MoneyCarts, ::testing::ValuesIn(rows("carts")));

class MoneyDiscounts : public ::testing::TestWithParam<json> {};

TEST_P(MoneyDiscounts, AreRefusedPastTheGrossInCents) {
  const json& c = GetParam();
  SCOPED_TRACE(c["name"].get<std::string>());
  auto d = draftOf(c);
  // error() is read only once the draft is known to have failed. Another refusal does not count as
  // this one, and its text is printed if the row then fails.
  const bool refused = !d && d.error().message.find("o desconto é maior que o total") != std::string::npos;
  EXPECT_EQ(refused, c["refused"].get<bool>()) << (d ? "" : d.error().message);
}

INSTANTIATE_TEST_SUITE_P(Table, MoneyDiscounts, ::testing::ValuesIn(rows("discounts")));

class MoneyPayments : public ::testing::TestWithParam<json> {};

TEST_P(MoneyPayments, PayTheTotalInCents) {
  const json& c = GetParam();
  SCOPED_TRACE(c["name"].get<std::string>());
  // Amounts are turned to whole cents before the check, so adding several payments brings in no
  // binary error, as 0.1 + 0.2 would in doubles.
  std::vector<PaymentCents> payments;
  for (const auto& p : c["payments"])
    payments.push_back({p["method"].get<std::string>(), centsOf(p["amount"].get<double>()).value()});
  // The till checks the payments against the document's stored total.
  const auto refused = paymentsRefusal(payments, centsOf(round2(c["total"].get<double>())).value());
  // An empty result means the payments are accepted, which the table writes as a null problem. The
  // row fixes both the verdict and the exact wording.
  EXPECT_EQ(!refused, c["payable"].get<bool>());
  EXPECT_EQ(refused ? json(*refused) : json(nullptr), c["problem"]);
}

INSTANTIATE_TEST_SUITE_P(Table, MoneyPayments, ::testing::ValuesIn(rows("payments")));

class MoneyConversions : public ::testing::TestWithParam<json> {};

TEST_P(MoneyConversions, AreRefusedAtOrBelowZeroAndWhenNothingIsLeft) {
  const json& c = GetParam();
  SCOPED_TRACE(c["name"].get<std::string>());
  // The row's document goes to the rule as it stands, without the request reader. Null in the
  // table means that the conversion is allowed.
  const auto refused = conversionBlockReason(c["document"]);
  EXPECT_EQ(refused ? json(*refused) : json(nullptr), c["refused"]);
}

INSTANTIATE_TEST_SUITE_P(Table, MoneyConversions, ::testing::ValuesIn(rows("conversions")));

class MoneyCreditNotes : public ::testing::TestWithParam<json> {};

TEST_P(MoneyCreditNotes, ByLinesCreditTheAmountOfTheTable) {
  const json& c = GetParam();
  SCOPED_TRACE(c["name"].get<std::string>());
  // Mode "lines" credits just the quantities in "take", and restock is off because the row is
  // about the amount alone.
  auto plan = planCreditNote(c["document"],
                             {{"mode", "lines"}, {"lines", c["take"]}, {"reason", "devolução"}, {"restock", false}});
  ASSERT_TRUE(plan) << plan.error().message;
  EXPECT_EQ(plan->amount, c["amount"].get<double>());
}

INSTANTIATE_TEST_SUITE_P(Table, MoneyCreditNotes, ::testing::ValuesIn(rows("creditNotes")));

// Turns an object of method names and kwanza amounts into cents, so expected, declared and
// difference are compared as whole numbers.
MethodCents centsByMethod(const json& amounts) {
  MethodCents out;
  for (const auto& [method, kz] : amounts.items()) out[method] = centsOf(kz.get<double>()).value();
  return out;
}

class MoneyTills : public ::testing::TestWithParam<json> {};

TEST_P(MoneyTills, CloseToTheExpectedCashAndTheDifferences) {
  const json& c = GetParam();
  SCOPED_TRACE(c["name"].get<std::string>());
  // The sums below are added onto the starting values of a fresh TillFigures, so each row needs
  // its own.
  TillFigures t;
  t.openingFloat = centsOf(c["openingFloat"].get<double>()).value();
  // A movement of a type other than "sangria" is added to the entradas.
  for (const auto& m : c["movements"])
    (m["type"] == "sangria" ? t.sangrias : t.entradas) += centsOf(m["amount"].get<double>()).value();
  t.salesByMethod = centsByMethod(c["byMethod"]);
  t.refunds = centsOf(c["refundsTotal"].get<double>()).value();
  // The differences are worked out from the amounts just computed, not from the table's expected
  // ones, so an error in the first step shows in both checks.
  const MethodCents expected = expectedAmounts(t);
  EXPECT_EQ(expected, centsByMethod(c["expected"]));
  EXPECT_EQ(differences(expected, centsByMethod(c["declared"])), centsByMethod(c["difference"]));
}

INSTANTIATE_TEST_SUITE_P(Table, MoneyTills, ::testing::ValuesIn(rows("tills")));

// What a document counts as in the accounts: whether it is a sale, its total and the VAT it charges.
class MoneySales : public ::testing::TestWithParam<json> {};

TEST_P(MoneySales, CountAsTheTableSays) {
  const json& c = GetParam();
  SCOPED_TRACE(c["name"].get<std::string>());
  const auto fact = saleFact(c["document"]);
  // Asserted, because the figures below can be read only from a fact that exists.
  ASSERT_EQ(fact.has_value(), c["counts"].get<bool>());
  // A row that does not count as a sale ends here and needs no total, VAT or base.
  if (!fact) return;
  EXPECT_EQ(fact->totalCents, centsOf(c["total"].get<double>()).value());
  EXPECT_EQ(fact->taxesCents, centsOf(c["vat"].get<double>()).value());
  // The base is what remains of the total once the VAT is taken off, so the three figures agree to
  // the cent.
  EXPECT_EQ(fact->totalCents - fact->taxesCents, centsOf(c["base"].get<double>()).value());
  int64_t byRate = 0;
  for (const auto& r : fact->rates) byRate += r.ivaCents;
  EXPECT_EQ(byRate, fact->taxesCents) << "the VAT charged is the sum of the VAT by rate";
}

INSTANTIATE_TEST_SUITE_P(Table, MoneySales, ::testing::ValuesIn(rows("sales")));

// A document's payments shared by a part of it.
class MoneyPaymentShares : public ::testing::TestWithParam<json> {};

TEST_P(MoneyPaymentShares, AddUpToThePart) {
  const json& c = GetParam();
  SCOPED_TRACE(c["name"].get<std::string>());
  // Every amount of the row goes through this one conversion, so the inputs and the wanted shares
  // are rounded alike.
  auto cents = [](const json& v) { return centsOf(v.get<double>()).value(); };
  std::vector<int64_t> paid;
  for (const auto& p : c["paid"]) paid.push_back(cents(p));
  // The arguments are the part's base and total, the payments of the whole document, and the
  // document's total. Swapping two of the amounts would still compile, as they are all cents.
  const auto shares = paymentShares(cents(c["base"]), cents(c["total"]), paid, cents(c["docTotal"]));
  // Bases and paid amounts are compared as two lists, so a missing share, an extra one or a
  // changed order fails too.
  std::vector<int64_t> bases, paids;
  for (const auto& s : shares) {
    bases.push_back(s.baseCents);
    paids.push_back(s.paidCents);
  }
  std::vector<int64_t> wantBases, wantPaids;
  for (const auto& v : c["bases"]) wantBases.push_back(cents(v));
  for (const auto& v : c["paids"]) wantPaids.push_back(cents(v));
  EXPECT_EQ(bases, wantBases);
  EXPECT_EQ(paids, wantPaids);
}

INSTANTIATE_TEST_SUITE_P(Table, MoneyPaymentShares, ::testing::ValuesIn(rows("paymentShares")));

class MoneyBounds : public ::testing::TestWithParam<json> {};

// A line or a document past the bound is refused by the request's reader, with the table's text.
TEST_P(MoneyBounds, RefuseALineOrADocumentPastTheBound) {
  const json& c = GetParam();
  SCOPED_TRACE(c["name"].get<std::string>());
  auto d = draftOf(c);
  // An accepted draft is written as null, so one comparison covers rows within the bound and rows
  // past it.
  EXPECT_EQ(d ? json(nullptr) : json(d.error().message), c["refused"]);
  if (!d) {
    EXPECT_EQ(d.error().status, 400);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, MoneyBounds, ::testing::ValuesIn(rows("bounds")));

class MoneySangrias : public ::testing::TestWithParam<json> {};

TEST_P(MoneySangrias, TakeNoMoreThanTheCashInTheDrawer) {
  const json& c = GetParam();
  SCOPED_TRACE(c["name"].get<std::string>());
  // The drawer is built as for closing a till. The amount asked for is passed separately and must
  // not be among the sangrias already, or it would be taken off twice.
  TillFigures t;
  t.openingFloat = centsOf(c["openingFloat"].get<double>()).value();
  for (const auto& m : c["movements"])
    (m["type"] == "sangria" ? t.sangrias : t.entradas) += centsOf(m["amount"].get<double>()).value();
  t.salesByMethod = centsByMethod(c["byMethod"]);
  t.refunds = centsOf(c["refundsTotal"].get<double>()).value();
  const auto refused = sangriaRefusal(t, centsOf(c["amount"].get<double>()).value());
  EXPECT_EQ(refused ? json(*refused) : json(nullptr), c["refused"]);
}

INSTANTIATE_TEST_SUITE_P(Table, MoneySangrias, ::testing::ValuesIn(rows("sangrias")));

// Documents without a discount (tests/fixtures/vat-split-cases.json, run by the page too): the
// VAT summary of the service's PDF and figures is the one the page's screen and papers show.
std::vector<json> vatSplitRows() {
  std::string path = ZUV_MONEY_CASES;
  // The second file is found by changing the name at the end of the path. rfind leaves a folder of
  // the same name alone; a path without "money-cases.json" would make replace throw.
  path.replace(path.rfind("money-cases.json"), std::string("money-cases.json").size(), "vat-split-cases.json");
  std::ifstream in(path);
  const json all = json::parse(in, nullptr, false);
  if (!all.is_object() || !all.contains("noDiscount")) return {};
  return all["noDiscount"].get<std::vector<json>>();
}

// Needed for the same reason as the check on the first fixture: without rows the suite below would
// have no test to fail.
TEST(VatSplitCases, TheFixtureIsRead) { EXPECT_FALSE(vatSplitRows().empty()); }

class VatSplit : public ::testing::TestWithParam<json> {};

TEST_P(VatSplit, NothingIsSpreadWithoutADiscount) {
  const json& c = GetParam();
  SCOPED_TRACE(c["name"].get<std::string>());
  // The lines are built directly, without the request reader, so what is tested is vatByRate alone
  // with a discount of 0.
  std::vector<DocLine> lines;
  for (const auto& l : c["lines"])
    lines.push_back({"Artigo", l["quantity"].get<double>(), l["unitPrice"].get<double>(), l["iva"].get<int>(), {}});
  json vat = json::array();
  double bases = 0;
  for (const auto& v : vatByRate(lines, 0)) {
    vat.push_back({{"rate", v.rate}, {"base", v.base}, {"iva", v.iva}});
    bases += v.base;
  }
  EXPECT_EQ(vat, c["vatByRate"]);
  // With no discount the bases by rate add up to the net subtotal. The sum is rounded before the
  // exact comparison, since adding doubles can leave 0.30000000000000004 where the table says 0.3.
  EXPECT_EQ(round2(bases), c["subtotal"].get<double>());
}

INSTANTIATE_TEST_SUITE_P(Table, VatSplit, ::testing::ValuesIn(vatSplitRows()));

}  // namespace
}  // namespace zcloud
