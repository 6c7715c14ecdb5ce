// The accounts and reports read from the documents: the summary, the sales report, the dashboard
// and the export agree with each other and with the documents to the cent, credit notes counting
// against sales; a report of any size; the activity log's cursor; the notices and what was seen.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "domain/expenses.h"
#include "domain/period.h"
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

// Drives a running service over HTTP and holds its accounting, report, dashboard, export, activity
// and notice answers against figures worked out from what the same test recorded. Tests issue
// documents through emit(), with lines built by line(), and read them back mostly with the owner's
// token. Time is the service's own clock: a test moves it forward and then asks today() again.
// Money is compared as whole cents through cents(), so sums of many rows stay exact.
json line(const std::string& d, double q, double p, int iva) {
  return {{"description", d}, {"quantity", q}, {"unitPrice", p}, {"iva", iva}};
}
// JSON amounts are doubles, so the product is rounded and not cut: 19.99 * 100 is
// 1998.9999999999998, which llround makes 1999 and a plain cast would make 1998. Negative amounts,
// as a credited month has, round the same way.
int64_t cents(const json& v) { return std::llround(v.get<double>() * 100); }

class ReportsTest : public ServiceTest {
 protected:
  // The service has to be started before the owner is made in it. The owner's token is taken once
  // here and used for the whole test while the clock moves by up to 80 days (twice 40), inside the
  // 365 days it is given. The key set last keeps this company free of the `fe_missing` notice that
  // a company without one gets.
  void SetUp() override {
    Settings s = testSettings();
    s.agtDelaySeconds = 3600;
    s.agtStepMs = 0;
    s.idTokenTtlSeconds = 365 * 24 * 3600;  // the clock moves by months
    start(s);
    owner = makeOwner("dona@relatorios.ao");
    tenantId = owner.user["tenantId"].get<std::string>();
    (void)svc->tenants().setFeKey(Reach::wholeCompany(tenantId), std::string("selada"));
  }
  httplib::Headers auth(const std::string& key = "") {
    httplib::Headers h;
    if (!key.empty()) h.emplace("Idempotency-Key", key);
    return bearer(owner.idToken, h);
  }
  // Issues as the owner and returns the invoice as answered, so tests can compare with its own
  // total and taxes. Each call takes the next key (k1, k2, ...): a test that sends the same body
  // twice wants two documents, not one sent again.
  json emit(const std::string& type, json items, double discount = 0) {
    json body{{"invoiceType", type},  {"customer", {{"name", "Hotel Baía Azul"}, {"nif", "5000123987"}}},
              {"items", items},       {"paymentMethod", "TPA"},
              {"discount", discount}, {"format", "A4"}};
    if (type == "PROFORMA") body["validityDays"] = 15;
    // One line at 0 % is enough to put the scheme on the whole document; the 99.99 line of the
    // first sale goes this way.
    for (const auto& l : items)
      if (l["iva"] == 0) body["scheme"] = "M02";
    Answer a = post("/api/invoices", body, auth("k" + std::to_string(++keys)));
    EXPECT_EQ(a.status, 201) << a.body.dump();
    return a.body["invoice"];
  }
  // Follows the service's clock, not the machine's, so the date changes with advanceSeconds(). Ask
  // again after moving the clock; a date kept from before is the old day.
  std::string today() { return luandaDate(svc->clock().nowMs()); }
  Owner owner;
  std::string tenantId;
  int keys = 0;
};

