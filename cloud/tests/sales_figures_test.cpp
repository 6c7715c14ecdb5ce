// The kept sales figures: after a mixed history of two stores (sales at the counter sent late,
// invoices, credit notes, conversions across months, the tax authority's answers) they are what a
// rebuild from the documents makes; the accounts, the dashboard and the reports read from them
// give the figures worked out by hand, and the reports of a category and of a product the answers
// they gave when they read the documents.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <map>

#include "domain/period.h"
#include "domain/sales_figures.h"
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

// Builds one document line as the API takes it. The VAT rate defaults to 0, and emit() answers a
// zero rate by adding a scheme to the whole document. There is no productId here, so a line stays
// outside every product unless the caller adds one, as sold() does.
json line(const std::string& d, double q, double p, int iva = 0) {
  return {{"description", d}, {"quantity", q}, {"unitPrice", p}, {"iva", iva}};
}

// Runs the real service through its HTTP routes on a clock the tests move themselves, with one
// owner who has two stores. The histories are made by emit(), convert() and credit(); kept() then
// reads the tables straight from the database, so what the routes wrote can be compared with a
// rebuild.
class SalesFiguresTest : public ServiceTest {
 protected:
  // The settings must be complete before start(), and the owner must exist before later() can sign
  // in again. Each test gets its own fixture object, so this runs once for every test and for
  // every row of the parameterised ones.
  void SetUp() override {
    Settings s = testSettings();
    // An hour of waiting for the tax authority: the rebuild test asks once before it has passed,
    // then moves the clock 7200 seconds and asks again.
    s.agtDelaySeconds = 3600;
    s.agtStepMs = 0;
    s.idTokenTtlSeconds = 365 * 24 * 3600;  // the clock moves by months
    s.jobStepMs = 0;  // a product's sales are filed under its new category only when a test says so
    start(s);
    owner = makeOwner("dona@figuras.ao", json::array({"Loja Dois"}));
    tenantId = owner.user["tenantId"];
    // The ids are made anew in each run, so they are read from the answer. The first store is the
    // one the reports label "Loja principal", the second is the "Loja Dois" named above.
    one = owner.user["stores"][0]["id"];
    two = owner.user["stores"][1]["id"];
    (void)svc->tenants().setFeKey(Reach::wholeCompany(tenantId), std::string("selada"));
    // Every case starts on the 10th of a month, so that 35 days later is the next month.
    const std::string now = today();
    // From the 20th of a 31-day month this moves 21 days, to the 10th of the next. Then 35 days
    // more end on day 45 counted from that month's start: the 14th after 31 days, the 17th after
    // 28. So later(35) crosses exactly one month end in any month.
    later(daysBetween(now, addMonths(now.substr(0, 7), 1) + "-10"));
  }
  // Days later, signed in again (a session does not last for months).
  void later(int64_t days) {
    // 86400 seconds make a day. The service reads this same clock, so the dates of later
    // documents, the ages of debts and today() all move together.
    svc->clock().advanceSeconds(days * 86400);
    // Only the owner's token is renewed. A token kept elsewhere, like the manager's in
    // LineReports, stays the one it was before the move.
    owner.idToken = signIn("dona@figuras.ao").value("idToken", "");
  }
  // Every call takes a new key from the counter, so two equal requests in one test are two
  // requests and not a repeat of the first. With an empty store the X-Store-Id header is left out
  // altogether rather than sent empty.
  httplib::Headers auth(const std::string& store = "") {
    httplib::Headers h{{"Idempotency-Key", "k" + std::to_string(++keys)}};
    if (!store.empty()) h.emplace("X-Store-Id", store);
    return bearer(owner.idToken, h);
  }
  // Issues one document and returns the service's own record of it, whose invoiceNumber convert()
  // and credit() need. It checks with EXPECT because the ASSERT macros return nothing and cannot
  // stand in a function with a result; a refused document therefore fails the test but does not
  // stop it here.
  json emit(const std::string& type, const std::string& customer, json items, const std::string& method = "TPA",
            const std::string& store = "", json extra = json::object()) {
    // All customers share one tax number and differ by name, so a test that tells customers apart
    // does so by the name it passes.
    json body{{"invoiceType", type},
              {"customer", {{"name", customer}, {"nif", "5000123987"}}},
              {"items", items},
              {"paymentMethod", method},
              {"format", "A4"}};
    // A pro-forma is sent without payment method and format and with a validity in days, whatever
    // method the caller passed. That is why its later conversion has to name a method.
    if (type == "PROFORMA") {
      body.erase("paymentMethod");
      body.erase("format");
      body["validityDays"] = 15;
    }
    // One line at rate 0 is enough to give the whole document the scheme, even when its other
    // lines carry VAT, as in a receipt with lines at 14, 5 and 0.
    for (const auto& l : items)
      if (l["iva"] == 0) body["scheme"] = "M02";
    // Merged last, so that a caller's member wins over the ones above. The merge is by top-level
    // member: an extra "customer" would replace the whole object, not fill it in.
    body.update(extra);
    Answer a = post("/api/invoices", body, auth(store));
    EXPECT_EQ(a.status, 201) << a.body.dump();
    return a.body["invoice"];
  }
  // Document numbers look like "FT {Y}/1", with a space and a slash. Encoded, they become %20 and
  // %2F; a bare slash would cut the number into two parts of the route. The function comes from
  // the library's internal detail namespace, so an upgrade of httplib may move it.
  static std::string path(const std::string& number) { return httplib::detail::encode_query_param(number); }
  // Turns an invoice or a pro-forma into a receipt. With the default empty body no payment method
  // is named, which the tests do for invoices that were issued with one.
  Answer convert(const json& doc, json body = json::object()) {
    return post("/api/invoices/" + path(doc["invoiceNumber"]) + "/convert-to-receipt", body, auth());
  }
  // The body picks the kind of credit: mode "full" for the whole document, or mode "lines" with
  // the index of each line, counted from 0 in the order they were issued, and the quantity taken
  // back.
  Answer credit(const json& doc, json body) {
    return post("/api/invoices/" + path(doc["invoiceNumber"]) + "/credit-note", body, auth());
  }
  // Creates a service at rate 0 and returns its id, or an empty string if the answer has none.
  // Without a cost the member is not sent at all, which is different from a cost of 0: the product
  // then has no known cost and stays out of the profit.
  std::string product(const std::string& name, double price, std::optional<double> cost) {
    json body{{"name", name}, {"type", "servico"}, {"price", price}, {"iva", 0}, {"scheme", "M02"}};
    if (cost) body["cost"] = *cost;
    Answer a = post("/api/products", body, auth());
    EXPECT_EQ(a.status, 201) << a.body.dump();
    return a.body["item"].value("id", "");
  }
  // The date in Luanda by the service's clock, not the machine's. It changes with later(), so a
  // test that needs an earlier month must keep it before moving on, as HandHistory does with
  // monthM.
  std::string today() { return luandaDate(svc->clock().nowMs()); }

