// The kept sales figures: after a mixed history of two stores (sales at the counter sent late,
// invoices, credit notes, conversions across months, the tax authority's answers) they are what a
// rebuild from the documents makes; and the accounts, the dashboard and the reports read from them
// give the figures worked out by hand.
#include <gtest/gtest.h>
#include <httplib.h>

#include <map>

#include "domain/period.h"
#include "domain/sales_figures.h"
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

json line(const std::string& d, double q, double p, int iva = 0) {
  return {{"description", d}, {"quantity", q}, {"unitPrice", p}, {"iva", iva}};
}

class SalesFiguresTest : public ServiceTest {
 protected:
  void SetUp() override {
    Settings s = testSettings();
    s.agtDelaySeconds = 3600;
    s.agtStepMs = 0;
    s.idTokenTtlSeconds = 365 * 24 * 3600;  // the clock moves by months
    start(s);
    owner = makeOwner("dona@figuras.ao", json::array({"Loja Dois"}));
    tenantId = owner.user["tenantId"];
    one = owner.user["stores"][0]["id"];
    two = owner.user["stores"][1]["id"];
    (void)svc->tenants().setFeKey(Reach::wholeCompany(tenantId), std::string("selada"));
    // Every case starts on the 10th of a month, so that 35 days later is the next month.
    const std::string now = today();
    later(daysBetween(now, addMonths(now.substr(0, 7), 1) + "-10"));
  }
  // Days later, signed in again (a session does not last for months).
  void later(int64_t days) {
    svc->clock().advanceSeconds(days * 86400);
    owner.idToken = signIn("dona@figuras.ao").value("idToken", "");
  }
  httplib::Headers auth(const std::string& store = "") {
    httplib::Headers h{{"Idempotency-Key", "k" + std::to_string(++keys)}};
    if (!store.empty()) h.emplace("X-Store-Id", store);
    return bearer(owner.idToken, h);
  }
  json emit(const std::string& type, const std::string& customer, json items, const std::string& method = "TPA",
            const std::string& store = "", json extra = json::object()) {
    json body{{"invoiceType", type},
              {"customer", {{"name", customer}, {"nif", "5000123987"}}},
              {"items", items},
              {"paymentMethod", method},
              {"format", "A4"}};
    if (type == "PROFORMA") {
      body.erase("paymentMethod");
      body.erase("format");
      body["validityDays"] = 15;
    }
    for (const auto& l : items)
      if (l["iva"] == 0) body["scheme"] = "M02";
    body.update(extra);
    Answer a = post("/api/invoices", body, auth(store));
    EXPECT_EQ(a.status, 201) << a.body.dump();
    return a.body["invoice"];
  }
  static std::string path(const std::string& number) { return httplib::detail::encode_query_param(number); }
  Answer convert(const json& doc, json body = json::object()) {
    return post("/api/invoices/" + path(doc["invoiceNumber"]) + "/convert-to-receipt", body, auth());
  }
  Answer credit(const json& doc, json body) {
    return post("/api/invoices/" + path(doc["invoiceNumber"]) + "/credit-note", body, auth());
  }
  std::string product(const std::string& name, double price, std::optional<double> cost) {
    json body{{"name", name}, {"type", "servico"}, {"price", price}, {"iva", 0}, {"scheme", "M02"}};
    if (cost) body["cost"] = *cost;
    Answer a = post("/api/products", body, auth());
    EXPECT_EQ(a.status, 201) << a.body.dump();
    return a.body["item"].value("id", "");
  }
  std::string today() { return luandaDate(svc->clock().nowMs()); }

  // Every row of every kept table, as text, in one order.
  std::map<std::string, std::vector<std::string>> kept() {
    std::map<std::string, std::vector<std::string>> out;
    auto conn = svc->db().connection();
    for (const auto& t : saleFigureTables()) {
      std::string cols;
      Stmt info(svc->db(), "SELECT name FROM pragma_table_info(?)");
      info.bindAll(t);
      while (info.step()) cols += (cols.empty() ? "quote(" : " || '|' || quote(") + info.text(0) + ")";
      Stmt rows(svc->db(), "SELECT " + cols + " FROM " + t + " ORDER BY 1");
      while (rows.step()) out[t].push_back(rows.text(0));
    }
    return out;
  }

  Owner owner;
  std::string tenantId, one, two;
  int keys = 0;
};