TEST_F(ReportsTest, SummaryReportDashboardAndExportsAgreeToTheCent) {
  emit("FR", {line("Cadeira", 3, 33.33, 14), line("Arroz", 7, 12.45, 5), line("Consulta", 1, 99.99, 0)}, 3.17);
  json ft = emit("FT", {line("Mesa", 2, 250.5, 14), line("Óleo", 1, 19.9, 7)});
  emit("PROFORMA", {line("Nada", 1, 1000, 14)});
  json credited = emit("FR", {line("Cerveja", 24, 0.95, 14)});
  const std::string number = credited["invoiceNumber"];
  Answer nc = post("/api/invoices/FR%20" + number.substr(3, 4) + "%2F" + number.substr(8) + "/credit-note",
                   {{"mode", "lines"}, {"lines", {{{"index", 0}, {"quantity", 6}}}}, {"reason", "partidas"}},
                   auth("nc"));
  ASSERT_EQ(nc.status, 201) << nc.body.dump();
  // Sent without `iva`, 1140 is expected to split into 1000 and 140. The 99.99 below is sent with
  // `iva` 0 and counts whole as base, hence 100000 + 9999 cents of purchases and 14000 cents of
  // VAT further down.
  post("/api/expenses", {{"date", today()}, {"supplierName", "ENDE"}, {"category", "agua_luz"}, {"total", 1140}},
       auth());
  post("/api/expenses",
       {{"date", today()}, {"supplierName", "Unitel"}, {"category", "comunicacoes"}, {"total", 99.99}, {"iva", 0}},
       auth());

  // What the documents say: FR and FT count, the credit note takes off, the pro-forma does not.
  Answer docs = get("/api/documents/export?month=" + today().substr(0, 7), auth());
  ASSERT_EQ(docs.status, 200) << docs.body.dump();
  int64_t total = 0, taxes = 0;
  for (const auto& d : docs.body["documents"]) {
    const std::string type = d["invoiceType"];
    const int sign = type == "NC" ? -1 : type == "PROFORMA" ? 0 : 1;
    total += sign * cents(d["total"]);
    taxes += sign * cents(d["taxes"]);
  }
  // With no taxes in the export, many comparisons below could agree on zero and prove nothing.
  ASSERT_GT(taxes, 0);
  // The VAT charged is after the document discount: the first sale's 18,35 Kz of VAT (14,01 at 14 %,
  // 4,34 at 5 %) is 18,16 Kz once its 3,17 Kz discount is spread (13,87 on 98,95; 4,29 on 86,25).
  taxes += 1816 - 1835;

  Answer s = get("/api/accounting/summary?period=month&ref=" + today().substr(0, 7), auth());
  ASSERT_EQ(s.status, 200) << s.body.dump();
  // A reference into s.body: it must not be read after `s` is assigned the quarter's answer
  // further down.
  const json& sales = s.body["sales"];
  EXPECT_EQ(cents(sales["base"]), total - taxes);
  EXPECT_EQ(cents(sales["iva"]), taxes);
  // The two FR and the FT. The credit note lowers the amounts but is not counted as a sale, and
  // the pro-forma counts in neither.
  EXPECT_EQ(sales["documents"], 3);
  int64_t rateBase = 0, rateIva = 0;
  for (const auto& r : sales["byRate"]) {
    rateBase += cents(r["base"]);
    rateIva += cents(r["iva"]);
  }
  // The rows spread the discount over the rates and add up to the totals.
  EXPECT_EQ(rateIva, taxes);
  EXPECT_EQ(rateBase + rateIva, total);
  EXPECT_EQ(cents(s.body["purchases"]["base"]), 100000 + 9999);
  EXPECT_EQ(cents(s.body["purchases"]["iva"]), 14000);
  EXPECT_EQ(cents(s.body["result"]), total - taxes - 109999);
  // No VAT due is stated until the company has a regime. Once it is set to `geral` below, the
  // figure is the VAT charged less the 14000 cents paid on purchases.
  EXPECT_TRUE(s.body["vatDue"].is_null());
  EXPECT_EQ(s.body["period"]["to"], addMonths(today().substr(0, 7), 1) + "-01");
  // Twelve months, the last of them (index 11) being the month asked for.
  EXPECT_EQ(s.body["series"].size(), 12u);
  EXPECT_EQ(cents(s.body["series"][11]["sales"]), total - taxes);
  EXPECT_EQ(s.body["receivables"]["count"], 1);
  EXPECT_EQ(cents(s.body["receivables"]["total"]), cents(ft["total"]));

  json geral{{"ivaRegime", "geral"}};
  ASSERT_EQ(call("PATCH", "/api/accounting/settings", &geral, auth()).status, 200);
  s = get("/api/accounting/summary?period=quarter&ref=" + today().substr(0, 7), auth());
  EXPECT_EQ(cents(s.body["vatDue"]), taxes - 14000);
  json bad{{"ivaRegime", "outro"}};
  EXPECT_EQ(call("PATCH", "/api/accounting/settings", &bad, auth()).status, 400);

  const std::string range = "from=" + today() + "&to=" + today();
  Answer rep = get("/api/reports/sales?" + range, auth());
  ASSERT_EQ(rep.status, 200) << rep.body.dump();
  EXPECT_EQ(cents(rep.body["totals"]["total"]), total);
  EXPECT_EQ(cents(rep.body["totals"]["taxes"]), taxes);
  EXPECT_EQ(rep.body["totals"]["sales"], 3);
  for (const char* rows : {"byStore", "byPerson", "byPayment", "byType"}) {
    int64_t sum = 0;
    for (const auto& r : rep.body[rows]) sum += cents(r["total"]);
    // The invoice is not paid yet: it is under no payment method.
    EXPECT_EQ(sum, rows == std::string("byPayment") ? total - cents(ft["total"]) : total) << rows;
  }
  int64_t hours = 0, lineSum = 0;
  for (const auto& h : rep.body["byHour"]) hours += cents(h["total"]);
  EXPECT_EQ(hours, total);
  // The product rows are compared within 6 cents, not exactly like the sums above. Six different
  // products were sold, so that allows one cent for each row.
  for (const auto& p : rep.body["products"]) lineSum += cents(p["total"]);
  EXPECT_NEAR(lineSum, total, 6);
  // Six beers came back: the product's quantity is what stayed sold.
  bool beer = false;
  for (const auto& p : rep.body["products"])
    if (p["description"] == "Cerveja") {
      beer = true;
      EXPECT_DOUBLE_EQ(p["qty"].get<double>(), 18);
    }
  EXPECT_TRUE(beer);

  Answer dash = get("/api/documents/summary", auth());
  ASSERT_EQ(dash.status, 200) << dash.body.dump();
  EXPECT_EQ(cents(dash.body["revenue"]), total);
  EXPECT_EQ(cents(dash.body["vat"]), taxes);
  // Counts every document issued, unlike the three sales above: two FR, one FT, the pro-forma and
  // the credit note.
  EXPECT_EQ(dash.body["issued"], 5);
  EXPECT_EQ(dash.body["openFt"]["count"], 1);
  EXPECT_EQ(dash.body["series"].size(), 6u);
  EXPECT_EQ(dash.body["latest"].size(), 5u);

  // `s` holds the quarter's answer by now, so the export covers that quarter and must add up to
  // the quarter's purchases.
  Answer ex = get("/api/expenses/export?from=" + s.body["period"]["from"].get<std::string>() +
                      "&to=" + s.body["period"]["to"].get<std::string>(),
                  auth());
  int64_t exBase = 0;
  for (const auto& e : ex.body["items"]) exBase += cents(e["base"]);
  EXPECT_EQ(exBase, cents(s.body["purchases"]["base"]));
}