  // Every row of every kept table, as text, in one order.
  std::map<std::string, std::vector<std::string>> kept() {
    // A table without rows gets no entry here, because entries are made when a row is pushed.
    // Callers must therefore ask with count() or accept that at() throws.
    std::map<std::string, std::vector<std::string>> out;
    auto conn = svc->db().connection();
    for (const auto& t : saleFigureTables()) {
      std::string cols;
      // The columns are read from the database itself, so a column added to a kept table is
      // compared without a change here. The table name can be bound in this query because it is an
      // argument of a function; in the FROM below it cannot, so there it is joined into the text.
      Stmt info(svc->db(), "SELECT name FROM pragma_table_info(?)");
      info.bindAll(t);
      while (info.step()) cols += (cols.empty() ? "quote(" : " || '|' || quote(") + info.text(0) + ")";
      // Each column goes through quote(), which writes NULL as a word and puts text in quotes.
      // Without it one NULL would make the whole joined row NULL, and an empty string would look
      // like no value. Ordering by the joined text hides the order in which rows were written,
      // which a rebuild need not repeat.
      Stmt rows(svc->db(), "SELECT " + cols + " FROM " + t + " ORDER BY 1");
      while (rows.step()) out[t].push_back(rows.text(0));
    }
    return out;
  }

  Owner owner;
  // tenantId goes to the calls made below the HTTP routes, such as categoryFiguresCurrent(); one
  // and two are the ids of the first and the second store.
  std::string tenantId, one, two;
  int keys = 0;
};

// The history touches each way a kept figure can change: added by a sale, taken back by a credit
// note, moved by a conversion in a later month, and left alone by a repeated request or a record
// written again. The proof is that the tables kept step by step equal those made in one go from
// the documents.
TEST_F(SalesFiguresTest, RebuiltFromTheDocumentsIsWhatWasKept) {
  const std::string chair = product("Cadeira", 100, 60);
  // The line carries VAT at 14 while the product was created at 0, so the rate in the figures by
  // rate comes from what the document says.
  json withProduct = line("Cadeira", 3, 100, 14);
  withProduct["productId"] = chair;
  // Three rates in one receipt, with a discount that does not divide evenly among the lines: 300 +
  // 87.15 + 99.99 before VAT. A rebuild that shared out the cents differently would show here.
  const json fr = emit("FR", "Hotel Baía Azul", {withProduct, line("Arroz", 7, 12.45, 5), line("Consulta", 1, 99.99)},
                       "TPA", one, {{"discount", 3.17}});
  const json ft = emit("FT", "Hotel Baía Azul", {line("Mesa", 2, 250.5, 14)}, "TPA", one);
  // Rates 14 and 7 in the second store, so that the full credit below has to be taken back from
  // two rates.
  const json ftTwo = emit("FT", "Cliente Dois", {line("Mesa", 1, 300, 14), line("Óleo", 4, 19.9, 7)}, "TPA", two);
  const json pf = emit("PROFORMA", "Cliente Dois", {line("Projecto", 1, 1000, 14)}, "", two);

  // A sale at the counter of the second store, sent after it was made offline, paid in two ways.
  Answer posto = post("/api/team/postos", {{"storeId", two}, {"name", "Caixa Dois"}}, auth());
  // A fatal check, because the id in this answer is needed by the cash session and by the sale;
  // going on without it would only hide the first failure behind others.
  ASSERT_EQ(posto.status, 201) << posto.body.dump();
  // Opened with the second store in the header, as the posto belongs to that store.
  Answer till = post("/api/cash/open", {{"postoId", posto.body["posto"]["id"]}, {"openingFloat", 0}}, auth(two));
  ASSERT_EQ(till.status, 201) << till.body.dump();
  // The two payments make 120 while the sale is 12 × 9.5 = 114, so 6 of it is change. The sale is
  // dated an hour before the clock by soldOfflineAt, although it is sent now.
  json pos{{"cashSessionId", till.body["session"]["id"]},
           {"postoId", posto.body["posto"]["id"]},
           {"payments", {{{"method", "Dinheiro"}, {"amount", 100}}, {{"method", "TPA"}, {"amount", 20}}}},
           {"soldOfflineAt", isoFromMs(svc->clock().nowMs() - 3600 * 1000)}};
  emit("FR", "Consumidor final", {line("Pão", 12, 9.5)}, "Dinheiro", two, {{"pos", pos}});

  // Index 0 is the chair line: one of the three chairs comes back, so the receipt is reduced and
  // not cancelled, and its discount has to be shared out for the part returned.
  ASSERT_EQ(credit(fr, {{"mode", "lines"}, {"lines", {{{"index", 0}, {"quantity", 1}}}}, {"reason", "partida"}}).status,
            201);
  ASSERT_EQ(credit(ftTwo, {{"mode", "full"}, {"reason", "anulada"}, {"restock", false}}).status, 201);
  // Next month: the invoice and the pro-forma are paid.
  later(35);
  // The invoice is from the month before, and its receipt is made in this one. No method is named
  // because the invoice was issued with TPA; the pro-forma below has none and gets one.
  Answer paid = convert(ft);
  ASSERT_EQ(paid.status, 200) << paid.body.dump();
  ASSERT_EQ(convert(pf, {{"paymentMethod", "Multicaixa Express"}}).status, 200);
  ASSERT_EQ(convert(ft).status, 200);  // the same request again: nothing moves
  // Leaves a debt at the end of the history. Of the other invoices one is converted and one
  // credited in full, and the check below wants rows in receivables.
  emit("FT", "Devedor", {line("Mesa", 1, 80, 14)}, "TPA", one);
  // The tax authority answers everything: records are written again with nothing counted changed.
  ASSERT_EQ(post("/api/invoices/refresh-pending", json::object(), auth()).status, 200);
  // 7200 seconds is past the 3600 set for the authority's delay, so the second request finds
  // answers that the first could not yet.
  svc->clock().advanceSeconds(7200);
  ASSERT_EQ(post("/api/invoices/refresh-pending", json::object(), auth()).status, 200);

  const auto before = kept();
  // Guards against an empty comparison: a table that nothing was ever written to would equal its
  // rebuild and prove nothing. The figures by category are not in the list, as no product here has
  // a category; the LineReports tests look at those.
  for (const char* t : {"sales_by_day", "sales_by_rate", "sales_by_payment", "sales_by_product", "receivables",
                        "sales_lines", "sales_line_payments"})
    EXPECT_FALSE(before.count(t) == 0 || before.at(t).empty()) << t;
  {
    // The rebuild runs inside the caller's transaction and must be committed before kept() reads
    // again. The block ends the transaction's life before the second snapshot.
    Transaction tx(svc->db());
    rebuildSaleFigures(svc->db());
    tx.commit();
  }
  const auto after = kept();
  // Goes through every kept table, also the ones not named in the list above. A table missing from
  // a snapshot is read as one with no rows, so that "none before, none after" passes and "some
  // before, none after" fails.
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
  // Builds the history described above the class. The order matters: monthM is noted before the
  // clock moves and monthN after, and the 700 Kz invoice is issued in the first and converted in
  // the second.
  void SetUp() override {
    SalesFiguresTest::SetUp();
    // A fatal failure in the base SetUp only leaves that function and would come back here as if
    // all were well. Without this line the history would be built on a service or an owner that
    // may not be there.
    if (HasFailure()) return;
    monthM = today().substr(0, 7);
    // The chair costs 60 and sells for 100; the service has no cost at all. Together in one
    // receipt they show whether profit leaves out the 900 Kz of unknown cost.
    const std::string chair = product("Cadeira", 100, 60), service = product("Montagem", 900, std::nullopt);
    emit("FT", "Cliente Pequeno", {line("Consulta", 1, 100)});
    // The number is kept because the service gives it out, and a table of expected values cannot
    // know it beforehand.
    largest = emit("FT", "Cliente Grande", {line("Obra", 1, 2280000)})["invoiceNumber"];
    const json paidNext = emit("FT", "Cliente Convertido", {line("Mesa", 1, 700)});
    emit("FR", "Antigo", {line("Armário", 1, 5000)}, "Dinheiro");
    later(35);
    monthN = today().substr(0, 7);
    // The receipt is dated in month N but belongs to a sale of month M. It must not count as a
    // sale of N, nor bring "Cliente Convertido" among the best customers of N.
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
    // Replaces each mark as often as it occurs. The loop ends because no value holds its own mark.
    // The date is taken at the moment of reading, after the clock has moved.
    for (const auto& [mark, value] : {Mark{"{M}", monthM}, Mark{"{N}", monthN}, Mark{"{today}", today()}})
      for (size_t at; (at = path.find(mark)) != std::string::npos;) path.replace(at, mark.size(), value);
    return get(path, bearer(owner.idToken));
  }
  // The two months as year and month, and the number of the 2 280 000 Kz invoice.
  std::string monthM, monthN, largest;
};