TEST_F(SalesFiguresTest, RebuiltFromTheDocumentsIsWhatWasKept) {
  const std::string chair = product("Cadeira", 100, 60);
  json withProduct = line("Cadeira", 3, 100, 14);
  withProduct["productId"] = chair;
  const json fr = emit("FR", "Hotel Baía Azul", {withProduct, line("Arroz", 7, 12.45, 5), line("Consulta", 1, 99.99)},
                       "TPA", one, {{"discount", 3.17}});
  const json ft = emit("FT", "Hotel Baía Azul", {line("Mesa", 2, 250.5, 14)}, "TPA", one);
  const json ftTwo = emit("FT", "Cliente Dois", {line("Mesa", 1, 300, 14), line("Óleo", 4, 19.9, 7)}, "TPA", two);
  const json pf = emit("PROFORMA", "Cliente Dois", {line("Projecto", 1, 1000, 14)}, "", two);

  // A sale at the counter of the second store, sent after it was made offline, paid in two ways.
  Answer posto = post("/api/team/postos", {{"storeId", two}, {"name", "Caixa Dois"}}, auth());
  ASSERT_EQ(posto.status, 201) << posto.body.dump();
  Answer till = post("/api/cash/open", {{"postoId", posto.body["posto"]["id"]}, {"openingFloat", 0}}, auth(two));
  ASSERT_EQ(till.status, 201) << till.body.dump();
  json pos{{"cashSessionId", till.body["session"]["id"]},
           {"postoId", posto.body["posto"]["id"]},
           {"payments", {{{"method", "Dinheiro"}, {"amount", 100}}, {{"method", "TPA"}, {"amount", 20}}}},
           {"soldOfflineAt", isoFromMs(svc->clock().nowMs() - 3600 * 1000)}};
  emit("FR", "Consumidor final", {line("Pão", 12, 9.5)}, "Dinheiro", two, {{"pos", pos}});

  ASSERT_EQ(credit(fr, {{"mode", "lines"}, {"lines", {{{"index", 0}, {"quantity", 1}}}}, {"reason", "partida"}}).status,
            201);
  ASSERT_EQ(credit(ftTwo, {{"mode", "full"}, {"reason", "anulada"}, {"restock", false}}).status, 201);
  // Next month: the invoice and the pro-forma are paid.
  later(35);
  Answer paid = convert(ft);
  ASSERT_EQ(paid.status, 200) << paid.body.dump();
  ASSERT_EQ(convert(pf, {{"paymentMethod", "Multicaixa Express"}}).status, 200);
  ASSERT_EQ(convert(ft).status, 200);  // the same request again: nothing moves
  emit("FT", "Devedor", {line("Mesa", 1, 80, 14)}, "TPA", one);
  // The tax authority answers everything: records are written again with nothing counted changed.
  ASSERT_EQ(post("/api/invoices/refresh-pending", json::object(), auth()).status, 200);
  svc->clock().advanceSeconds(7200);
  ASSERT_EQ(post("/api/invoices/refresh-pending", json::object(), auth()).status, 200);

  const auto before = kept();
  for (const char* t : {"sales_by_day", "sales_by_rate", "sales_by_payment", "sales_by_product", "receivables"})
    EXPECT_FALSE(before.count(t) == 0 || before.at(t).empty()) << t;
  {
    Transaction tx(svc->db());
    rebuildSaleFigures(svc->db());
    tx.commit();
  }
  const auto after = kept();
  for (const auto& t : saleFigureTables()) {
    const std::vector<std::string> none;
    EXPECT_EQ(before.count(t) ? before.at(t) : none, after.count(t) ? after.at(t) : none) << t;
  }
}

// One history, worked out by hand, all amounts without VAT (rate 0). On the 10th of month M:
// invoices of 100 Kz (the oldest), 2 280 000 Kz (the largest) and 700 Kz (paid next month), and a
// receipt of 5 000 Kz to "Antigo". On the 14th to 17th of month N, the next: the 700 Kz invoice is
// converted, "Novo" pays 1 000 Kz in cash for a chair of known cost (100 Kz, cost 60 Kz) and a
// service of no known cost (900 Kz), and "Devedor Novo" gets an invoice of 50 Kz still unpaid.
class HandHistory : public SalesFiguresTest {
 protected:
  void SetUp() override {
    SalesFiguresTest::SetUp();
    if (HasFailure()) return;
    monthM = today().substr(0, 7);
    const std::string chair = product("Cadeira", 100, 60), service = product("Montagem", 900, std::nullopt);
    emit("FT", "Cliente Pequeno", {line("Consulta", 1, 100)});
    largest = emit("FT", "Cliente Grande", {line("Obra", 1, 2280000)})["invoiceNumber"];
    const json paidNext = emit("FT", "Cliente Convertido", {line("Mesa", 1, 700)});
    emit("FR", "Antigo", {line("Armário", 1, 5000)}, "Dinheiro");
    later(35);
    monthN = today().substr(0, 7);
    ASSERT_EQ(convert(paidNext).status, 200);
    json a = line("Cadeira", 1, 100), b = line("Montagem", 1, 900);
    a["productId"] = chair;
    b["productId"] = service;
    emit("FR", "Novo", {a, b}, "Dinheiro");
    emit("FT", "Devedor Novo", {line("Parafusos", 1, 50)});
  }
  // {M}, {N} and {today} of the route filled in.
  Answer read(std::string path) {
    using Mark = std::pair<std::string, std::string>;
    for (const auto& [mark, value] : {Mark{"{M}", monthM}, Mark{"{N}", monthN}, Mark{"{today}", today()}})
      for (size_t at; (at = path.find(mark)) != std::string::npos;) path.replace(at, mark.size(), value);
    return get(path, bearer(owner.idToken));
  }
  std::string monthM, monthN, largest;
};