TEST_F(ReportsTest, CostIsOnlyForThoseWhoSeeIt) {
  emit("FR", {line("Cadeira", 1, 100, 14)});
  // This member has `reports` alone: enough to open the sales report, not enough for `cost` and
  // `margin` to be in it. The fields must be absent, not null or zero, and the owner's own answer
  // shows that `cost` is there for others.
  makeUser(
      {{"email", "gerente@relatorios.ao"}, {"owner", false}, {"tenantId", tenantId}, {"permissions", {"reports"}}});
  const std::string token = signIn("gerente@relatorios.ao")["idToken"];
  Answer a = get("/api/reports/sales?from=" + today() + "&to=" + today(), bearer(token));
  ASSERT_EQ(a.status, 200) << a.body.dump();
  EXPECT_FALSE(a.body["totals"].contains("cost"));
  EXPECT_FALSE(a.body["products"][0].contains("margin"));
  EXPECT_TRUE(get("/api/reports/sales?from=" + today() + "&to=" + today(), auth()).body["totals"].contains("cost"));
  // Three ranges that must be refused: a day that does not exist, an end before its start, and a
  // missing start.
  for (const char* q : {"from=2026-02-30&to=2026-03-01", "from=2026-03-02&to=2026-03-01", "to=2026-03-01"})
    EXPECT_EQ(get(std::string("/api/reports/sales?") + q, auth()).status, 400) << q;
}