// Each case is a name, a route with marks, a JSON pointer into the answer and the value expected
// there. The whole history is built again for every case, so cases cannot disturb each other, and
// each new one costs a full SetUp.
class HandFigures : public HandHistory,
                    public ::testing::WithParamInterface<std::tuple<const char*, const char*, const char*, json>> {};

TEST_P(HandFigures, Match) {
  const auto& [name, route, pointer, expected] = GetParam();
  Answer a = read(route);
  ASSERT_EQ(a.status, 200) << a.body.dump();
  json want = expected;
  // The cases are made before any fixture runs, so they can only hold a mark where the invoice
  // number will stand.
  if (want == "{largest}") want = largest;
  // at() throws when the pointer leads nowhere, so a member that vanished from the answer fails
  // the case. Numbers are compared by value, so 4 equals 4.0, but without tolerance: an amount off
  // by a cent fails.
  EXPECT_EQ(a.body.at(json::json_pointer(pointer)), want) << name << "\n" << a.body.dump();
}

// The accounts of month M as they are read in month N, after the conversion. This is where a sale
// wrongly moved to its receipt's month would be missed.
const char* const kSummaryM = "/api/accounting/summary?period=month&ref={M}";
const char* const kSummaryN = "/api/accounting/summary?period=month&ref={N}";
const char* const kDashboard = "/api/documents/summary";
const char* const kReportN = "/api/reports/sales?from={N}-01&to={today}";
// One whole month and the start of the next, which makes the report join figures of a full month
// with figures of single days.
const char* const kReportMN = "/api/reports/sales?from={M}-01&to={today}";

// By hand: M sells 100 + 2 280 000 + 700 + 5 000 = 2 285 800 in 4 documents, and N sells 1 000 +
// 50 = 1 050 in 2. Still owed are 100 + 2 280 000 + 50 = 2 280 150; the two from M are 35 days old
// or a little less than that plus nothing sold since, so 2 280 100 stands under 31 to 60 days.
// Profit is 100 − 60 = 40, and its 40 % is of the 100 with a known cost, not of the 1 050.
INSTANTIATE_TEST_SUITE_P(
    Cases, HandFigures,
    ::testing::Values(
        // The invoice converted next month stays in its month; its receipt is a payment, no sale of N.
        std::tuple{"convertedNextMonthStaysInItsMonth", kSummaryM, "/sales/base", json(2285800.0)},
        std::tuple{"convertedNextMonthDocuments", kSummaryM, "/sales/documents", json(4)},
        std::tuple{"receiptIsNoSaleOfItsMonth", kSummaryN, "/sales/base", json(1050.0)},
        std::tuple{"receiptDocuments", kSummaryN, "/sales/documents", json(2)},
        std::tuple{"seriesHasBothMonths", kSummaryN, "/series/10/sales", json(2285800.0)},
        std::tuple{"dashboardMonth", kDashboard, "/revenue", json(1050.0)},
        // Who owes: the largest debt first, whatever its age.
        std::tuple{"largestDebtFirst", kSummaryN, "/receivables/top/0/invoiceNumber", json("{largest}")},
        std::tuple{"largestDebtAmount", kSummaryN, "/receivables/top/0/total", json(2280000.0)},
        std::tuple{"smallestDebtLast", kSummaryN, "/receivables/top/2/total", json(50.0)},
        std::tuple{"owedTotal", kSummaryN, "/receivables/total", json(2280150.0)},
        std::tuple{"owedUpTo30", kSummaryN, "/receivables/byAge/upTo30/count", json(1)},
        std::tuple{"owed31to60", kSummaryN, "/receivables/byAge/from31to60/total", json(2280100.0)},
        // The dashboard's best customers are the month's.
        std::tuple{"bestCustomerOfTheMonth", kDashboard, "/topCustomers/0/name", json("Novo")},
        std::tuple{"onlyTheMonthsCustomers", kDashboard, "/topCustomers/1/name", json("Devedor Novo")},
        // Profit counts only what has a known cost.
        std::tuple{"profitOfKnownCosts", kReportN, "/totals/profit", json(40.0)},
        std::tuple{"profitPctOfKnownCosts", kReportN, "/totals/profitPct", json(40.0)},
        std::tuple{"costOfKnownCosts", kReportN, "/totals/cost", json(60.0)},
        std::tuple{"salesStillAll", kReportN, "/totals/base", json(1050.0)},
        // Over a whole month and part of the next: the products of the whole one, by key, first.
        std::tuple{"monthAndAPart", kReportMN, "/totals/base", json(2286850.0)},
        // 2 286 850 Kz over 6 sales: 381 141,666… rounds to the cent, up.
        std::tuple{"averageRoundsToTheCent", kReportMN, "/totals/average", json(381141.67)},
        std::tuple{"wholeMonthsProducts", kReportMN, "/products/3/total", json(2280000.0)},
        // The unpaid invoice is under no payment method, nor the receipt of the converted one: the
        // sales paid on the spot are.
        std::tuple{"cashIsTheReceipt", kReportN, "/byPayment/0/total", json(1000.0)},
        std::tuple{"oneSalePaidOnTheSpot", kReportN, "/byPayment/0/count", json(1)}),
    [](const auto& row) { return std::string(std::get<0>(row.param)); });

// Checks the lengths of the lists, which the single values above cannot: an extra customer from
// month M or an extra payment row after the right ones would pass there. "truncated" must be
// absent, not merely false.
TEST_F(HandHistory, OnlyTheMonthsCustomersAndOnePaymentRow) {
  Answer dash = read(kDashboard);
  EXPECT_EQ(dash.body["topCustomers"].size(), 2u) << dash.body.dump();
  Answer rep = read(kReportN);
  EXPECT_EQ(rep.body["byPayment"].size(), 1u) << rep.body.dump();
  EXPECT_FALSE(rep.body.contains("truncated"));
}

