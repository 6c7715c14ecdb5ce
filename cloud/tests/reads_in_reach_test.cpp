// Lists and summaries answer what the caller reaches: a member of the first store never gets an
// id, a name or a figure of the second, while the owner gets both, and the totals count only what
// is listed.
#include <gtest/gtest.h>

#include <functional>

#include "domain/period.h"
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

// The line charges no iva although the product is registered with 14, so its total is plainly
// quantity times price: 2 at 300 gives 600. The expected figures below rely on this.
json line(const std::string& productId, double qty, double price) {
  return {{"productId", productId}, {"description", "Arroz 5 kg"}, {"quantity", qty}, {"unitPrice", price}, {"iva", 0}};
}

// One company with two stores. In the first: 10 of rice, an invoice of 100 Kz to "Cliente Um", a
// draft purchase, the station "Caixa Um" and the manager who reads. In the second, "Loja Dois": 50
// of rice, invoices of 600 Kz to "Cliente Um" and 3000 Kz to "Cliente Dois", a draft purchase, the
// station "Caixa Dois" and the member "Vendedora Dois"; "Supervisora" works in both.
class ReadsInReach : public ServiceTest {
 public:
  // Builds the data that the expected figures are counted from, so an extra sale, purchase or
  // member here changes numbers in the tables below. The service is started with its own settings
  // before anything is created.
  void SetUp() override {
    Settings s = testSettings();
    // An hour's delay keeps the invoices waiting while a test runs, which the "pendingInvoices"
    // row needs to find them.
    s.agtDelaySeconds = 3600;
    s.agtStepMs = 0;
    start(s);
    owner = makeOwner("dona@duaslojas.ao", json::array({"Loja Dois"}));
    tenant = owner.user["tenantId"];
    one = owner.user["stores"][0]["id"];
    two = owner.user["stores"][1]["id"];
    (void)svc->tenants().setFeKey(Reach::wholeCompany(tenant), std::string("selada"));

    rice = send("POST", "/api/products", {{"name", "Arroz 5 kg"}, {"type", "fisico"}, {"price", 100}, {"iva", 14}})
               .body["item"]
               .value("id", "");
    // A fatal failure in SetUp keeps the test body from running, so a broken setup is not reported
    // as a leak between stores.
    ASSERT_FALSE(rice.empty());
    // The store's id serves as the warehouse id. The sales below take 1 from the first store and 2
    // + 3 from the second, leaving 9 and 45, or 54 for the company.
    for (auto [store, qty] : {std::pair{one, 10}, std::pair{two, 50}}) {
      Answer a = send("POST", "/api/stock/adjust",
                      {{"warehouseId", store}, {"productId", rice}, {"qty", qty}, {"reason", "contagem"}});
      ASSERT_EQ(a.status, 200) << a.body.dump();
    }
    Answer c = send("POST", "/api/customers", {{"name", "Cliente Um"}, {"nif", "5000000000"}});
    ASSERT_EQ(c.status, 201) << c.body.dump();
    customerOne = c.body["item"]["id"];
    // This number is not kept: it belongs to the first store, and the manager is meant to see it.
    invoice(one, "Cliente Um", "5000000000", 1, 100);
    // The same customer buys in both stores, so the statement must split one customer's debt: 100
    // for the manager, 100 + 600 = 700 for the owner.
    twoNumbers.push_back(invoice(two, "Cliente Um", "5000000000", 2, 300));
    twoNumbers.push_back(invoice(two, "Cliente Dois", "5000123987", 3, 1000));

    const std::string supplier =
        send("POST", "/api/suppliers", {{"name", "Grossista"}, {"nif", "5000000000"}}).body["item"].value("id", "");
    // The order matters: purchaseIds follows it, and the second store's purchase number ends up
    // last in twoNumbers, where the expenses test looks for it.
    for (const auto& store : {one, two}) {
      // The purchase stays a draft until it is received, so its 5 units are not part of the 9 and
      // 54 in stock.
      Answer p = send(
          "POST", "/api/purchases",
          {{"supplierId", supplier},
           {"warehouseId", store},
           {"date", today()},
           {"paymentMethod", "TPA"},
           {"items",
            {{{"productId", rice}, {"description", "Arroz"}, {"quantity", 5}, {"unitCost", 70}, {"iva", 0}}}}});
      ASSERT_EQ(p.status, 201) << p.body.dump();
      purchaseIds.push_back(p.body["item"]["id"]);
      if (store == two) twoNumbers.push_back(p.body["item"]["number"]);
    }
    for (auto [store, name] : {std::pair{one, "Caixa Um"}, std::pair{two, "Caixa Dois"}})
      ASSERT_EQ(send("POST", "/api/team/postos", {{"storeId", store}, {"name", name}}).status, 201);

    makeUser({{"email", "vendedora@duaslojas.ao"},
              {"name", "Vendedora Dois"},
              {"owner", false},
              {"tenantId", tenant},
              {"permissions", {"sell"}},
              {"storeIds", {two}}});
    // Works in both: listed to the manager of the first with that store only.
    makeUser({{"email", "supervisora@duaslojas.ao"},
              {"name", "Supervisora"},
              {"owner", false},
              {"tenantId", tenant},
              {"permissions", {"sell"}},
              {"storeIds", {one, two}}});
    // EachRead demands a 200 before it compares anything, so these permissions must cover each
    // path in the tables. A new row may need another one here.
    makeUser({{"email", "gerente@duaslojas.ao"},
              {"name", "Gerente Um"},
              {"owner", false},
              {"tenantId", tenant},
              {"permissions", {"reports", "stock", "purchases", "accounting", "activity", "team", "credit"}},
              {"storeIds", {one}}});
    manager = signIn("gerente@duaslojas.ao")["idToken"];
  }