TEST_F(ReportsTest, APeriodOfMoreThanTwentyThousandDocumentsCountsThemAll) {
  const std::string store = owner.user["stores"][0]["id"];
  {
    // The records are inserted directly and committed before the HTTP reads. They lie one second
    // apart from 08:00 UTC, so the last falls at 13:33:21 on the same day and all are in March. At
    // 1.00 each they make 2000100 cents.
    Transaction tx(svc->db());
    for (int64_t i = 1; i <= 20001; ++i) {
      const std::string number = "FR 2025/" + std::to_string(i);
      json r{{"invoiceId", "dc" + std::to_string(i)},
             {"invoiceNumber", number},
             {"invoiceType", "FR"},
             {"issuedAt", isoFromMs(*msFromIso("2025-03-01T08:00:00.000Z") + i * 1000)},
             {"customerName", "C"},
             {"customerNif", "999999999"},
             {"items", {line("x", 1, 1, 0)}},
             {"total", 1},
             {"taxes", 0},
             {"storeId", store}};
      svc->documents().insert(tenantId, store, 2025, i, r, 1, std::nullopt);
    }
    tx.commit();
  }
  Answer a = get("/api/reports/sales?from=2025-03-01&to=2025-03-31", auth());
  ASSERT_EQ(a.status, 200);
  EXPECT_FALSE(a.body.contains("truncated"));
  EXPECT_EQ(a.body["totals"]["sales"], 20001);
  EXPECT_EQ(cents(a.body["totals"]["total"]), 2000100);
  Answer s = get("/api/accounting/summary?period=month&ref=2025-03", auth());
  EXPECT_EQ(s.body["sales"]["documents"], 20001);
}

TEST_F(ReportsTest, TheActivityCursorWalksEveryEntryOnce) {
  for (int i = 0; i < 230; ++i)
    post("/api/expenses",
         {{"date", today()}, {"supplierName", "F" + std::to_string(i)}, {"category", "outras"}, {"total", 10}}, auth());
  std::set<std::string> seen;
  std::string after;
  int pages = 0;
  // With 230 entries and pages of 200, the walk takes two requests, 200 and then 30, and ends when
  // `next` is null. insert().second is false for an id met before, which catches an entry given
  // twice. The bound of 5 pages ends the loop if the cursor never does.
  do {
    Answer a = get("/api/activity?kind=expense&limit=200&from=" + today() + "&to=" + today() +
                       (after.empty() ? "" : "&after=" + httplib::detail::encode_query_param(after)),
                   auth());
    ASSERT_EQ(a.status, 200) << a.body.dump();
    for (const auto& e : a.body["items"]) EXPECT_TRUE(seen.insert(e["id"].get<std::string>()).second);
    after = a.body["next"].is_null() ? "" : a.body["next"].get<std::string>();
    ++pages;
  } while (!after.empty() && pages < 5);
  EXPECT_EQ(seen.size(), 230u);
  EXPECT_EQ(pages, 2);
  Answer meta = get("/api/activity/meta", auth());
  EXPECT_EQ(meta.body["people"][0]["name"].is_string(), true);
  EXPECT_EQ(meta.body["stores"].size(), 1u);
  EXPECT_EQ(get("/api/activity?kind=cash&from=" + today(), auth()).body["items"].size(), 0u);
}