// The report of one category and of one product over a mixed history of two stores: a sale with
// a product twice, a discount and a line of no product; a counter sale paid two ways; an invoice
// converted; an invoice credited in full, a receipt in part. "Sumo" moves to the first category
// after it sold. The answers are those the reports gave when they read the documents; a member of
// the first store gets no figure of the second.
class LineReports : public SalesFiguresTest {
 protected:
  // Issues every sale first and moves "Sumo" last, so its sales are still filed under the category
  // it left when a test begins. The order of issue also fixes the document numbers that the
  // expected answers contain.
  void SetUp() override {
    SalesFiguresTest::SetUp();
    if (HasFailure()) return;
    // The categories come first because the products below are created with their ids.
    grocery = category("Mercearia");
    drinks = category("Bebidas");
    rice = item("Arroz", 1250, 900, grocery);
    oil = item("Óleo", 2100, std::nullopt, grocery);
    juice = item("Sumo", 350, 200, drinks);
    water = item("Água", 150, 90, drinks);
    // The book has no category. Its sales must appear in no category's report, also when it shares
    // an invoice with rice.
    book = item("Livro", 3000, 2000, "");

    // Rice stands at index 0 and index 3; the reports must add both into one product and count one
    // sale. The discount is an amount off the total with VAT, shared by each line's part: 3.17 of
    // 5522 leaves rice 2848.36 + 1424.18 = 4272.54 and juice 1196.31 instead of 1197.
    const json fr = emit("FR", "Hotel Baía Azul",
                         {sold(rice, "Arroz", 2, 1250, 14), sold(juice, "Sumo", 3, 350, 14), line("Saco", 1, 50),
                          sold(rice, "Arroz", 1, 1250, 14)},
                         "TPA", one, {{"discount", 3.17}});
    Answer posto = post("/api/team/postos", {{"storeId", two}, {"name", "Caixa Dois"}}, auth());
    ASSERT_EQ(posto.status, 201) << posto.body.dump();
    Answer till = post("/api/cash/open", {{"postoId", posto.body["posto"]["id"]}, {"openingFloat", 0}}, auth(two));
    ASSERT_EQ(till.status, 201) << till.body.dump();
    // The sale is 3750 + 375 = 4125 and the payments make 4126, so 1 is change and cash counts as
    // 3000. Rice takes its share of each method: 3750 × 3000 / 4125 = 2727.27 in cash and 3750 ×
    // 1125 / 4125 = 1022.73 by TPA.
    json pos{{"cashSessionId", till.body["session"]["id"]},
             {"postoId", posto.body["posto"]["id"]},
             {"payments", {{{"method", "Dinheiro"}, {"amount", 3001}}, {{"method", "TPA"}, {"amount", 1125}}}}};
    emit("FR", "Consumidor final", {sold(rice, "Arroz", 3, 1250, 0), sold(water, "Água", 2.5, 150, 0)}, "Dinheiro", two,
         {{"pos", pos}});
    // Half of this invoice is in a category and half is not, so a category's report must count the
    // sale but only the rice line's 1425.
    const json ft = emit("FT", "Escola Nova", {sold(rice, "Arroz", 1, 1250, 14), sold(book, "Livro", 1, 3000, 14)},
                         "TPA", one);
    const json ftTwo = emit("FT", "Cliente Dois", {sold(oil, "Óleo", 4, 2100, 14)}, "TPA", two);
    emit("FR", "Cliente Dois", {sold(juice, "Sumo", 2, 350, 14)}, "Multicaixa Express", two);
    emit("FR", "Leitor", {sold(book, "Livro", 1, 3000, 14)}, "TPA", one);
    // The receipt names another method than the invoice had. The grocery answer still shows 798
    // under Multicaixa Express, which is the juice receipt alone: the converted invoice is under
    // no method.
    ASSERT_EQ(convert(ft, {{"paymentMethod", "Multicaixa Express"}}).status, 200);
    // One of the two units at index 0 goes back with its share of the discount: 2848.36 / 2 =
    // 1424.18, the amount of the credit note in the expected answers.
    ASSERT_EQ(
        credit(fr, {{"mode", "lines"}, {"lines", {{{"index", 0}, {"quantity", 1}}}}, {"reason", "partido"}}).status,
        201);
    // Brings oil to quantity 0 and total 0 without removing it. The expected answers still list it
    // as a product, and the unsold list names it too, while its invoice goes on counting as a
    // sale.
    ASSERT_EQ(credit(ftTwo, {{"mode", "full"}, {"reason", "anulada"}, {"restock", false}}).status, 201);

    // Repeats the values the product already has and changes the category alone, so any difference
    // in the reports comes from the move.
    json moved{{"name", "Sumo"}, {"type", "servico"}, {"price", 350},
               {"iva", 14},      {"cost", 200},       {"categoryId", grocery}};
    Answer a = call("PUT", "/api/products/" + juice, &moved, auth());
    ASSERT_EQ(a.status, 200) << a.body.dump();

    // A member who is no owner, has the reports permission and belongs to the first store. The
    // expected answers for this member hold no cost, margin or profit.
    makeUser({{"email", "gerente@figuras.ao"},
              {"name", "Gerente Um"},
              {"owner", false},
              {"tenantId", tenantId},
              {"permissions", {"reports"}},
              {"storeIds", {one}}});
    manager = signIn("gerente@figuras.ao")["idToken"];
  }
  // Returns the new category's id, or an empty string if the answer has none; item() would then
  // create the product without a category.
  std::string category(const std::string& name) {
    Answer a = post("/api/categories", {{"name", name}, {"description", ""}}, auth());
    EXPECT_EQ(a.status, 201) << a.body.dump();
    return a.body["item"].value("id", "");
  }
  // Like product(), but at rate 14 and with an optional category. Both an unknown cost and an
  // empty category are left out of the body instead of being sent as empty values.
  std::string item(const std::string& name, double price, std::optional<double> cost, const std::string& categoryId) {
    json body{{"name", name}, {"type", "servico"}, {"price", price}, {"iva", 14}};
    if (cost) body["cost"] = *cost;
    if (!categoryId.empty()) body["categoryId"] = categoryId;
    Answer a = post("/api/products", body, auth());
    EXPECT_EQ(a.status, 201) << a.body.dump();
    return a.body["item"].value("id", "");
  }
  // A line tied to a product. The description and price are the caller's, so a line could differ
  // from the product it names.
  static json sold(const std::string& productId, const std::string& d, double q, double p, int iva) {
    json l = line(d, q, p, iva);
    l["productId"] = productId;
    return l;
  }
  // The answer with what moves from run to run named: dates, months, years, ids; the hours that
  // sold without their hour, and no issue times.
  json named(const json& v) {
    // Walks the answer from the top down and builds a copy. Only values are renamed, never the
    // names of members, so the shape of the answer is still compared as it is.
    if (v.is_object()) {
      json out = json::object();
      for (const auto& [k, x] : v.items())
        if (k == "byHour") {
          // The hour of a sale depends on when the test runs, so hours without sales are dropped
          // and the others keep their count and total only. The sums by hour stay checked, but not
          // which hour they fall in.
          out[k] = json::array();
          for (const auto& h : x)
            if (h["count"] != 0 || h["total"] != 0.0) out[k].push_back({{"count", h["count"]}, {"total", h["total"]}});
        } else if (k != "issuedAt") {
          out[k] = named(x);
        }
      return out;
    }
    if (v.is_array()) {
      json out = json::array();
      for (const auto& x : v) out.push_back(named(x));
      return out;
    }
    if (!v.is_string()) return v;
    std::string s = v;
    // The marks are tried from long to short: day, then month, then year. With the year first, a
    // full date would turn into "{Y}" and a rest that no later mark matches. An empty id is passed
    // over, because an empty text is found at every position and the loop would never end.
    const std::string day = today(), month = day.substr(0, 7);
    using Mark = std::pair<std::string, std::string>;
    // The ids first: a random one may hold the year's digits ("st_…2026…").
    for (const auto& [from, to] :
         {Mark{one, "{one}"}, Mark{two, "{two}"}, Mark{grocery, "{grocery}"}, Mark{drinks, "{drinks}"},
          Mark{rice, "{rice}"}, Mark{oil, "{oil}"}, Mark{juice, "{juice}"}, Mark{water, "{water}"},
          Mark{book, "{book}"}, Mark{addDays(day, -40), "{from}"}, Mark{day, "{today}"}, Mark{month, "{M}"},
          Mark{addMonths(month, -1), "{M-1}"}, Mark{addMonths(month, -2), "{M-2}"}, Mark{day.substr(0, 4), "{Y}"}})
      for (size_t at; !from.empty() && (at = s.find(from)) != std::string::npos;) s.replace(at, from.size(), to);
    return s;
  }
  // The way back from named(): fills the marks in the path, reads as the given user and returns
  // the answer with its ids and dates named again. It knows the marks listed here and no others,
  // so a path with "{oil}" or "{water}" would be sent unfilled.
  json read(const std::string& token, std::string path) {
    using Mark = std::pair<std::string, std::string>;
    for (const auto& [mark, value] :
         {Mark{"{from}", addDays(today(), -40)}, Mark{"{today}", today()}, Mark{"{one}", one}, Mark{"{two}", two},
          Mark{"{grocery}", grocery}, Mark{"{drinks}", drinks}, Mark{"{rice}", rice}, Mark{"{juice}", juice}})
      for (size_t at; (at = path.find(mark)) != std::string::npos;) path.replace(at, mark.size(), value);
    Answer a = get(path, bearer(token));
    EXPECT_EQ(a.status, 200) << path << "\n" << a.body.dump();
    return named(a.body);
  }
  // Ids of the two categories and the five products, and the manager's token.
  std::string grocery, drinks, rice, oil, juice, water, book, manager;
};