  // For the table's paths: {day} and {month} become today's, {two} the second store's id.
  std::string todays(std::string path) const {
    // The day comes from the service's clock, so the date ranges match the documents the service
    // has just dated.
    const std::string day = luandaDate(svc->clock().nowMs());
    using Mark = std::pair<std::string, std::string>;
    for (const auto& [mark, value] : {Mark{"{day}", day}, Mark{"{month}", day.substr(0, 7)}, Mark{"{two}", two}})
      for (size_t at; (at = path.find(mark)) != std::string::npos;) path.replace(at, mark.size(), value);
    return path;
  }
  // Public, like todays(), because the lambdas in the table are not members of the fixture and
  // build their paths through it.
  const std::string& riceId() const { return rice; }
  const std::string& customerOneId() const { return customerOne; }

 protected:
  // Acts as the owner and takes a fresh key each time. The counter is shared with invoice(), so no
  // two requests of a test carry the same key and none is taken for a replay of another.
  Answer send(const std::string& method, const std::string& path, const json& body) {
    return call(method, path, &body, bearer(owner.idToken, {{"Idempotency-Key", "k" + std::to_string(++keys)}}));
  }
  // The X-Store-Id header decides which store sells; nothing in the body names it.
  std::string invoice(const std::string& store, const std::string& name, const std::string& nif, double qty,
                      double price) {
    json body{{"invoiceType", "FT"},
              {"customer", {{"name", name}, {"nif", nif}}},
              {"items", {line(rice, qty, price)}},
              {"scheme", "M02"},
              {"paymentMethod", "TPA"},
              {"format", "A4"}};
    Answer a = call("POST", "/api/invoices", &body,
                    bearer(owner.idToken, {{"X-Store-Id", store}, {"Idempotency-Key", "k" + std::to_string(++keys)}}));
    // EXPECT and not ASSERT, because a function that returns a value cannot use the fatal form.
    EXPECT_EQ(a.status, 201) << a.body.dump();
    return a.body["invoice"].value("invoiceNumber", "");
  }
  std::string today() { return luandaDate(svc->clock().nowMs()); }

