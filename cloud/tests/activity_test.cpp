// The activity log: every kind of write leaves its entry in the write's own transaction (none for
// a refused write or a replay), sign-ins and the midnight close included; the log pages to its end
// under any filter, however many entries share one time.
#include <gtest/gtest.h>

#include <set>

#include "service_fixture.h"

namespace zcloud::testing {
namespace {

// Writes to the service through its API as a company's owner, then reads the log back over
// /api/activity and compares it with what was done. The path is the same in most tests: the
// fixture starts a service and an owner, a request carries the owner's token, and a walk along the
// log's cursor gathers the entries of one kind. Counts are exact, so a surplus entry fails a test
// just as a missing one does. Entries come newest first, and checks by index rely on it. The token
// is shared state: the test that signs out stores a new one before it reads.
class ActivityTest : public ServiceTest {
 protected:
  // Runs before every test and every parameter row, so the log starts with only what making the
  // owner left in it, the first sign-in among it.
  void SetUp() override {
    Settings s = testSettings();
    s.agtStepMs = 0;
    s.idTokenTtlSeconds = 30 * 24 * 3600;  // the clock moves by days
    start(s);
    owner = makeOwner("dona@actividade.ao");
    tenantId = owner.user["tenantId"].get<std::string>();
    (void)svc->tenants().setFeKey(Reach::wholeCompany(tenantId), std::string("selada"));
  }
  // An empty key sends no Idempotency-Key header, so repeated calls without one count as separate
  // requests; the same key twice makes the second a replay.
  httplib::Headers auth(const std::string& key = "") {
    httplib::Headers h;
    if (!key.empty()) h.emplace("Idempotency-Key", key);
    return bearer(owner.idToken, h);
  }
  // Every entry of a filter, walked page by page; the number of pages in `pages`.
  std::vector<json> walk(const std::string& filter, int* pages = nullptr, const std::string& limit = "") {
    std::vector<json> out;
    std::string after;
    int n = 0;
    // The first request goes out without a cursor, so the loop tests at its end. The bound of 100
    // pages stops a cursor that never runs out.
    do {
      std::string path = "/api/activity?" + filter + (limit.empty() ? "" : "&limit=" + limit);
      // The cursor goes into a query string, so characters with a meaning there must be encoded.
      if (!after.empty()) path += "&after=" + httplib::detail::encode_query_param(after);
      Answer a = get(path, auth());
      EXPECT_EQ(a.status, 200) << a.body.dump();
      // ASSERT cannot be used in a function that returns a value; leaving the loop keeps an error
      // body from being read as a page. The caller then gets the entries gathered so far.
      if (a.status != 200) break;
      for (const auto& e : a.body["items"]) out.push_back(e);
      // A next that is not a string, null for instance, marks the last page.
      after = a.body["next"].is_string() ? a.body["next"].get<std::string>() : "";
      ++n;
    } while (!after.empty() && n < 100);
    if (pages) *pages = n;
    return out;
  }
  std::vector<json> ofKind(const std::string& kind) { return walk("kind=" + kind); }
  int64_t rows(const std::string& sql) {
    Stmt q(svc->db(), sql);
    q.step();
    return q.integer(0);
  }
  // One table at 100 with 14 % IVA, so the document's total is 114. A replay must answer 201 as
  // well, since both calls in the replay test pass through here.
  json sale(const std::string& type, const std::string& key) {
    json body{{"invoiceType", type},
              {"customer", {{"name", "Hotel Baía Azul"}, {"nif", "5000123987"}}},
              {"items", json::array({{{"description", "Mesa"}, {"quantity", 1}, {"unitPrice", 100}, {"iva", 14}}})},
              {"paymentMethod", "Dinheiro"}};
    Answer a = post("/api/invoices", body, auth(key));
    EXPECT_EQ(a.status, 201) << a.body.dump();
    return a.body["invoice"];
  }
  Owner owner;
  std::string tenantId;
};

// One row of the table below: the request to send, then the entry it must leave.
struct WriteCase {
  const char* name;
  const char* method;
  const char* path;
  const char* body;
  // The filter value of the log, broader than the action: product.create, category.create and
  // customer.create share catalog.
  const char* kind;
  const char* action;
  const char* summary;  // a part of the entry's text
};

class ActivityKinds : public ActivityTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(ActivityKinds, AWriteLeavesItsEntry) {
  const WriteCase& c = GetParam();
  const json body = json::parse(c.body);
  // The row's name makes the key, as in k-product.
  Answer a = call(c.method, c.path, &body, auth(std::string("k-") + c.name));
  // The range admits both 200 and 201, as creating and changing need not answer with the same
  // status.
  ASSERT_GE(a.status, 200) << a.body.dump();
  ASSERT_LT(a.status, 300) << a.body.dump();
  const auto entries = ofKind(c.kind);
  // Exactly one: nothing else done so far, the owner's creation included, may leave an entry of
  // this kind.
  ASSERT_EQ(entries.size(), 1u) << json(entries).dump();
  const json& e = entries[0];
  EXPECT_EQ(e["action"], c.action);
  // Only a part is compared, because the text can go on with something not known beforehand, such
  // as the number after "Emitiu FR ".
  EXPECT_NE(e["summary"].get<std::string>().find(c.summary), std::string::npos) << e.dump();
  EXPECT_EQ(e["actor"]["uid"], owner.user["uid"]) << e.dump();
  EXPECT_EQ(e["actor"]["role"], "dono") << e.dump();
}

// The last argument names each run after its row, which needs unique names of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, ActivityKinds,
    ::testing::Values(
        WriteCase{"product", "POST", "/api/products", R"({"name":"Arroz 5kg","type":"servico","price":10,"iva":14})",
                  "catalog", "product.create", "Criou o produto Arroz 5kg"},
        WriteCase{"category", "POST", "/api/categories", R"({"name":"Bebidas"})", "catalog", "category.create",
                  "Bebidas"},
        WriteCase{"customer", "POST", "/api/customers", R"({"name":"Maria Silva","nif":"5000000001"})", "catalog",
                  "customer.create", "Criou o cliente Maria Silva"},
        WriteCase{"supplier", "POST", "/api/suppliers", R"({"name":"Grossista Lda","nif":"5000000002"})", "purchase",
                  "supplier.create", "Criou o fornecedor Grossista Lda"},
        WriteCase{"warehouse", "POST", "/api/stock/warehouses", R"({"name":"Armazém 2"})", "stock", "warehouse.create",
                  "Armazém 2"},
        WriteCase{"store", "POST", "/api/team/stores", R"({"name":"Loja do Kilamba"})", "team", "store.create",
                  "Criou a loja Loja do Kilamba"},
        WriteCase{"regime", "PATCH", "/api/accounting/settings", R"({"ivaRegime":"geral"})", "settings",
                  "accounting.settings", "regime de IVA"},
        WriteCase{"company", "PATCH", "/api/tenant",
                  R"({"company":{"name":"Empresa Nova Lda","nif":"5000123987","address":"Rua da Missão 12, Luanda"}})",
                  "settings", "company.update", "dados da empresa"},
        WriteCase{"expense", "POST", "/api/expenses",
                  R"({"date":"2026-01-05","supplierName":"ENDE","category":"agua_luz","total":1140})", "expense",
                  "expense.create", "Registou uma despesa: ENDE"},
        WriteCase{
            "sale", "POST", "/api/invoices",
            R"({"invoiceType":"FR","customer":{"name":"Consumidor final","nif":"999999999"},"items":[{"description":"Mesa","quantity":1,"unitPrice":100,"iva":14}],"paymentMethod":"Dinheiro"})",
            "sale", "document.issue", "Emitiu FR "},
        WriteCase{"till", "POST", "/api/cash/open", R"({"openingFloat":500})", "cash", "cash.open", "Abriu a caixa"}),
    [](const ::testing::TestParamInfo<WriteCase>& p) { return std::string(p.param.name); });

TEST_F(ActivityTest, SignInsAndOutsAreLoggedForTheirPerson) {
  ASSERT_EQ(post("/api/auth/logout", json::object(), auth()).status, 200);
  // A wrong password signs nobody in and logs nothing.
  EXPECT_GE(post("/api/auth/proxy/signin", {{"email", "dona@actividade.ao"}, {"password", "errada-000"}}).status, 400);
  // The log is read with this token, so the new one must be in place before ofKind is called.
  owner.idToken = signIn("dona@actividade.ao").value("idToken", "");
  const auto entries = ofKind("login");
  // Newest first: the sign-in just made, the sign-out, and the sign-in from SetUp.
  ASSERT_EQ(entries.size(), 3u) << json(entries).dump();
  EXPECT_EQ(entries[0]["action"], "auth.signin");
  EXPECT_EQ(entries[1]["action"], "auth.logout");
  EXPECT_EQ(entries[2]["action"], "auth.signin");
  for (const auto& e : entries) EXPECT_EQ(e["actor"]["uid"], owner.user["uid"]) << e.dump();
}

TEST_F(ActivityTest, ARefusedWriteOrAReplayLogsNothingMore) {
  EXPECT_EQ(post("/api/products", {{"name", ""}}, auth()).status, 400);
  // Checked before the sales, while the refused product is the only catalog write tried.
  EXPECT_TRUE(ofKind("catalog").empty());
  sale("FR", "uma-venda");
  sale("FR", "uma-venda");  // the same key: the first answer again
  const auto sales = ofKind("sale");
  ASSERT_EQ(sales.size(), 1u) << json(sales).dump();
  // 100 plus 14 % IVA, in kwanzas and not in cents.
  EXPECT_EQ(sales[0]["amount"], 114);
}

TEST_F(ActivityTest, CreditNotesAndConversionsAreSalesEntriesWithTheirSign) {
  const json fr = sale("FR", "fr");
  const json ft = sale("FT", "ft");
  // Document numbers hold a space and a slash; "FR 1/2026" becomes "FR%201%2F2026", since a bare
  // slash would split the number into two path segments.
  const auto path = [](const json& d) {
    std::string out = "/api/invoices/";
    for (char c : d["invoiceNumber"].get<std::string>()) out += c == ' ' ? "%20" : c == '/' ? "%2F" : std::string(1, c);
    return out;
  };
  Answer nc = post(path(fr) + "/credit-note", {{"mode", "full"}, {"reason", "devolvido"}}, auth("nc"));
  ASSERT_EQ(nc.status, 201) << nc.body.dump();
  Answer conv = post(path(ft) + "/convert-to-receipt", {{"paymentMethod", "Dinheiro"}}, auth("conv"));
  ASSERT_EQ(conv.status, 200) << conv.body.dump();
  // Sent again without a key: the receipt made before, nothing new.
  ASSERT_EQ(post(path(ft) + "/convert-to-receipt", {{"paymentMethod", "Dinheiro"}}, auth()).status, 200);
  // Both issues share the action document.issue, so the map keeps just one of them; the count
  // below therefore comes from the list and not from the map.
  std::map<std::string, json> byAction;
  for (const auto& e : ofKind("sale")) byAction[e["action"].get<std::string>()] = e;
  // Two issues, one credit note and one conversion; a fifth would mean that the repeated
  // conversion was logged.
  ASSERT_EQ(ofKind("sale").size(), 4u);
  // A credit note takes the full 114 back, hence the minus sign.
  EXPECT_EQ(byAction["document.credit"]["amount"], -114);
  EXPECT_NE(byAction["document.convert"]["summary"].get<std::string>().find("Converteu " +
                                                                            ft["invoiceNumber"].get<std::string>()),
            std::string::npos)
      << byAction["document.convert"].dump();
}

// Many entries at the very same time (the test clock stands still): the cursor still walks each
// one once, under a filter, past two pages.
TEST_F(ActivityTest, AFilteredLogPagesToItsEndPastTwoPages) {
  for (int i = 0; i < 130; ++i)
    ASSERT_EQ(
        post("/api/expenses",
             {{"date", "2026-01-05"}, {"supplierName", "F" + std::to_string(i)}, {"category", "outras"}, {"total", 10}},
             auth())
            .status,
        201);
  // These are newer than the expenses, so a filter applied only after cutting a page of 50 would
  // return a first page without any expense.
  for (int i = 0; i < 60; ++i)
    ASSERT_EQ(post("/api/categories", {{"name", "Categoria " + std::to_string(i)}}, auth()).status, 201);
  int pages = 0;
  const auto expenses = walk("kind=expense", &pages);
  std::set<std::string> ids;
  for (const auto& e : expenses) {
    EXPECT_EQ(e["kind"], "expense");
    // A repeated id fails here and a skipped one fails the count of 130 below, so together they
    // show that the cursor neither repeats nor loses entries.
    EXPECT_TRUE(ids.insert(e["id"].get<std::string>()).second) << "twice: " << e.dump();
  }
  EXPECT_EQ(ids.size(), 130u);
  EXPECT_EQ(pages, 3);  // 50, 50, 30
  // The exports' read: pages of 200 over everything, the sign-in included.
  EXPECT_EQ(walk("", &pages, "200").size(), 191u);
  // 130 expenses, 60 categories and one sign-in make 191, which fits in a page of 200.
  EXPECT_EQ(pages, 1);
  EXPECT_EQ(walk("kind=catalog", &pages, "7").size(), 60u);
  // Eight pages of 7 hold 56 entries and the ninth holds the last 4.
  EXPECT_EQ(pages, 9);
  // A cursor that cannot be read is refused, not taken as a request for the first page.
  EXPECT_EQ(get("/api/activity?after=nada", auth()).status, 400);
}

TEST_F(ActivityTest, TheMidnightCloseOfAForgottenTillIsLogged) {
  ASSERT_EQ(post("/api/cash/open", {{"openingFloat", 100}}, auth("abre")).status, 201);
  // Two full days pass a midnight whatever hour the clock starts at.
  svc->clock().advanceSeconds(2 * 86400);
  EXPECT_EQ(svc->cash().closeForgotten(), 1u);
  const auto cash = ofKind("cash");
  // The opening and a single closing, although more than one midnight has gone by.
  ASSERT_EQ(cash.size(), 2u) << json(cash).dump();
  EXPECT_EQ(cash[0]["action"], "cash.close");
  EXPECT_EQ(cash[0]["summary"], "Caixa fechada automaticamente à meia-noite");
  EXPECT_EQ(cash[0]["actor"]["name"], "Fecho automático");
}

}  // namespace
}  // namespace zcloud::testing