// One report to ask for and its whole answer. The members point to string literals, which live as
// long as the program, so nothing is copied or freed.
struct LineReportCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  bool member;  // the manager of the first store, else the owner
  const char* path;
  // JSON with marks in place of ids and dates. It is compared as parsed data, so the order of
  // members does not matter, but the order inside lists does.
  const char* answer;
};

class LineReportAnswers : public LineReports, public ::testing::WithParamInterface<LineReportCase> {};

// Asks the same report twice, before and after the moved sales are filed again, and wants the same
// answer both times. This covers both ways the service has of working out a category's report.
TEST_P(LineReportAnswers, AreThoseTheDocumentsGave) {
  const LineReportCase& c = GetParam();
  // An article's rows by store come in the order of the stores' ids, which change from run to run.
  auto byName = [](json answer) {
    // Only a product's report has the member "product". Its stores are sorted by key in the
    // expected and in the received answer alike; by then the keys are "{one}" and "{two}", so the
    // order is the same in each run.
    if (answer.contains("product"))
      std::sort(answer["byStore"].begin(), answer["byStore"].end(),
                [](const json& x, const json& y) { return x["key"] < y["key"]; });
    return answer;
  };
  const json want = byName(json::parse(c.answer));
  // While "Sumo" has sales filed under the category it left, a category's report reads the lines;
  // once they are filed again, its own figures give the same answer.
  for (const bool filed : {false, true}) {
    if (filed) {
      // Both sides of the move are out of date: grocery lacks the juice sales that drinks still
      // holds. These checks make sure that the first pass really went through the lines.
      EXPECT_FALSE(categoryFiguresCurrent(svc->db(), tenantId, grocery));
      EXPECT_FALSE(categoryFiguresCurrent(svc->db(), tenantId, drinks));
      // False means that nothing is left to file; the second argument limits the steps taken in
      // this call.
      EXPECT_FALSE(foldCategoryMoves(svc->db(), 100));
      EXPECT_TRUE(categoryFiguresCurrent(svc->db(), tenantId, grocery));
      EXPECT_TRUE(categoryFiguresCurrent(svc->db(), tenantId, drinks));
    }
    const json got = read(c.member ? manager : owner.idToken, c.path);
    EXPECT_EQ(byName(got), want) << (filed ? "filed: " : "lines: ") << got.dump();
    if (c.member) {
      // named() has already turned the second store's id into its mark, so a trace of that store
      // anywhere in a member's answer shows up as "{two}".
      EXPECT_EQ(got.dump().find("{two}"), std::string::npos) << got.dump();
    }
  }
}

// Sales after a product moved, a product removed, a receipt credited while its product's sales
// were still filed under the category it left, and a month later: once filed again, every
// category's report from its own figures is what the lines gave, over days and whole months, and
// the kept tables are what a rebuild makes.
TEST_F(LineReports, FiledAgainTheCategoriesAreTheLinesAndARebuild) {
  // Juice is already in grocery here, but its earlier sales are still filed under drinks, so old
  // and new sales of one product stand under different categories until the filing below.
  const json juiceSale = emit("FR", "Cliente Três", {sold(juice, "Sumo", 4, 350, 14), sold(water, "Água", 1, 150, 0)},
                              "Dinheiro", one);
  // The body has no categoryId, and water was in drinks until now. A second move is thus waiting
  // beside the one from SetUp.
  json noCategory{{"name", "Água"}, {"type", "servico"}, {"price", 150}, {"iva", 14}, {"cost", 90}};
  ASSERT_EQ(call("PUT", "/api/products/" + water, &noCategory, auth()).status, 200);
  // The credit note must be taken from the category where the sale is counted, although the moves
  // are not yet filed.
  ASSERT_EQ(credit(juiceSale, {{"mode", "full"}, {"reason", "troca"}, {"restock", false}}).status, 201);
  ASSERT_EQ(call("DELETE", "/api/products/" + oil, nullptr, auth()).status, 200);
  // Puts the sales so far into a past month, so the reports below join whole-month figures with
  // those of days.
  later(35);
  emit("FR", "Hotel Baía Azul", {sold(rice, "Arroz", 5, 1250, 14), sold(juice, "Sumo", 1, 350, 14)}, "TPA", two);
  json toDrinks{{"name", "Arroz"}, {"type", "servico"}, {"price", 1250},
                {"iva", 14},       {"cost", 900},       {"categoryId", drinks}};
  // Rice takes all its sales along, also those of the month before: a category's report goes by
  // the category a product has now.
  ASSERT_EQ(call("PUT", "/api/products/" + rice, &toDrinks, auth()).status, 200);
  // A day between the two last sales, so the report of today alone must hold the last one and not
  // the one before it.
  later(1);
  emit("FR", "Leitor", {sold(rice, "Arroz", 1, 1250, 14), sold(book, "Livro", 1, 3000, 14)}, "TPA", one);

  // The two categories over the whole time, then one of them for a single day, for one store, and
  // the other for sales at the counter. Each narrows the figures in a different way.
  const std::vector<std::string> paths{"/api/reports/sales?from={from}&to={today}&categoryId={grocery}",
                                       "/api/reports/sales?from={from}&to={today}&categoryId={drinks}",
                                       "/api/reports/sales?from={today}&to={today}&categoryId={drinks}",
                                       "/api/reports/sales?from={from}&to={today}&categoryId={drinks}&storeId={two}",
                                       "/api/reports/sales?from={from}&to={today}&categoryId={grocery}&origin=pos"};
  std::vector<json> lines;
  // Must be read before foldCategoryMoves() below; afterwards the reports would come from the
  // categories' own figures and be compared with themselves.
  for (const auto& p : paths) lines.push_back(read(owner.idToken, p));
  EXPECT_FALSE(categoryFiguresCurrent(svc->db(), tenantId, drinks));
  EXPECT_FALSE(foldCategoryMoves(svc->db(), 100));
  ASSERT_TRUE(categoryFiguresCurrent(svc->db(), tenantId, grocery));
  ASSERT_TRUE(categoryFiguresCurrent(svc->db(), tenantId, drinks));
  for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(read(owner.idToken, paths[i]), lines[i]) << paths[i];
  // The five sales with rice: the first receipt, the counter sale, the converted invoice and the
  // two of the following month. Water left drinks, otherwise the credited receipt with water in it
  // would make six.
  EXPECT_EQ(lines[1]["totals"]["sales"], 5) << lines[1].dump();  // the month after, whole
  EXPECT_NE(lines[0]["products"].dump().find("Sumo"), std::string::npos);

  const auto before = kept();
  // Rows must be there before the comparison with the rebuild means anything. Of the kept tables
  // only the two about categories are compared in this test.
  EXPECT_FALSE(before.at("sales_by_category").empty());
  {
    Transaction tx(svc->db());
    rebuildSaleFigures(svc->db());
    tx.commit();
  }
  const auto after = kept();
  for (const char* t : {"sales_by_category", "sale_categories"}) EXPECT_EQ(before.at(t), after.at(t)) << t;
}