  // What marks the second store in an answer: its id, its name and the names and numbers of
  // what was made there.
  std::vector<std::string> storeTwoMarks() const {
    // "Cliente Um", the rice and "Supervisora" are left out because the manager may see them. The
    // store's id is what catches the supervisor being listed with her second store.
    std::vector<std::string> marks{two, "Loja Dois", "Cliente Dois", "Caixa Dois", "Vendedora Dois"};
    marks.insert(marks.end(), twoNumbers.begin(), twoNumbers.end());
    return marks;
  }

  Owner owner;
  std::string tenant, one, two, rice, customerOne, manager;
  std::vector<std::string> twoNumbers, purchaseIds;  // purchases: the first store's, then the second's
  int keys = 0;
};

// A row without the key adds zero, so a renamed member shows up as a wrong sum and not as an
// exception.
double sumOf(const json& rows, const char* key) {
  double total = 0;
  for (const auto& r : rows) total += r.value(key, 0.0);
  return total;
}

// Takes the first notice of the kind and gives 0 when there is none, which matches neither
// expected count, so a missing notice fails the row.
double countOf(const json& notices, const std::string& kind) {
  for (const auto& n : notices)
    if (n.value("kind", "") == kind) return n.value("count", 0.0);
  return 0;
}

// One read and what it must yield to each caller. The figure is a function so that a row can check
// a total, a list's length or a sum in the same way.
struct ReadCase {
  const char* name;
  // A function and not a string, because the table is built before any fixture exists, when the
  // ids of the stores, the product and the customer are not yet known.
  std::function<std::string(const ReadsInReach&)> path;
  // A figure of the answer, as the manager of the first store and as the owner get it.
  std::function<double(const json&)> figure;
  double manager, owner;
  // The owner's answer names something of the second store (some answers carry only figures).
  bool ownerNamesStoreTwo = true;
  const char* method = "GET";
  friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

class EachRead : public ReadsInReach, public ::testing::WithParamInterface<ReadCase> {};

// Two checks complete each other: the marks catch a name or id that slips through, and the figure
// catches a total that counts hidden rows without naming them.
TEST_P(EachRead, AnswersOnlyTheStoresTheCallerReaches) {
  const ReadCase& c = GetParam();
  const std::string path = c.path(*this);
  const json none = json::object();
  // A GET is sent without a body, and any other method with an empty object.
  const json* body = std::string(c.method) == "GET" ? nullptr : &none;
  Answer mine = call(c.method, path, body, bearer(manager));
  ASSERT_EQ(mine.status, 200) << mine.body.dump();
  const std::string text = mine.body.dump();
  for (const auto& mark : storeTwoMarks()) EXPECT_EQ(text.find(mark), std::string::npos) << mark << " in " << text;
  EXPECT_DOUBLE_EQ(c.figure(mine.body), c.manager) << text;

  Answer all = call(c.method, path, body, bearer(owner.idToken));
  ASSERT_EQ(all.status, 200) << all.body.dump();
  EXPECT_DOUBLE_EQ(c.figure(all.body), c.owner) << all.body.dump();
  if (c.ownerNamesStoreTwo) {
    const std::string everything = all.body.dump();
    // If the owner's answer held none of the marks either, their absence from the manager's would
    // prove nothing. One mark is enough.
    bool named = false;
    for (const auto& mark : storeTwoMarks()) named = named || everything.find(mark) != std::string::npos;
    EXPECT_TRUE(named) << everything;
  }
}

// Money comes from the three invoices: 100 in the first store, and 100 + 600 + 3000 = 3700 in
// both. Quantities sold are 1, and 1 + 2 + 3 = 6.
INSTANTIATE_TEST_SUITE_P(
    Reads, EachRead,
    ::testing::Values(
        // Moves: two in the first store (count, sale), three in the second (count, two sales).
        ReadCase{"stockMoves", [](const ReadsInReach&) { return std::string("/api/stock/moves"); },
                 [](const json& b) { return b["total"].get<double>(); }, 2, 5},
        ReadCase{"stockMovesCountsOnlyWhatIsListed",
                 [](const ReadsInReach&) { return std::string("/api/stock/moves"); },
                 [](const json& b) { return static_cast<double>(b["items"].size()); }, 2, 5},
        ReadCase{"warehouses", [](const ReadsInReach&) { return std::string("/api/stock/warehouses"); },
                 [](const json& b) { return static_cast<double>(b["warehouses"].size()); }, 1, 2},
        ReadCase{"productLevels", [](const ReadsInReach& f) { return "/api/stock/product/" + f.riceId(); },
                 [](const json& b) { return sumOf(b["levels"], "qty"); }, 9, 54},
        ReadCase{"productStock", [](const ReadsInReach& f) { return "/api/products/" + f.riceId(); },
                 [](const json& b) { return b["item"]["stock"].get<double>(); }, 9, 54, false},
        ReadCase{"productsListStock", [](const ReadsInReach&) { return std::string("/api/products"); },
                 [](const json& b) { return b["items"][0]["stock"].get<double>(); }, 9, 54, false},
        ReadCase{"dashboard", [](const ReadsInReach&) { return std::string("/api/documents/summary"); },
                 [](const json& b) { return b["revenue"].get<double>(); }, 100, 3700},
        ReadCase{"dashboardOpenInvoices", [](const ReadsInReach&) { return std::string("/api/documents/summary"); },
                 [](const json& b) { return b["openFt"]["total"].get<double>(); }, 100, 3700},
        ReadCase{"salesReport",
                 [](const ReadsInReach& f) { return f.todays("/api/reports/sales?from={day}&to={day}"); },
                 [](const json& b) { return b["totals"]["total"].get<double>(); }, 100, 3700},
        ReadCase{"salesReportByStore",
                 [](const ReadsInReach& f) { return f.todays("/api/reports/sales?from={day}&to={day}"); },
                 [](const json& b) { return sumOf(b["byStore"], "total"); }, 100, 3700},
        ReadCase{"productReport",
                 [](const ReadsInReach& f) {
                   return f.todays("/api/reports/product/" + f.riceId() + "?from={day}&to={day}");
                 },
                 [](const json& b) { return b["totals"]["qty"].get<double>(); }, 1, 6},
        ReadCase{"productReportRecent",
                 [](const ReadsInReach& f) {
                   // Counts sales and not units: the first store has one invoice with rice and the
                   // company three.
                   return f.todays("/api/reports/product/" + f.riceId() + "?from={day}&to={day}");
                 },
                 [](const json& b) { return static_cast<double>(b["recent"].size()); }, 1, 3},
        ReadCase{"activity", [](const ReadsInReach&) { return std::string("/api/activity?kind=sale"); },
                 [](const json& b) { return static_cast<double>(b["items"].size()); }, 1, 3},
        // The company's own records (catalogue, suppliers, stations) belong to no store.
        ReadCase{"activityOfTheCompany", [](const ReadsInReach&) { return std::string("/api/activity?kind=catalog"); },
                 [](const json& b) { return static_cast<double>(b["items"].size()); }, 0, 2, false},
        ReadCase{"activityFilters", [](const ReadsInReach&) { return std::string("/api/activity/meta"); },
                 [](const json& b) { return static_cast<double>(b["stores"].size() + b["postos"].size()); }, 2, 4},
        ReadCase{"accountingReceivables",
                 [](const ReadsInReach& f) { return f.todays("/api/accounting/summary?period=month&ref={month}"); },
                 [](const json& b) { return b["receivables"]["total"].get<double>(); }, 100, 3700},
        ReadCase{"accountingSales",
                 [](const ReadsInReach& f) { return f.todays("/api/accounting/summary?period=month&ref={month}"); },
                 [](const json& b) { return b["sales"]["total"].get<double>(); }, 100, 3700},
        ReadCase{"purchases", [](const ReadsInReach&) { return std::string("/api/purchases"); },
                 [](const json& b) { return b["total"].get<double>(); }, 1, 2},
        ReadCase{"purchasesListed", [](const ReadsInReach&) { return std::string("/api/purchases"); },
                 [](const json& b) { return static_cast<double>(b["items"].size()); }, 1, 2},
        ReadCase{"team", [](const ReadsInReach&) { return std::string("/api/team"); },
                 [](const json& b) {
                   // Packs three counts into one figure, readable while each stays below ten. The
                   // manager's 112 is one store, one station and two members, the manager and the
                   // supervisor. The owner's 223 adds the second store, its station and its
                   // seller.
                   return static_cast<double>(b["stores"].size() * 100 + b["postos"].size() * 10 + b["members"].size());
                 },
                 112, 223},
        ReadCase{"teamStores", [](const ReadsInReach&) { return std::string("/api/team/stores"); },
                 [](const json& b) { return static_cast<double>(b["stores"].size()); }, 1, 2},
        ReadCase{"customerStatement",
                 [](const ReadsInReach& f) { return "/api/customers/" + f.customerOneId() + "/statement"; },
                 [](const json& b) { return b["owed"].get<double>(); }, 100, 700},
        ReadCase{"documentsExport", [](const ReadsInReach&) { return std::string("/api/documents/export"); },
                 [](const json& b) { return static_cast<double>(b["documents"].size()); }, 1, 3},
        // The invoices wait for the tax authority: one in the first store, two in the second.
        ReadCase{"pendingInvoices", [](const ReadsInReach&) { return std::string("/api/invoices/refresh-pending"); },
                 [](const json& b) { return static_cast<double>(b["documents"].size()); }, 1, 3, true, "POST"},
        ReadCase{"notifications", [](const ReadsInReach&) { return std::string("/api/notifications"); },
                 [](const json& b) { return countOf(b["items"], "purchase_draft"); }, 1, 2, false}),
    [](const auto& row) { return std::string(row.param.name); });

// A purchase received in the second store books the second store's expense: the manager of the
// first reads the company's own expenses and the first store's, never that one, and cannot change it.
TEST_F(ReadsInReach, TheSecondStoresExpensesStayWithIt) {
  // Receiving both drafts books one expense for each store, both with the supplier "Grossista".
  for (const auto& id : purchaseIds)
    ASSERT_EQ(send("POST", "/api/purchases/" + id + "/receive", json::object()).status, 200);
  // This expense comes from no purchase and belongs to no store, so the manager sees it too. That
  // makes two for the manager and three for the owner.
  ASSERT_EQ(send("POST", "/api/expenses",
                 {{"date", today()}, {"supplierName", "ENDE"}, {"category", "agua_luz"}, {"total", 1140}})
                .status,
            201);
  json everything = get("/api/expenses", bearer(owner.idToken)).body;
  std::string theirs;
  // The last number kept in SetUp is that of the second store's purchase, which ties the expense
  // to its store.
  for (const auto& e : everything["items"])
    if (e.value("purchaseNumber", "") == twoNumbers.back()) theirs = e["id"];
  // An empty id would turn the paths below into the list's own path, and searching a text for an
  // empty string always finds it.
  ASSERT_FALSE(theirs.empty()) << everything.dump();

  struct Read {
    std::string path;
    std::function<double(const json&)> figure;
    double manager, owner;
  };
  // Counts the rows listed, next to the reads of `total`, so that a total counting more than is
  // listed shows up.
  const auto items = [](const json& b) { return static_cast<double>(b["items"].size()); };
  // The search and the category each leave out the expense entered by hand, so their counts are
  // one lower: 1 and 2 where the whole list has 2 and 3.
  const Read reads[] = {
      {"/api/expenses", [](const json& b) { return b["total"].get<double>(); }, 2, 3},
      {"/api/expenses", items, 2, 3},
      {"/api/expenses?q=Grossista", [](const json& b) { return b["total"].get<double>(); }, 1, 2},
      {"/api/expenses?category=mercadorias", items, 1, 2},
      {todays("/api/expenses/export?from={day}&to=2999-01-01"), items, 2, 3},
  };
  for (const Read& r : reads) {
    Answer mine = get(r.path, bearer(manager));
    ASSERT_EQ(mine.status, 200) << r.path << ": " << mine.body.dump();
    const std::string text = mine.body.dump();
    for (const auto& mark : storeTwoMarks()) EXPECT_EQ(text.find(mark), std::string::npos) << mark << " in " << text;
    // The expense's id did not exist when the marks were gathered, so it is looked for separately.
    EXPECT_EQ(text.find(theirs), std::string::npos) << r.path << ": " << text;
    EXPECT_DOUBLE_EQ(r.figure(mine.body), r.manager) << r.path << ": " << text;
    EXPECT_DOUBLE_EQ(r.figure(get(r.path, bearer(owner.idToken)).body), r.owner) << r.path;
  }

  // Complete bodies with a supplier name of their own, so that a write that got through would show
  // in the record read at the end.
  const json edit{{"date", today()}, {"supplierName", "Mudado"}, {"category", "outras"}, {"total", 1}};
  // A create that carries the id of the hidden expense, which must neither return that record nor
  // overwrite it.
  const json again{{"id", theirs}, {"date", today()}, {"supplierName", "Outra"}, {"category", "outras"}, {"total", 1}};
  EXPECT_EQ(get("/api/expenses/" + theirs, bearer(manager)).status, 404);
  EXPECT_EQ(call("PUT", "/api/expenses/" + theirs, &edit, bearer(manager)).status, 404);
  EXPECT_EQ(call("DELETE", "/api/expenses/" + theirs + "/attachment", nullptr, bearer(manager)).status, 404);
  EXPECT_EQ(call("POST", "/api/expenses", &again, bearer(manager)).status, 404) << "its id answered its record";
  // The delete answers 200 and not 404, so its status does not tell whether anything was removed.
  // Only the owner's read that follows does.
  EXPECT_EQ(call("DELETE", "/api/expenses/" + theirs, nullptr, bearer(manager)).status, 200);
  Answer still = get("/api/expenses/" + theirs, bearer(owner.idToken));
  EXPECT_EQ(still.status, 200) << "the manager of the first store removed it";
  // The supplier name is still the one booked with the purchase, so neither "Mudado" nor "Outra"
  // was written.
  EXPECT_EQ(still.body["item"]["supplierName"], "Grossista");
}

// Asked for by name, the second store is refused to the manager of the first and read by the owner.
class NamingStoreTwo : public ReadsInReach, public ::testing::WithParamInterface<const char*> {};

// Naming the store outright gets a 403 with its own code, unlike the reads above, which leave out
// its rows and still answer 200, and unlike a hidden record's id, which gets a 404.
TEST_P(NamingStoreTwo, IsRefusedToWhoDoesNotReachIt) {
  const std::string path = todays(GetParam());
  Answer mine = get(path, bearer(manager));
  EXPECT_EQ(mine.status, 403) << mine.body.dump();
  EXPECT_EQ(mine.body["code"], "STORE_FORBIDDEN");
  // The owner's 200 shows that the filled-in path is valid, so the manager's refusal is due to the
  // store.
  EXPECT_EQ(get(path, bearer(owner.idToken)).status, 200);
}

// Each path passes through todays(), so a new row can use {two}, {day} and {month} freely, but it
// must be one the owner can read with a GET.
INSTANTIATE_TEST_SUITE_P(Reads, NamingStoreTwo,
                         ::testing::Values("/api/stock?warehouseId={two}", "/api/stock/export?warehouseId={two}",
                                           "/api/stock/moves?warehouseId={two}",
                                           "/api/reports/sales?from={day}&to={day}&storeId={two}",
                                           "/api/activity?storeId={two}"));

}  // namespace
}  // namespace zcloud::testing