class HandFigures : public HandHistory,
                    public ::testing::WithParamInterface<std::tuple<const char*, const char*, const char*, json>> {};

TEST_P(HandFigures, Match) {
  const auto& [name, route, pointer, expected] = GetParam();
  Answer a = read(route);
  ASSERT_EQ(a.status, 200) << a.body.dump();
  json want = expected;
  if (want == "{largest}") want = largest;
  EXPECT_EQ(a.body.at(json::json_pointer(pointer)), want) << name << "\n" << a.body.dump();
}

const char* const kSummaryM = "/api/accounting/summary?period=month&ref={M}";
const char* const kSummaryN = "/api/accounting/summary?period=month&ref={N}";
const char* const kDashboard = "/api/documents/summary";
const char* const kReportN = "/api/reports/sales?from={N}-01&to={today}";
const char* const kReportMN = "/api/reports/sales?from={M}-01&to={today}";

INSTANTIATE_TEST_SUITE_P(
    Cases, HandFigures,
    ::testing::Values(
        // The invoice converted next month is in neither month twice: out of M, its receipt in N.
        std::tuple{"convertedNextMonthLeavesItsMonth", kSummaryM, "/sales/base", json(2285100.0)},
        std::tuple{"convertedNextMonthDocuments", kSummaryM, "/sales/documents", json(3)},
        std::tuple{"receiptCountsInItsMonth", kSummaryN, "/sales/base", json(1750.0)},
        std::tuple{"receiptDocuments", kSummaryN, "/sales/documents", json(3)},
        std::tuple{"seriesHasBothMonths", kSummaryN, "/series/10/sales", json(2285100.0)},
        std::tuple{"dashboardMonth", kDashboard, "/revenue", json(1750.0)},
        // Who owes: the largest debt first, whatever its age.
        std::tuple{"largestDebtFirst", kSummaryN, "/receivables/top/0/invoiceNumber", json("{largest}")},
        std::tuple{"largestDebtAmount", kSummaryN, "/receivables/top/0/total", json(2280000.0)},
        std::tuple{"smallestDebtLast", kSummaryN, "/receivables/top/2/total", json(50.0)},
        std::tuple{"owedTotal", kSummaryN, "/receivables/total", json(2280150.0)},
        std::tuple{"owedUpTo30", kSummaryN, "/receivables/byAge/upTo30/count", json(1)},
        std::tuple{"owed31to60", kSummaryN, "/receivables/byAge/from31to60/total", json(2280100.0)},
        // The dashboard's best customers are the month's.
        std::tuple{"bestCustomerOfTheMonth", kDashboard, "/topCustomers/0/name", json("Novo")},
        std::tuple{"convertedCustomerInItsMonth", kDashboard, "/topCustomers/1/value", json(700.0)},
        std::tuple{"onlyTheMonthsCustomers", kDashboard, "/topCustomers/2/name", json("Devedor Novo")},
        // Profit counts only what has a known cost.
        std::tuple{"profitOfKnownCosts", kReportN, "/totals/profit", json(40.0)},
        std::tuple{"profitPctOfKnownCosts", kReportN, "/totals/profitPct", json(40.0)},
        std::tuple{"costOfKnownCosts", kReportN, "/totals/cost", json(60.0)},
        std::tuple{"salesStillAll", kReportN, "/totals/base", json(1750.0)},
        // Over a whole month and part of the next: the products of the whole one, by key, first.
        std::tuple{"monthAndAPart", kReportMN, "/totals/base", json(2286850.0)},
        std::tuple{"wholeMonthsProducts", kReportMN, "/products/2/total", json(2280000.0)},
        // The unpaid invoice is under no payment method; the receipt of the converted one is.
        std::tuple{"cashIsTheReceipt", kReportN, "/byPayment/0/total", json(1000.0)},
        std::tuple{"cardIsTheConversion", kReportN, "/byPayment/1/total", json(700.0)},
        std::tuple{"noRowForTheUnpaid", kReportN, "/byPayment/1/count", json(1)}),
    [](const auto& row) { return std::string(std::get<0>(row.param)); });

TEST_F(HandHistory, OnlyTheMonthsCustomersAndTwoPaymentRows) {
  Answer dash = read(kDashboard);
  EXPECT_EQ(dash.body["topCustomers"].size(), 3u) << dash.body.dump();
  Answer rep = read(kReportN);
  EXPECT_EQ(rep.body["byPayment"].size(), 2u) << rep.body.dump();
  EXPECT_FALSE(rep.body.contains("truncated"));
}

}  // namespace
}  // namespace zcloud::testing