// More documents than a step files again, and the product moves back between two steps: the steps
// after start again from its first document, so every one ends under its last category, as a
// rebuild files them, and the categories' reports are those of the lines.
TEST_F(LineReports, AProductMovedAgainWhileFiledAgainEndsUnderItsLastCategory) {
  // 150 receipts, 75 for each store, are more than one step can file. Only so can the product move
  // again in the middle of the work.
  for (int i = 0; i < 150; ++i) emit("FR", "Cliente", {sold(juice, "Sumo", 1, 350, 14)}, "Dinheiro", i % 2 ? one : two);
  // As the product's update does, without waking the service's own steps.
  auto move = [&](const std::string& from, const std::string& to) {
    // The product's new category and the note of the move are committed together. A change without
    // its note would leave sales filed under the old category with nothing to say so.
    Transaction tx(svc->db());
    Stmt up(svc->db(), "UPDATE products SET category_id = ? WHERE tenant_id = ? AND id = ?");
    up.bindAll(to, tenantId, juice).run();
    // Takes the category the product has left; the one it is in now stands in the products table
    // since the update above.
    noteCategoryMove(svc->db(), tenantId, juice, from);
    tx.commit();
  };
  // Sumo is in grocery since the fixture: its sales are filed there.
  move(grocery, drinks);
  EXPECT_TRUE(foldCategoryMoves(svc->db(), 1));  // one step: some of them under drinks, not all
  // Now some sales are filed under drinks and the rest are not, while the product is back in
  // grocery. Filing only what was left would keep the first ones under drinks.
  move(drinks, grocery);
  const std::vector<std::string> paths{"/api/reports/sales?from={today}&to={today}&categoryId={grocery}",
                                       "/api/reports/sales?from={today}&to={today}&categoryId={drinks}"};
  std::vector<json> lines;
  for (const auto& p : paths) lines.push_back(read(owner.idToken, p));
  // Up to 100 steps, enough to finish, so the answer is false and both categories must then be
  // current.
  EXPECT_FALSE(foldCategoryMoves(svc->db(), 100));
  ASSERT_TRUE(categoryFiguresCurrent(svc->db(), tenantId, grocery));
  ASSERT_TRUE(categoryFiguresCurrent(svc->db(), tenantId, drinks));
  for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(read(owner.idToken, paths[i]), lines[i]) << paths[i];

  const auto before = kept();
  {
    Transaction tx(svc->db());
    rebuildSaleFigures(svc->db());
    tx.commit();
  }
  const auto after = kept();
  // Equal totals could hide a document filed under the wrong category; the rows of
  // sale_categories, compared one by one with a rebuild, would not.
  for (const char* t : {"sales_by_category", "sale_categories"}) EXPECT_EQ(before.at(t), after.at(t)) << t;
}

// Shared by the owner's and the manager's case, so that the two answers differ by the reader
// alone.
const char* const kGrocery = "/api/reports/sales?from={today}&to={today}&categoryId={grocery}";