TEST_F(ReportsTest, NoticesAreSeenPerPersonAndComeBackWhenTheyChange) {
  emit("FT", {line("Mesa", 1, 100, 14)});
  // The notice speaks of invoices open for more than 30 days, so 40 days bring this one over the
  // limit.
  svc->clock().advanceSeconds(40 * 86400);
  Answer a = get("/api/notifications", auth());
  ASSERT_EQ(a.status, 200);
  json overdue;
  for (const auto& n : a.body["items"])
    if (n["kind"] == "overdue") overdue = n;
  ASSERT_FALSE(overdue.is_null()) << a.body.dump();
  EXPECT_FALSE(overdue["seen"].get<bool>());
  // An unknown id among the ids is accepted with the known one, while the list of 101 ids further
  // down is refused as a whole.
  json ids{{"ids", {overdue["id"], "desconhecido"}}};
  ASSERT_EQ(post("/api/notifications/seen", ids, auth()).status, 200);
  Answer after = get("/api/notifications", auth());
  for (const auto& n : after.body["items"])
    if (n["kind"] == "overdue") {
      EXPECT_TRUE(n["seen"].get<bool>());
    }
  json many{{"ids", json::array()}};
  for (int i = 0; i < 101; ++i) many["ids"].push_back("n" + std::to_string(i));
  EXPECT_EQ(post("/api/notifications/seen", many, auth()).status, 400);
  // A second overdue invoice is a new matter.
  emit("FT", {line("Mesa", 1, 100, 14)});
  svc->clock().advanceSeconds(40 * 86400);
  Answer later = get("/api/notifications", auth());
  for (const auto& n : later.body["items"])
    if (n["kind"] == "overdue") {
      EXPECT_FALSE(n["seen"].get<bool>());
    }
}

TEST_F(ReportsTest, EachKindOfNoticeComesWithItsMatterAndGoesWithIt) {
  // Keyed by kind, so a test can ask for one notice by name and compare the map's size to prove
  // that no other kind is there.
  auto notices = [&](const httplib::Headers& h) {
    std::map<std::string, json> byKind;
    Answer a = get("/api/notifications", h);
    EXPECT_EQ(a.status, 200) << a.body.dump();
    for (const auto& n : a.body["items"]) byKind[n["kind"].get<std::string>()] = n;
    return byKind;
  };
  EXPECT_TRUE(notices(auth()).empty());
  Owner fresh = makeOwner("nova@relatorios.ao");
  EXPECT_EQ(notices(bearer(fresh.idToken)).count("fe_missing"), 1u);

  ASSERT_EQ(post("/api/products",
                 {{"name", "Sal"}, {"type", "fisico"}, {"price", 100}, {"iva", 14}, {"stock", 1}, {"stockAlert", 5}},
                 auth())
                .status,
            201);
  emit("FT", {line("Mesa", 1, 100, 14)});
  const std::string refused = emit("FR", {line("Cadeira", 1, 100, 14)})["invoiceNumber"];
  ASSERT_EQ(post("/api/test/agt", {{"invoiceNumber", refused}, {"outcome", "REJECTED"}, {"now", true}}, auth()).status,
            200);
  Answer posto = post("/api/team/postos", {{"storeId", owner.user["stores"][0]["id"]}, {"name", "Caixa 1"}}, auth());
  ASSERT_EQ(posto.status, 201) << posto.body.dump();
  Answer till = post("/api/cash/open", {{"postoId", posto.body["posto"]["id"]}, {"openingFloat", 0}}, auth());
  ASSERT_EQ(till.status, 201) << till.body.dump();
  const std::string tillId = till.body["session"]["id"];
  ASSERT_EQ(post("/api/cash/" + tillId + "/close", json::object(), auth()).status, 200);
  {
    // The till was closed by hand through the route above; the flag written here is what makes it
    // count as closed automatically.
    Stmt mark(svc->db(), "UPDATE cash_sessions SET auto_closed = 1 WHERE id = ?");
    mark.bindAll(tillId).run();
  }
  Answer supplier = post("/api/suppliers", {{"name", "Grossista do Kikolo"}}, auth());
  // Each call makes one more purchase that nobody receives, so it stays a draft. The store's id is
  // also the id of its warehouse.
  auto draft = [&] {
    Answer a = post("/api/purchases",
                    {{"supplierId", supplier.body["item"]["id"]},
                     {"warehouseId", owner.user["stores"][0]["id"]},
                     {"date", today()},
                     {"items", {{{"description", "Sacos"}, {"quantity", 10}, {"unitCost", 50}, {"iva", 14}}}}},
                    auth());
    EXPECT_EQ(a.status, 201) << a.body.dump();
    return a.body["item"]["id"].get<std::string>();
  };
  const std::string firstDraft = draft();
  svc->clock().advanceSeconds(40 * 86400);

  struct Case {
    const char* kind;
    const char* severity;
    const char* link;
    const char* title;
  } cases[] = {
      {"stock_low", "warning", "/app/stock", "1 produto com stock baixo"},
      {"agt_rejected", "danger", "/app/documentos", "1 documento rejeitado pela AGT"},
      {"overdue", "warning", "/app/contabilidade", "1 factura por receber há mais de 30 dias"},
      {"till_auto_closed", "info", "/app/actividade?tab=caixas", "1 caixa fechada automaticamente"},
      {"purchase_draft", "info", "/app/compras", "1 compra em rascunho"},
  };
  auto all = notices(auth());
  // Equal sizes, together with the loop below, mean exactly these five kinds and nothing else.
  EXPECT_EQ(all.size(), std::size(cases));
  for (const auto& c : cases) {
    ASSERT_EQ(all.count(c.kind), 1u) << c.kind;
    const json& n = all[c.kind];
    EXPECT_EQ(n["severity"], c.severity) << c.kind;
    EXPECT_EQ(n["link"], c.link) << c.kind;
    EXPECT_EQ(n["title"], c.title) << c.kind;
    EXPECT_EQ(n["count"], 1) << c.kind;
    EXPECT_FALSE(n["seen"].get<bool>()) << c.kind;
  }

  // A second draft is a new matter; what is dealt with leaves the bell.
  const std::string draftId = all["purchase_draft"]["id"];
  ASSERT_EQ(post("/api/notifications/seen", {{"ids", {draftId}}}, auth()).status, 200);
  const std::string secondDraft = draft();
  all = notices(auth());
  EXPECT_EQ(all["purchase_draft"]["title"], "2 compras em rascunho");
  EXPECT_NE(all["purchase_draft"]["id"], draftId);
  EXPECT_FALSE(all["purchase_draft"]["seen"].get<bool>());
  for (const auto& id : {firstDraft, secondDraft})
    ASSERT_EQ(post("/api/purchases/" + id + "/cancel", json::object(), auth()).status, 200);
  // Recounting the till settles its notice, as cancelling both drafts settles theirs. Three of the
  // five kinds remain.
  ASSERT_EQ(post("/api/cash/" + tillId + "/recount", {{"declared", {{"Dinheiro", 0}}}}, auth()).status, 200);
  all = notices(auth());
  EXPECT_EQ(all.count("purchase_draft"), 0u);
  EXPECT_EQ(all.count("till_auto_closed"), 0u);
  EXPECT_EQ(all.size(), std::size(cases) - 2);
}