// The grocery answer adds up by hand: rice 8023.36 and juice 1994.31 make 10 017.67, over 5 sales
// 2003.53 each. The fully credited invoice is among the 5, and the credit notes count 0 sales. The
// first store's 5469.67 in that answer is the whole total in the manager's.
INSTANTIATE_TEST_SUITE_P(Cases, LineReportAnswers,
                         ::testing::Values(LineReportCase{"grocery", false, kGrocery,
                                                          R"({"byCategory":[{"base":9247.96,"key":"{grocery}","label":"Mercearia","margin":null,"qty":11.0,"total":10017.67}],"byDay":[{"key":"{today}","total":10017.67}],"byHour":[{"count":5,"total":10017.67}],"byMonth":[{"base":9247.96,"count":5,"key":"{M}","total":10017.67}],"byPayment":[{"base":4570.69,"count":2,"key":"TPA","label":"TPA","total":5067.4},{"base":2727.27,"count":1,"key":"Dinheiro","label":"Dinheiro","total":2727.27},{"base":700.0,"count":1,"key":"Multicaixa Express","label":"Multicaixa Express","total":798.0}],"byPerson":[{"base":9247.96,"count":5,"key":"","label":"","total":10017.67}],"byStore":[{"base":4797.96,"count":2,"key":"{one}","label":"Loja principal","total":5469.67},{"base":4450.0,"count":3,"key":"{two}","label":"Loja Dois","total":4548.0}],"byType":[{"base":9650.0,"count":2,"key":"FT","label":"Factura","total":11001.0},{"base":9247.24,"count":3,"key":"FR","label":"Factura-Recibo","total":10016.85},{"base":-9649.28,"count":0,"key":"NC","label":"Nota de Crédito","total":-11000.18}],"period":{"from":"{today}","to":"{today}"},"products":[{"base":7498.56,"categoryId":"{grocery}","cost":5400.0,"description":"Arroz","key":"{rice}","margin":2098.56,"marginPct":28.0,"productId":"{rice}","qty":6.0,"total":8023.36},{"base":1749.4,"categoryId":"{grocery}","cost":1000.0,"description":"Sumo","key":"{juice}","margin":749.4,"marginPct":42.8,"productId":"{juice}","qty":5.0,"total":1994.31},{"base":0.0,"categoryId":"{grocery}","cost":null,"description":"Óleo","key":"{oil}","margin":null,"marginPct":null,"productId":"{oil}","qty":0.0,"total":0.0}],"totals":{"average":2003.53,"base":9247.96,"cost":6400.0,"costCoverage":66.7,"margin":2847.96,"profit":2847.96,"profitPct":30.8,"sales":5,"taxes":769.71,"total":10017.67}})"},
                                           LineReportCase{
                                               "groceryUnsold", false,
                                               "/api/reports/"
                                               "sales?from={today}&to={today}&categoryId={grocery}&unsold=1",

                                               R"({"byCategory":[{"base":9247.96,"key":"{grocery}","label":"Mercearia","margin":null,"qty":11.0,"total":10017.67}],"byDay":[{"key":"{today}","total":10017.67}],"byHour":[{"count":5,"total":10017.67}],"byMonth":[{"base":9247.96,"count":5,"key":"{M}","total":10017.67}],"byPayment":[{"base":4570.69,"count":2,"key":"TPA","label":"TPA","total":5067.4},{"base":2727.27,"count":1,"key":"Dinheiro","label":"Dinheiro","total":2727.27},{"base":700.0,"count":1,"key":"Multicaixa Express","label":"Multicaixa Express","total":798.0}],"byPerson":[{"base":9247.96,"count":5,"key":"","label":"","total":10017.67}],"byStore":[{"base":4797.96,"count":2,"key":"{one}","label":"Loja principal","total":5469.67},{"base":4450.0,"count":3,"key":"{two}","label":"Loja Dois","total":4548.0}],"byType":[{"base":9650.0,"count":2,"key":"FT","label":"Factura","total":11001.0},{"base":9247.24,"count":3,"key":"FR","label":"Factura-Recibo","total":10016.85},{"base":-9649.28,"count":0,"key":"NC","label":"Nota de Crédito","total":-11000.18}],"period":{"from":"{today}","to":"{today}"},"products":[{"base":7498.56,"categoryId":"{grocery}","cost":5400.0,"description":"Arroz","key":"{rice}","margin":2098.56,"marginPct":28.0,"productId":"{rice}","qty":6.0,"total":8023.36},{"base":1749.4,"categoryId":"{grocery}","cost":1000.0,"description":"Sumo","key":"{juice}","margin":749.4,"marginPct":42.8,"productId":"{juice}","qty":5.0,"total":1994.31},{"base":0.0,"categoryId":"{grocery}","cost":null,"description":"Óleo","key":"{oil}","margin":null,"marginPct":null,"productId":"{oil}","qty":0.0,"total":0.0}],"totals":{"average":2003.53,"base":9247.96,"cost":6400.0,"costCoverage":66.7,"margin":2847.96,"profit":2847.96,"profitPct":30.8,"sales":5,"taxes":769.71,"total":10017.67},"unsold":[{"categoryId":"{grocery}","code":"","name":"Óleo","productId":"{oil}","stock":null,"type":"servico"}]})"},
                                           LineReportCase{
                                               "drinks", false,
                                               "/api/reports/sales?from={today}&to={today}&categoryId={drinks}",
                                               R"({"byCategory":[{"base":375.0,"key":"{drinks}","label":"Bebidas","margin":150.0,"qty":2.5,"total":375.0}],"byDay":[{"key":"{today}","total":375.0}],"byHour":[{"count":1,"total":375.0}],"byMonth":[{"base":375.0,"count":1,"key":"{M}","total":375.0}],"byPayment":[{"base":272.73,"count":1,"key":"Dinheiro","label":"Dinheiro","total":272.73},{"base":102.27,"count":1,"key":"TPA","label":"TPA","total":102.27}],"byPerson":[{"base":375.0,"count":1,"key":"","label":"","total":375.0}],"byStore":[{"base":375.0,"count":1,"key":"{two}","label":"Loja Dois","total":375.0}],"byType":[{"base":375.0,"count":1,"key":"FR","label":"Factura-Recibo","total":375.0}],"period":{"from":"{today}","to":"{today}"},"products":[{"base":375.0,"categoryId":"{drinks}","cost":225.0,"description":"Água","key":"{water}","margin":150.0,"marginPct":40.0,"productId":"{water}","qty":2.5,"total":375.0}],"totals":{"average":375.0,"base":375.0,"cost":225.0,"costCoverage":100.0,"margin":150.0,"profit":150.0,"profitPct":40.0,"sales":1,"taxes":0.0,"total":375.0}})"},
                                           LineReportCase{
                                               "groceryStoreTwo", false,
                                               "/api/reports/"
                                               "sales?from={today}&to={today}&categoryId={grocery}&storeId={two}",
                                               R"({"byCategory":[{"base":4450.0,"key":"{grocery}","label":"Mercearia","margin":null,"qty":5.0,"total":4548.0}],"byDay":[{"key":"{today}","total":4548.0}],"byHour":[{"count":3,"total":4548.0}],"byMonth":[{"base":4450.0,"count":3,"key":"{M}","total":4548.0}],"byPayment":[{"base":2727.27,"count":1,"key":"Dinheiro","label":"Dinheiro","total":2727.27},{"base":1022.73,"count":1,"key":"TPA","label":"TPA","total":1022.73},{"base":700.0,"count":1,"key":"Multicaixa Express","label":"Multicaixa Express","total":798.0}],"byPerson":[{"base":4450.0,"count":3,"key":"","label":"","total":4548.0}],"byStore":[{"base":4450.0,"count":3,"key":"{two}","label":"Loja Dois","total":4548.0}],"byType":[{"base":8400.0,"count":1,"key":"FT","label":"Factura","total":9576.0},{"base":4450.0,"count":2,"key":"FR","label":"Factura-Recibo","total":4548.0},{"base":-8400.0,"count":0,"key":"NC","label":"Nota de Crédito","total":-9576.0}],"period":{"from":"{today}","to":"{today}"},"products":[{"base":3750.0,"categoryId":"{grocery}","cost":2700.0,"description":"Arroz","key":"{rice}","margin":1050.0,"marginPct":28.0,"productId":"{rice}","qty":3.0,"total":3750.0},{"base":0.0,"categoryId":"{grocery}","cost":null,"description":"Óleo","key":"{oil}","margin":null,"marginPct":null,"productId":"{oil}","qty":0.0,"total":0.0},{"base":700.0,"categoryId":"{grocery}","cost":400.0,"description":"Sumo","key":"{juice}","margin":300.0,"marginPct":42.9,"productId":"{juice}","qty":2.0,"total":798.0}],"totals":{"average":1516.0,"base":4450.0,"cost":3100.0,"costCoverage":66.7,"margin":1350.0,"profit":1350.0,"profitPct":30.3,"sales":3,"taxes":98.0,"total":4548.0}})"},
                                           LineReportCase{
                                               "groceryCounter", false,
                                               "/api/reports/"
                                               "sales?from={today}&to={today}&categoryId={grocery}&origin=pos",
                                               R"({"byCategory":[{"base":3750.0,"key":"{grocery}","label":"Mercearia","margin":1050.0,"qty":3.0,"total":3750.0}],"byDay":[{"key":"{today}","total":3750.0}],"byHour":[{"count":1,"total":3750.0}],"byMonth":[{"base":3750.0,"count":1,"key":"{M}","total":3750.0}],"byPayment":[{"base":2727.27,"count":1,"key":"Dinheiro","label":"Dinheiro","total":2727.27},{"base":1022.73,"count":1,"key":"TPA","label":"TPA","total":1022.73}],"byPerson":[{"base":3750.0,"count":1,"key":"","label":"","total":3750.0}],"byStore":[{"base":3750.0,"count":1,"key":"{two}","label":"Loja Dois","total":3750.0}],"byType":[{"base":3750.0,"count":1,"key":"FR","label":"Factura-Recibo","total":3750.0}],"period":{"from":"{today}","to":"{today}"},"products":[{"base":3750.0,"categoryId":"{grocery}","cost":2700.0,"description":"Arroz","key":"{rice}","margin":1050.0,"marginPct":28.0,"productId":"{rice}","qty":3.0,"total":3750.0}],"totals":{"average":3750.0,"base":3750.0,"cost":2700.0,"costCoverage":100.0,"margin":1050.0,"profit":1050.0,"profitPct":28.0,"sales":1,"taxes":0.0,"total":3750.0}})"},
                                           LineReportCase{"groceryMember", true, kGrocery,
                                                          R"({"byCategory":[{"base":4797.96,"key":"{grocery}","label":"Mercearia","qty":6.0,"total":5469.67}],"byDay":[{"key":"{today}","total":5469.67}],"byHour":[{"count":2,"total":5469.67}],"byMonth":[{"base":4797.96,"count":2,"key":"{M}","total":5469.67}],"byPayment":[{"base":3547.96,"count":1,"key":"TPA","label":"TPA","total":4044.67}],"byPerson":[{"base":4797.96,"count":2,"key":"","label":"","total":5469.67}],"byStore":[{"base":4797.96,"count":2,"key":"{one}","label":"Loja principal","total":5469.67}],"byType":[{"base":4797.24,"count":1,"key":"FR","label":"Factura-Recibo","total":5468.85},{"base":1250.0,"count":1,"key":"FT","label":"Factura","total":1425.0},{"base":-1249.28,"count":0,"key":"NC","label":"Nota de Crédito","total":-1424.18}],"period":{"from":"{today}","to":"{today}"},"products":[{"base":3748.56,"categoryId":"{grocery}","description":"Arroz","key":"{rice}","productId":"{rice}","qty":3.0,"total":4273.36},{"base":1049.4,"categoryId":"{grocery}","description":"Sumo","key":"{juice}","productId":"{juice}","qty":3.0,"total":1196.31}],"totals":{"average":2734.84,"base":4797.96,"sales":2,"taxes":671.71,"total":5469.67}})"},
                                           LineReportCase{
                                               "riceByDay", false,
                                               "/api/reports/product/{rice}?from={today}&to={today}",
                                               R"({"byPerson":[{"base":7498.56,"key":"","label":"","qty":6.0,"total":8023.36}],"byStore":[{"base":3750.0,"key":"{two}","label":"Loja Dois","qty":3.0,"total":3750.0},{"base":3748.56,"key":"{one}","label":"Loja principal","qty":3.0,"total":4273.36}],"period":{"by":"day","from":"{today}","to":"{today}"},"product":{"categoryId":"{grocery}","code":"","cost":900.0,"name":"Arroz","price":1250.0,"stock":null,"type":"servico","unit":""},"recent":[{"invoiceNumber":"NC {Y}/1","invoiceType":"NC","person":"","qty":-1.0,"store":"Loja principal","total":-1424.18},{"invoiceNumber":"FT {Y}/1","invoiceType":"FT","person":"","qty":1.0,"store":"Loja principal","total":1425.0},{"invoiceNumber":"FR {Y}/2","invoiceType":"FR","person":"","qty":3.0,"store":"Loja Dois","total":3750.0},{"invoiceNumber":"FR {Y}/1","invoiceType":"FR","person":"","qty":3.0,"store":"Loja principal","total":4272.54}],"series":[{"key":"{today}","qty":6.0,"total":8023.36}],"stock":[],"totals":{"base":7498.56,"cost":5400.0,"documents":3,"profit":2098.56,"profitPct":28.0,"qty":6.0,"total":8023.36}})"},
                                           LineReportCase{
                                               "riceByMonth", false,
                                               "/api/reports/product/{rice}?from={from}&to={today}",
                                               R"({"byPerson":[{"base":7498.56,"key":"","label":"","qty":6.0,"total":8023.36}],"byStore":[{"base":3750.0,"key":"{two}","label":"Loja Dois","qty":3.0,"total":3750.0},{"base":3748.56,"key":"{one}","label":"Loja principal","qty":3.0,"total":4273.36}],"period":{"by":"month","from":"{from}","to":"{today}"},"product":{"categoryId":"{grocery}","code":"","cost":900.0,"name":"Arroz","price":1250.0,"stock":null,"type":"servico","unit":""},"recent":[{"invoiceNumber":"NC {Y}/1","invoiceType":"NC","person":"","qty":-1.0,"store":"Loja principal","total":-1424.18},{"invoiceNumber":"FT {Y}/1","invoiceType":"FT","person":"","qty":1.0,"store":"Loja principal","total":1425.0},{"invoiceNumber":"FR {Y}/2","invoiceType":"FR","person":"","qty":3.0,"store":"Loja Dois","total":3750.0},{"invoiceNumber":"FR {Y}/1","invoiceType":"FR","person":"","qty":3.0,"store":"Loja principal","total":4272.54}],"series":[{"key":"{M-1}","qty":0.0,"total":0.0},{"key":"{M}","qty":6.0,"total":8023.36}],"stock":[],"totals":{"base":7498.56,"cost":5400.0,"documents":3,"profit":2098.56,"profitPct":28.0,"qty":6.0,"total":8023.36}})"},
                                           LineReportCase{
                                               "riceStoreOne", false,
                                               "/api/reports/product/{rice}?from={today}&to={today}&storeId={one}",

                                               R"({"byPerson":[{"base":3748.56,"key":"","label":"","qty":3.0,"total":4273.36}],"byStore":[{"base":3748.56,"key":"{one}","label":"Loja principal","qty":3.0,"total":4273.36}],"period":{"by":"day","from":"{today}","to":"{today}"},"product":{"categoryId":"{grocery}","code":"","cost":900.0,"name":"Arroz","price":1250.0,"stock":null,"type":"servico","unit":""},"recent":[{"invoiceNumber":"NC {Y}/1","invoiceType":"NC","person":"","qty":-1.0,"store":"Loja principal","total":-1424.18},{"invoiceNumber":"FT {Y}/1","invoiceType":"FT","person":"","qty":1.0,"store":"Loja principal","total":1425.0},{"invoiceNumber":"FR {Y}/1","invoiceType":"FR","person":"","qty":3.0,"store":"Loja principal","total":4272.54}],"series":[{"key":"{today}","qty":3.0,"total":4273.36}],"stock":[],"totals":{"base":3748.56,"cost":2700.0,"documents":2,"profit":1048.56,"profitPct":28.0,"qty":3.0,"total":4273.36}})"},
                                           LineReportCase{
                                               "juice", false, "/api/reports/product/{juice}?from={today}&to={today}", R"({"byPerson":[{"base":1749.4,"key":"","label":"","qty":5.0,"total":1994.31}],"byStore":[{"base":1049.4,"key":"{one}","label":"Loja principal","qty":3.0,"total":1196.31},{"base":700.0,"key":"{two}","label":"Loja Dois","qty":2.0,"total":798.0}],"period":{"by":"day","from":"{today}","to":"{today}"},"product":{"categoryId":"{grocery}","code":"","cost":200.0,"name":"Sumo","price":350.0,"stock":null,"type":"servico","unit":""},"recent":[{"invoiceNumber":"FR {Y}/3","invoiceType":"FR","person":"","qty":2.0,"store":"Loja Dois","total":798.0},{"invoiceNumber":"FR {Y}/1","invoiceType":"FR","person":"","qty":3.0,"store":"Loja principal","total":1196.31}],"series":[{"key":"{today}","qty":5.0,"total":1994.31}],"stock":[],"totals":{"base":1749.4,"cost":1000.0,"documents":2,"profit":749.4,"profitPct":42.8,"qty":5.0,"total":1994.31}})"},
                                           LineReportCase{
                                               "riceMember", true,
                                               "/api/reports/product/{rice}?from={today}&to={today}",
                                               R"({"byPerson":[{"base":3748.56,"key":"","label":"","qty":3.0,"total":4273.36}],"byStore":[{"base":3748.56,"key":"{one}","label":"Loja principal","qty":3.0,"total":4273.36}],"period":{"by":"day","from":"{today}","to":"{today}"},"product":{"categoryId":"{grocery}","code":"","name":"Arroz","price":1250.0,"stock":null,"type":"servico","unit":""},"recent":[{"invoiceNumber":"NC {Y}/1","invoiceType":"NC","person":"","qty":-1.0,"store":"Loja principal","total":-1424.18},{"invoiceNumber":"FT {Y}/1","invoiceType":"FT","person":"","qty":1.0,"store":"Loja principal","total":1425.0},{"invoiceNumber":"FR {Y}/1","invoiceType":"FR","person":"","qty":3.0,"store":"Loja principal","total":4272.54}],"series":[{"key":"{today}","qty":3.0,"total":4273.36}],"stock":[],"totals":{"base":3748.56,"documents":2,"qty":3.0,"total":4273.36}})"}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace zcloud::testing