TEST_F(ReportsTest, ACreditNoteOfAnEarlierMonthTakesItsSaleOffTheMonthItIsIssuedIn) {
  const json sold = emit("FR", {line("Cadeira", 4, 250, 14), line("Arroz", 2, 10.05, 5)});
  const std::string soldMonth = today().substr(0, 7);
  const std::string soldDay = today();
  // No month has more than 31 days, so 35 days on is a later month whatever day the test began on.
  svc->clock().advanceSeconds(35 * 86400);
  const std::string number = sold["invoiceNumber"];
  Answer nc = post("/api/invoices/" + httplib::detail::encode_query_param(number) + "/credit-note",
                   {{"mode", "full"}, {"reason", "devolvida"}}, auth("nc-mes"));
  ASSERT_EQ(nc.status, 201) << nc.body.dump();
  const int64_t total = cents(sold["total"]), taxes = cents(sold["taxes"]);
  const std::string month = today().substr(0, 7);
  ASSERT_NE(month, soldMonth);

  // The month of the sale keeps its figures and its one document. The month of the credit note
  // shows the same amounts below zero and no document, as a credit note is not a sale.
  struct Case {
    std::string ref;
    int64_t base, iva, documents;
  } cases[] = {
      {soldMonth, total - taxes, taxes, 1},
      {month, -(total - taxes), -taxes, 0},
  };
  for (const auto& c : cases) {
    Answer s = get("/api/accounting/summary?period=month&ref=" + c.ref, auth());
    ASSERT_EQ(s.status, 200) << s.body.dump();
    EXPECT_EQ(cents(s.body["sales"]["base"]), c.base) << c.ref;
    EXPECT_EQ(cents(s.body["sales"]["iva"]), c.iva) << c.ref;
    EXPECT_EQ(s.body["sales"]["documents"], c.documents) << c.ref;
    int64_t rateIva = 0;
    for (const auto& r : s.body["sales"]["byRate"]) rateIva += cents(r["iva"]);
    EXPECT_EQ(rateIva, c.iva) << c.ref;
    EXPECT_EQ(cents(s.body["series"][11]["sales"]), c.base) << c.ref;
  }
  // Both months together: nothing sold, and the report over them says the same.
  Answer both = get("/api/reports/sales?from=" + soldDay + "&to=" + today(), auth());
  ASSERT_EQ(both.status, 200) << both.body.dump();
  EXPECT_EQ(cents(both.body["totals"]["total"]), 0);
  EXPECT_EQ(cents(both.body["totals"]["taxes"]), 0);
  Answer thisMonth = get("/api/reports/sales?from=" + month + "-01&to=" + today(), auth());
  EXPECT_EQ(cents(thisMonth.body["totals"]["total"]), -total);
  EXPECT_EQ(cents(thisMonth.body["totals"]["taxes"]), -taxes);
  // The dashboard looks at the current month alone, so it shows the credit note without the sale
  // it cancels.
  Answer dash = get("/api/documents/summary", auth());
  EXPECT_EQ(cents(dash.body["revenue"]), -total);
  EXPECT_EQ(cents(dash.body["vat"]), -taxes);
}

// The accountant's month reads are Luanda months (UTC+1): the hour before UTC midnight at the end
// of a month already belongs to the next one.
TEST_F(ReportsTest, TheExportsMonthIsTheLuandaMonthOfEachSale) {
  const std::string utcMonth = isoFromMs(svc->clock().nowMs()).substr(0, 7);
  const std::string next = addMonths(utcMonth, 1);
  const int64_t nextStartUtc = *msFromIso(next + "-01T00:00:00Z");
  // With Luanda one hour ahead, 61 minutes before UTC midnight is 23:59 there, still this month;
  // 30 minutes before is 00:30 and one second before is 00:59:59, both next month. The cases run
  // from the earliest moment to the latest, so that the clock only moves forward.
  const struct {
    int64_t beforeUtcMidnightMs;
    const char* month;  // "this" or "next"
  } cases[] = {{61 * 60 * 1000, "this"}, {30 * 60 * 1000, "next"}, {1000, "next"}};
  std::map<std::string, std::string> monthOf;
  int64_t at = svc->clock().nowMs();
  for (const auto& c : cases) {
    // The step is in whole seconds and the division drops the rest, so the clock may stop up to a
    // second early, which changes no case's month. The clock is read again afterwards for the next
    // step.
    svc->clock().advanceSeconds((nextStartUtc - c.beforeUtcMidnightMs - at) / 1000);
    at = svc->clock().nowMs();
    const json d = emit("FR", {line("Mesa", 1, 100, 14)});
    monthOf[d["invoiceNumber"].get<std::string>()] = std::string(c.month) == "this" ? utcMonth : next;
  }
  for (const std::string& month : {utcMonth, next}) {
    Answer a = get("/api/documents/export?month=" + month, auth());
    ASSERT_EQ(a.status, 200) << a.body.dump();
    // Comparing whole sets catches a sale missing from its month as well as one that appears in
    // the wrong month: one number is wanted in the first, two in the second.
    std::set<std::string> got, want;
    for (const auto& d : a.body["documents"]) got.insert(d["invoiceNumber"].get<std::string>());
    for (const auto& [number, m] : monthOf)
      if (m == month) want.insert(number);
    EXPECT_EQ(got, want) << month;
  }
}

}  // namespace
}  // namespace zcloud::testing
