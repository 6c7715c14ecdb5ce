// Writes sent again after a lost answer, as the offline queue sends them: over HTTP, for every
// write the queue makes and the ones that would count twice (a print, a credit note), the key
// binds only on success, a replay writes nothing and answers what stands, a dropped answer is
// recovered by sending again, and a key of one route is refused on another. Also the document
// behind a key, late sales of a closed till and the route table's own rule.
#include <map>
#include <set>
#include <stdexcept>

#include "service_fixture.h"

namespace zcloud::testing {
namespace {

// Builds one invoice line of a single unit with iva 0, so that the line total equals the gross
// given and a payment of the same amount covers it exactly. An empty product id leaves the field
// out, which makes a free-text line.
json line(const std::string& productId, double gross) {
  json l{{"description", "Artigo"}, {"quantity", 1}, {"unitPrice", gross}, {"iva", 0}};
  if (!productId.empty()) l["productId"] = productId;
  return l;
}

// Public: the table's rows below build their requests from it.
class ReplayTest : public ServiceTest {
 public:
  // Sets the starting figures the tests count from: one document, one sale in the till, 1100 in
  // cash (float 1000 plus the sale of 100) and 49 units in stock (50 less the one sold). A change
  // here shifts the expected numbers further down, such as expectedQty 49 and the declared 1100.
  // The steps depend on each other: the till needs the station, and the sale needs both the till
  // and the product.
  void SetUp() override {
    ServiceTest::SetUp();
    owner = makeOwner("dona@reenvio.ao", json::array({"Loja B"}));
    tenant = owner.user["tenantId"].get<std::string>();
    store = owner.user["stores"][0]["id"].get<std::string>();
    storeB = owner.user["stores"][1]["id"].get<std::string>();
    (void)svc->tenants().setFeKey(Reach::wholeCompany(tenant), std::string("selada"));
    postoA = send("POST", "/api/team/postos", {{"storeId", store}, {"name", "Caixa 1"}}).body["posto"]["id"];
    // The second station gets no till here, so the cashOpen row can open one on it; the first
    // station's till is already open.
    postoB = send("POST", "/api/team/postos", {{"storeId", store}, {"name", "Caixa 2"}}).body["posto"]["id"];
    product = send("POST", "/api/products",
                   {{"name", "Óleo de soja 5 L"}, {"type", "fisico"}, {"price", 100}, {"iva", 14}, {"stock", 50}})
                  .body["item"]["id"];
    // Keeps the record as the service returned it, not just its id, because the customerUpdate row
    // sends it back with one field changed.
    customer = send("POST", "/api/customers", {{"name", "Maria Kiala"}, {"nif", "004512345LA041"}}).body["item"];
    session = send("POST", "/api/cash/open", {{"postoId", postoA}, {"openingFloat", 1000}}).body["session"]["id"];
    // This sale is sent under the key venda-base. Later tests send sale(100) again with that key,
    // which counts as the same request because sale() builds the same body from the same
    // arguments.
    number =
        send("POST", "/api/invoices", sale(100), {{"Idempotency-Key", "venda-base"}}).body["invoice"]["invoiceNumber"];
    ASSERT_FALSE(number.empty());
  }

  // Sends a request as the owner unless a token is given. A null body means that no body is sent,
  // whereas json::object() sends an empty object, so the two are not interchangeable. No
  // Idempotency-Key is added here; a caller that wants one passes it in the extra headers.
  Answer send(const std::string& method, const std::string& path, const json& body = json(),
              httplib::Headers extra = {}, const std::string& token = "") {
    return call(method, path, body.is_null() ? nullptr : &body, bearer(token.empty() ? owner.idToken : token, extra));
  }
  // Builds a sale of one unit, paid in cash in full. Without a soldOfflineAt the field is absent,
  // not empty, so the online body and its queued resend differ in that field alone. An empty
  // session id means the till opened in SetUp.
  json sale(double gross, const std::string& soldOfflineAt = "", const std::string& sessionId = "") {
    json pos{{"cashSessionId", sessionId.empty() ? session : sessionId},
             {"postoId", postoA},
             {"payments", json::array({{{"method", "Dinheiro"}, {"amount", gross}}})}};
    if (!soldOfflineAt.empty()) pos["soldOfflineAt"] = soldOfflineAt;
    return {{"invoiceType", "FR"},
            {"customer", {{"name", "Consumidor final"}, {"nif", "999999999"}}},
            {"items", json::array({line(product, gross)})},
            {"paymentMethod", "Dinheiro"},
            {"scheme", "M00"},
            {"pos", pos}};
  }
  // Counts the whole table without filtering by company, so callers compare counts or expect no
  // change instead of relying on an absolute number. The table name is joined into the SQL text
  // because a name cannot be bound as a parameter; pass literals only.
  int64_t rows(const std::string& table) {
    Stmt q(svc->db(), "SELECT COUNT(*) FROM " + table);
    q.step();
    return q.integer(0);
  }
  // Reads the till from the service itself, not over HTTP, so it shows what is stored whatever an
  // answer said. The result is dereferenced unchecked: the id must belong to a till of this
  // tenant.
  json till(const std::string& id) { return *svc->cash().get(Reach::wholeCompany(tenant), id); }
  // Stock of the test product in one warehouse; an empty argument means the first store. A store's
  // id doubles as the id of its warehouse.
  double level(const std::string& warehouse = "") {
    return svc->stock().level(tenant, warehouse.empty() ? store : warehouse, product);
  }
  // Falls back to -1 when the document carries no printCount, so that a missing count cannot be
  // mistaken for a count of zero.
  int64_t printCount() {
    return svc->documents().byNumber(Reach::wholeCompany(tenant), number)->value("printCount", int64_t{-1});
  }
  // Works only for paths that answer a single record under "item", as customers and products do.
  std::string updatedAt(const std::string& path) { return send("GET", path).body["item"]["updatedAt"]; }
  // The number goes through uriComponent because invoice numbers hold a space and a slash, as in
  // FR 1999/9, and would otherwise split the path.
  json invoice(const std::string& n) { return send("GET", "/api/invoices/" + uriComponent(n)).body; }

  // Records some writes act on, each made on first use.
  const std::string& supplier() {
    // The id is remembered, so the record is created once per test however often the good, bad and
    // state functions ask for it. It is created by the owner and without a key, which keeps it
    // apart from the keyed write under test.
    if (supplierId.empty())
      supplierId = send("POST", "/api/suppliers", {{"name", "Distribuidora Kwanza, Lda"}}).body["item"]["id"];
    return supplierId;
  }
  // Building this body may itself create the supplier. That does not disturb the purchaseCreate
  // row, whose state counts purchases and not suppliers.
  json purchaseBody() {
    return {{"supplierId", supplier()},
            {"warehouseId", store},
            {"documentNumber", "FT 2026/77"},
            {"date", "2026-01-10"},
            {"items", json::array({{{"productId", product},
                                    {"description", "Óleo de soja 5 L"},
                                    {"quantity", 10},
                                    {"unitCost", 80},
                                    {"iva", 14}}})}};
  }
  const std::string& purchase() {
    // Creates the purchase on first use, and the supplier with it. A row that acts on a purchase
    // should touch it in its state function too, so that it exists before the first comparison.
    if (purchaseId.empty()) purchaseId = send("POST", "/api/purchases", purchaseBody()).body["item"]["id"];
    return purchaseId;
  }
  // One line for the test product. The counted quantity is the one thing that varies: 45 to
  // create, 47 to change, -1 to be refused.
  json countBody(double counted) {
    return {{"warehouseId", store}, {"lines", json::array({{{"productId", product}, {"counted", counted}}})}};
  }
  const std::string& count() {
    // The first count says 45, so the countChange row, which sends 47, makes a visible difference.
    if (countId.empty()) countId = send("POST", "/api/stock/counts", countBody(45)).body["count"]["id"];
    return countId;
  }
  // Reading the count creates it when there is none, so even a state function can write on its
  // first call. Later calls only read.
  json countNow() { return send("GET", "/api/stock/counts/" + count()).body; }

  Owner owner;
  std::string tenant, store, storeB, postoA, postoB, product, session, number;
  // Empty until the matching accessor is first called; read them through supplier(), purchase()
  // and count(), not directly.
  std::string supplierId, purchaseId, countId;
  json customer;
};

// ---- every write the queue sends, as a table ----------------------------------------------

struct Request {
  std::string method, path;
  // Null when the request has no body, which send() passes on as none.
  json body;
  // Headers other than Idempotency-Key, which the senders add to a copy. A key placed here as well
  // would go out twice, since httplib's headers are a multimap.
  httplib::Headers headers;
};

// One keyed write described by three functions. They take the fixture as an argument because the
// table is built before any test runs, when the ids they need do not exist yet; each is evaluated
// inside a test, after SetUp.
struct WriteCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores. The reach table also finds its rows by it, so a rename has to be made in both
  // places.
  const char* name;
  // Call it once per test and send the resulting Request again for a replay. Some rows read the
  // record while building, so a second call after the write could give another body or another
  // base header.
  std::function<Request(ReplayTest&)> good;
  // A refusal of the same route.
  std::function<Request(ReplayTest&)> bad;
  // What a second write would change: compared before and after a replay.
  std::function<json(ReplayTest&)> state;
  // GoogleTest finds this by argument-dependent lookup and prints the row's name on a failure
  // instead of the raw bytes of the struct.
  friend void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }
};

// Adds the record's updatedAt as it is at this moment. A replay reuses the Request and so carries
// the base from before the first write; it has to be recognised by its key and not judged as an
// edit of a stale record.
Request withBase(ReplayTest& t, Request r, const std::string& readPath) {
  r.headers.emplace("X-Base-Updated-At", t.updatedAt(readPath));
  return r;
}

class WriteReplay : public ReplayTest, public ::testing::WithParamInterface<WriteCase> {
 public:
  // Works on a copy of the headers, so the caller's Request stays without a key and can be sent
  // again with the same key or another.
  Answer sendKeyed(const Request& r, const std::string& key) {
    httplib::Headers h = r.headers;
    h.emplace("Idempotency-Key", key);
    return send(r.method, r.path, r.body, h);
  }
  json state() { return GetParam().state(*this); }
};

// Rows hold, in order, a request that succeeds, one that the same route refuses, and the figures
// to compare. The good request must change what the state function returns, since the tests check
// that it does. Every row runs in each WriteReplay test with a fresh SetUp.
const WriteCase kWrites[] = {
    {"sale",
     [](ReplayTest& t) {
       return Request{"POST", "/api/invoices", t.sale(250, "2026-12-15T09:00:00.000Z"), {}};
     },
     [](ReplayTest& t) {
       json b = t.sale(250);
       // A valid sale but for the tax number, so the refusal comes from the customer and not from
       // the till or the stock.
       b["customer"]["nif"] = "12345";
       return Request{"POST", "/api/invoices", b, {}};
     },
     [](ReplayTest& t) {
       // Looks at the three places a sale leaves its mark. The first write takes the stock from 49
       // to 48; a replay that sold again would show 47, one more document and a higher sales
       // total.
       return json{t.rows("documents"), t.till(t.session)["sales"], t.level()};
     }},
    {"cashOpen",
     [](ReplayTest& t) {
       // Uses the station without an open till.
       return Request{"POST", "/api/cash/open", {{"postoId", t.postoB}, {"openingFloat", 500}}, {}};
     },
     [](ReplayTest& t) {
       return Request{"POST", "/api/cash/open", {{"postoId", t.postoB}, {"openingFloat", -5}}, {}};
     },
     [](ReplayTest& t) { return json{t.rows("cash_sessions")}; }},
    {"cashMovement",
     [](ReplayTest& t) {
       return Request{"POST",
                      "/api/cash/" + t.session + "/movements",
                      {{"type", "sangria"}, {"amount", 300}, {"reason", "depósito no banco"}},
                      {}};
     },
     [](ReplayTest& t) {
       return Request{"POST",
                      "/api/cash/" + t.session + "/movements",
                      {{"type", "sangria"}, {"amount", 0}, {"reason", "depósito"}},
                      {}};
     },
     [](ReplayTest& t) {
       // Compares the till's own list and the table behind it, so a movement written twice shows
       // even if just one of the two repeats it.
       return json{t.till(t.session)["movements"].size(), t.rows("cash_movements")};
     }},
    {"cashClose",
     [](ReplayTest& t) {
       // The declared 1100 is the float of 1000 plus the sale of 100 made in SetUp, which leaves a
       // difference of zero.
       return Request{"POST",
                      "/api/cash/" + t.session + "/close",
                      {{"declared", {{"Dinheiro", 1100}}}, {"closedAtClient", "2026-12-15T18:00:00.000Z"}},
                      {}};
     },
     [](ReplayTest& t) {
       // Same count, but the closing time is a word and not a timestamp; the till must stay open
       // after the refusal, or the good request that follows with the same key would fail.
       return Request{"POST",
                      "/api/cash/" + t.session + "/close",
                      {{"declared", {{"Dinheiro", 1100}}}, {"closedAtClient", "ontem"}},
                      {}};
     },
     [](ReplayTest& t) {
       json s = t.till(t.session);
       // The status alone would be CLOSED after one closing or two. The closing time and the
       // figures are what a second closing would rewrite.
       return json{s["status"], s["closedAt"], s["declared"], s["difference"]};
     }},
    {"customerCreate",
     [](ReplayTest&) {
       return Request{"POST", "/api/customers", {{"name", "João Manuel"}, {"nif", "005678901LA042"}}, {}};
     },
     [](ReplayTest&) {
       // The name is a single space, not an empty string: a name of blanks has to be refused as
       // well.
       return Request{"POST", "/api/customers", {{"name", " "}}, {}};
     },
     [](ReplayTest& t) { return json{t.send("GET", "/api/customers").body["total"]}; }},
    {"customerUpdate",
     [](ReplayTest& t) {
       // Changes a copy, so the fixture's customer stays as created and its id can still be used
       // by the state function.
       json c = t.customer;
       c["name"] = "Maria Kiala Neto";
       return withBase(t, Request{"PUT", "/api/customers/" + c["id"].get<std::string>(), c, {}},
                       "/api/customers/" + c["id"].get<std::string>());
     },
     [](ReplayTest& t) {
       json c = t.customer;
       c["name"] = "";
       return Request{"PUT", "/api/customers/" + c["id"].get<std::string>(), c, {}};
     },
     [](ReplayTest& t) { return t.send("GET", "/api/customers/" + t.customer["id"].get<std::string>()).body["item"]; }},
    {"productCreate",
     [](ReplayTest&) {
       // Has an opening stock, which is why the state counts stock moves beside the products: the
       // stock could be written again without a second product.
       return Request{"POST",
                      "/api/products",
                      {{"name", "Arroz 1 kg"}, {"type", "fisico"}, {"price", 900}, {"iva", 14}, {"stock", 5}},
                      {}};
     },
     [](ReplayTest&) {
       return Request{"POST", "/api/products", {{"name", ""}, {"type", "fisico"}}, {}};
     },
     [](ReplayTest& t) {
       return json{t.send("GET", "/api/products").body["total"], t.rows("stock_moves")};
     }},
    {"productUpdate",
     [](ReplayTest& t) {
       const std::string path = "/api/products/" + t.product;
       // Starts from the record as it stands, because the PUT sends the whole product and not just
       // the new price.
       json p = t.send("GET", path).body["item"];
       p["price"] = 120;
       return withBase(t, Request{"PUT", path, p, {}}, path);
     },
     [](ReplayTest& t) {
       json p = t.send("GET", "/api/products/" + t.product).body["item"];
       p["price"] = -1;
       return Request{"PUT", "/api/products/" + t.product, p, {}};
     },
     [](ReplayTest& t) { return t.send("GET", "/api/products/" + t.product).body["item"]; }},
    {"stockAdjust",
     [](ReplayTest& t) {
       // The expected 49 is the opening stock of 50 less the unit sold in SetUp; a change to the
       // base sale must be carried over here.
       return Request{"POST",
                      "/api/stock/adjust",
                      {{"warehouseId", t.store},
                       {"productId", t.product},
                       {"qty", 40},
                       {"expectedQty", 49},
                       {"reason", "partido"}},
                      {}};
     },
     [](ReplayTest& t) {
       // The one-letter reason is what gets this refused. The missing expectedQty is not: another
       // test below adjusts without it and succeeds.
       return Request{"POST",
                      "/api/stock/adjust",
                      {{"warehouseId", t.store}, {"productId", t.product}, {"qty", 40}, {"reason", "x"}},
                      {}};
     },
     [](ReplayTest& t) {
       // The quantity is a target, not a difference: setting 40 twice leaves 40 both times. A
       // repeated adjustment therefore shows in the number of moves and not in the level.
       return json{t.level(), t.rows("stock_moves")};
     }},
    {"supplierCreate",
     [](ReplayTest&) {
       return Request{"POST", "/api/suppliers", {{"name", "Armazéns Ngola"}, {"nif", "5417999001"}}, {}};
     },
     [](ReplayTest&) {
       return Request{"POST", "/api/suppliers", {{"name", ""}}, {}};
     },
     [](ReplayTest& t) { return json{t.rows("suppliers")}; }},
    {"expenseCreate",
     [](ReplayTest&) {
       return Request{"POST",
                      "/api/expenses",
                      {{"date", "2026-01-10"},
                       {"supplierName", "Loja do Bairro"},
                       {"category", "outras"},
                       {"description", "Sacos"},
                       {"total", 1140},
                       {"iva", 14},
                       {"paymentMethod", "Dinheiro"}},
                      {}};
     },
     [](ReplayTest&) {
       return Request{"POST", "/api/expenses", {{"date", "2026-01-10"}, {"total", -1}}, {}};
     },
     [](ReplayTest& t) { return json{t.rows("expenses")}; }},
    {"purchaseCreate",
     [](ReplayTest& t) {
       return Request{"POST", "/api/purchases", t.purchaseBody(), {}};
     },
     [](ReplayTest& t) {
       json b = t.purchaseBody();
       // A purchase without lines is refused.
       b["items"] = json::array();
       return Request{"POST", "/api/purchases", b, {}};
     },
     [](ReplayTest& t) { return json{t.rows("purchases")}; }},
    {"purchaseReceive",
     [](ReplayTest& t) {
       // Receives all 10 units ordered, which brings the stock from 49 to 59; a second receipt
       // would show 69.
       return Request{
           "POST",
           "/api/purchases/" + t.purchase() + "/receive",
           {{"warehouseId", t.store}, {"items", json::array({{{"productId", t.product}, {"quantity", 10}}})}},
           {}};
     },
     [](ReplayTest& t) {
       // Names a warehouse that does not exist, on a purchase that does.
       return Request{"POST", "/api/purchases/" + t.purchase() + "/receive", {{"warehouseId", "wh_nenhum"}}, {}};
     },
     [](ReplayTest& t) {
       // The elements of a braced list are evaluated from left to right, so purchase() creates its
       // record before the table counts are taken. The status would not reveal a second receipt on
       // its own; the moves, the expenses and the level would.
       return json{t.send("GET", "/api/purchases/" + t.purchase()).body["item"]["status"], t.rows("stock_moves"),
                   t.rows("expenses"), t.level()};
     }},
    {"stockTransfer",
     [](ReplayTest& t) {
       // Moves 4 units from the first store to the second: 49 becomes 45 on one side and 0 becomes
       // 4 on the other.
       return Request{"POST",
                      "/api/stock/transfers",
                      {{"from", t.store},
                       {"to", t.storeB},
                       {"notes", "Reposição"},
                       {"items", json::array({{{"productId", t.product}, {"qty", 4}}})}},
                      {}};
     },
     [](ReplayTest& t) {
       // Source and destination are the same warehouse, which is refused.
       return Request{
           "POST",
           "/api/stock/transfers",
           {{"from", t.store}, {"to", t.store}, {"items", json::array({{{"productId", t.product}, {"qty", 4}}})}},
           {}};
     },
     [](ReplayTest& t) {
       // Reads both ends, since a transfer repeated on one side only would leave the other looking
       // right.
       return json{t.rows("stock_transfers"), t.rows("stock_moves"), t.level(), t.level(t.storeB)};
     }},
    {"countCreate",
     [](ReplayTest& t) {
       return Request{"POST", "/api/stock/counts", t.countBody(45), {}};
     },
     [](ReplayTest& t) {
       json b = t.countBody(45);
       b["lines"] = json::array();
       return Request{"POST", "/api/stock/counts", b, {}};
     },
     [](ReplayTest& t) { return json{t.rows("stock_counts")}; }},
    {"countChange",
     [](ReplayTest& t) {
       return Request{"PUT", "/api/stock/counts/" + t.count(), t.countBody(47), {}};
     },
     [](ReplayTest& t) {
       return Request{"PUT", "/api/stock/counts/" + t.count(), t.countBody(-1), {}};
     },
     [](ReplayTest& t) {
       json c = t.countNow();
       // Saving the same lines twice gives the same lines, so updatedAt is what would betray a
       // second save.
       return json{c["lines"], c["updatedAt"]};
     }},
    {"countApply",
     [](ReplayTest& t) {
       return Request{"POST", "/api/stock/counts/" + t.count() + "/apply", json::object(), {}};
     },
     [](ReplayTest&) {
       // Asks for a count that does not exist, while the state function watches the one from
       // count(), which must stay unapplied.
       return Request{"POST", "/api/stock/counts/sc_0123456789abcdef0123456789abcdef/apply", json::object(), {}};
     },
     [](ReplayTest& t) {
       // Fetched first, as this may create the count; the moves and the level are read after it.
       json c = t.countNow();
       return json{c["status"], c["lines"], t.rows("stock_moves"), t.level()};
     }},
    {"offlineSetting",
     [](ReplayTest&) {
       // Setting true twice looks the same in the settings, so for this row the
       // Idempotent-Replayed header is what tells a replay from a second write.
       return Request{"PATCH", "/api/stock/settings", {{"offlineQueue", true}}, {}};
     },
     [](ReplayTest&) {
       // The value is the word "sim" and not a boolean; it must not be taken as true.
       return Request{"PATCH", "/api/stock/settings", {{"offlineQueue", "sim"}}, {}};
     },
     [](ReplayTest& t) { return t.send("GET", "/api/stock/warehouses").body["settings"]; }},
    {"creditNote",
     [](ReplayTest& t) {
       // Credits the base sale in full. Its number is percent-encoded, as in the other invoice
       // paths.
       return Request{"POST",
                      "/api/invoices/" + uriComponent(t.number) + "/credit-note",
                      {{"mode", "full"}, {"reason", "devolução"}},
                      {}};
     },
     [](ReplayTest& t) {
       return Request{"POST", "/api/invoices/" + uriComponent(t.number) + "/credit-note", {{"mode", "nada"}}, {}};
     },
     [](ReplayTest& t) {
       return json{t.rows("documents"), t.rows("stock_moves")};
     }},
    {"printed",
     [](ReplayTest& t) {
       return Request{"POST", "/api/invoices/" + uriComponent(t.number) + "/printed", json::object(), {}};
     },
     [](ReplayTest&) {
       // A number that no document of the test has. The state still watches the base sale, whose
       // print count must not move.
       return Request{"POST", "/api/invoices/" + uriComponent("FR 1999/9") + "/printed", json::object(), {}};
     },
     [](ReplayTest& t) { return json(t.printCount()); }},
    {"warehouse",
     [](ReplayTest&) {
       return Request{"POST", "/api/stock/warehouses", {{"name", "Armazém do Cazenga"}}, {}};
     },
     [](ReplayTest&) {
       return Request{"POST", "/api/stock/warehouses", {{"name", ""}}, {}};
     },
     [](ReplayTest& t) { return json{t.rows("warehouses")}; }},
};

TEST_P(WriteReplay, TheSameKeyTwiceWritesOnceAndAnswersAgain) {
  // Built once and sent twice, so both attempts are the same in body and headers.
  const Request r = GetParam().good(*this);
  Answer first = sendKeyed(r, "k-1");
  // Only the 2xx range is checked here because rows answer 200 or 201; the replay must then repeat
  // the exact status.
  ASSERT_GE(first.status, 200) << first.body.dump();
  ASSERT_LT(first.status, 300) << first.body.dump();
  // Taken after the first write, so the comparison below shows what the second request did.
  const json after = state();
  Answer again = sendKeyed(r, "k-1");
  EXPECT_EQ(again.status, first.status) << again.body.dump();
  // Equal state is not proof enough for writes that set a value; the header shows that the stored
  // outcome was used.
  EXPECT_EQ(again.header("Idempotent-Replayed"), "true");
  EXPECT_EQ(state(), after) << "a replay wrote again";
}

TEST_P(WriteReplay, ARefusedFirstAttemptLeavesTheKeyFree) {
  // Comes before the bad request is built. Records that rows create on first use must already
  // exist by now or be left out of the figures, or else building a request would look like a
  // write.
  const json before = state();
  Answer refused = sendKeyed(GetParam().bad(*this), "k-2");
  ASSERT_GE(refused.status, 400) << refused.body.dump();
  EXPECT_EQ(state(), before) << "a refusal wrote something";
  // Same key, other body. Had the refusal bound the key, this would be answered with a 409 or as a
  // replay.
  Answer ok = sendKeyed(GetParam().good(*this), "k-2");
  EXPECT_LT(ok.status, 300) << ok.body.dump();
  EXPECT_EQ(ok.header("Idempotent-Replayed"), "") << "the refusal bound the key";
  EXPECT_NE(state(), before);
}

TEST_P(WriteReplay, AnAnswerDroppedAfterTheCommitIsRecoveredBySendingAgain) {
  const Request r = GetParam().good(*this);
  // Must run before the fault is set: some state functions read a path that starts with the
  // written one, such as the customer list, and would use up the single dropped answer.
  const json before = state();
  // Arms one dropped answer for the next request under this path. The count of 1 lets the state
  // reads and the retry below through.
  ASSERT_EQ(post("/api/test/faults", {{"pathPrefix", r.path}, {"kind", "drop"}, {"count", 1}}).status, 200);
  Answer lost = sendKeyed(r, "k-3");
  // The fixture reports a connection that ended without an answer as status 0.
  EXPECT_EQ(lost.status, 0) << "no answer at all";
  // The client saw nothing, yet the write must already be stored; without this check, a write that
  // was rolled back and then made by the retry might go unnoticed.
  const json committed = state();
  EXPECT_NE(committed, before) << "the write was committed";
  Answer retry = sendKeyed(r, "k-3");
  EXPECT_GE(retry.status, 200) << retry.body.dump();
  EXPECT_LT(retry.status, 300) << retry.body.dump();
  EXPECT_EQ(retry.header("Idempotent-Replayed"), "true");
  EXPECT_EQ(state(), committed) << "the retry wrote again";
}

// A form changed after a lost answer and sent with the old key is another request: refused, never
// answered with what the first body made.
TEST_P(WriteReplay, TheSameKeyWithAnotherBodyIsRefusedAndWritesNothing) {
  Request r = GetParam().good(*this);
  Answer first = sendKeyed(r, "k-5");
  ASSERT_LT(first.status, 300) << first.body.dump();
  const json after = state();
  // Makes sure there is an object to put the field in; the assignment below would throw on a body
  // that was an array, for instance.
  if (!r.body.is_object()) r.body = json::object();
  // Adds a field, or replaces it where the row already sends notes, as the transfer does. The body
  // differs either way while the route and the key stay the same, so the 409 can only come from
  // the body.
  r.body["notes"] = "outro pedido";
  Answer other = sendKeyed(r, "k-5");
  EXPECT_EQ(other.status, 409) << other.body.dump();
  EXPECT_EQ(other.body["code"], "IDEMPOTENCY_KEY_REUSED");
  EXPECT_EQ(other.header("Idempotent-Replayed"), "");
  EXPECT_EQ(state(), after);
}

TEST_P(WriteReplay, AKeyUsedOnAnotherRouteIsRefusedThere) {
  ASSERT_LT(sendKeyed(GetParam().good(*this), "k-4").status, 300);
  const json after = state();
  // A route of the test service that is no row of the table, so the key is foreign to it whatever
  // row is running.
  Answer other = send("POST", "/api/test/things", {{"name", "outra coisa"}}, {{"Idempotency-Key", "k-4"}});
  EXPECT_EQ(other.status, 409);
  EXPECT_EQ(other.body["code"], "IDEMPOTENCY_KEY_REUSED");
  // Nothing was created there: the refusal comes before the other route does its work.
  EXPECT_EQ(send("GET", "/api/test/things").body["total"], 0);
  EXPECT_EQ(state(), after);
}

// Names each instance after its row, so a failure says which write broke.
INSTANTIATE_TEST_SUITE_P(Routes, WriteReplay, ::testing::ValuesIn(kWrites),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- a replay passes the reach checks a fresh request would --------------------------------

// Writes whose answer holds a record of a store's warehouse, and how a replay by a member of
// the company who does not reach that warehouse is refused.
struct ReachCase {
  // Must match a name in the write table exactly; row() looks it up.
  const char* name;  // a row of kWrites
  // The status expected from a caller without reach: 403 for writes on a warehouse's stock, 404
  // where the record is a purchase or an invoice, which such a caller is told does not exist.
  int refused;
  friend void PrintTo(const ReachCase& c, std::ostream* os) { *os << c.name; }
};

const ReachCase kReachWrites[] = {
    {"stockAdjust", 403},    {"stockTransfer", 403},   {"countCreate", 403}, {"countChange", 403}, {"countApply", 403},
    {"purchaseCreate", 404}, {"purchaseReceive", 404}, {"printed", 404},     {"creditNote", 404},
};

class KeyReachTest : public ReplayTest {
 public:
  // Creates a member with the same four permissions each time, so two members differ only in their
  // stores and a refusal is about reach. Returns the sign-in token and remembers the member's id
  // for moveTo().
  std::string member(const std::string& email, json storeIds) {
    memberIds[email] = makeUser({{"email", email},
                                 {"owner", false},
                                 {"tenantId", tenant},
                                 {"permissions", {"stock", "purchases", "sell", "refund"}},
                                 {"storeIds", std::move(storeIds)}})["memberId"];
    return signIn(email)["idToken"];
  }
  // Changes the stores in the database while the member's token stays the same. The next request
  // has to go by the stored list, not by what held at sign-in. An e-mail that member() did not
  // create throws.
  void moveTo(const std::string& email, const json& storeIds) {
    Stmt q(svc->db(), "UPDATE members SET store_ids = ? WHERE id = ?");
    q.bindAll(storeIds.dump(), memberIds.at(email)).run();
  }
  // The key is fixed, so all requests a test sends through here share it, whoever the caller is.
  // An empty token would mean the owner, as in send().
  Answer keyed(const Request& r, const std::string& token) {
    httplib::Headers h = r.headers;
    h.emplace("Idempotency-Key", "alcance-1");
    return send(r.method, r.path, r.body, h, token);
  }
  std::map<std::string, std::string> memberIds;
};

class ReachReplay : public KeyReachTest, public ::testing::WithParamInterface<ReachCase> {
 public:
  const WriteCase& row() {
    for (const auto& w : kWrites)
      if (std::string(w.name) == GetParam().name) return w;
    // A name missing from the write table ends the test with a clear failure instead of running
    // off the end of the function.
    throw std::logic_error("no such write");
  }
};

TEST_P(ReachReplay, OnlyACallerWhoStillReachesTheRecordGetsTheFirstAnswerAgain) {
  // The writer needs both stores, because the transfer row moves stock from one to the other.
  const std::string writer = member("loja-a@reenvio.ao", {store, storeB});
  const std::string outsider = member("so-loja-b@reenvio.ao", {storeB});
  // Supporting records, such as the purchase to receive, are created here by the owner; the writer
  // sends just the write under test.
  const Request r = row().good(*this);
  Answer first = keyed(r, writer);
  ASSERT_GE(first.status, 200) << first.body.dump();
  ASSERT_LT(first.status, 300) << first.body.dump();
  const json after = row().state(*this);
  // Counts the stored keys too: a refused replay must neither add a key nor drop the one bound by
  // the first write.
  const int64_t keys = rows("idempotency");

  // Another member of the company, and the writer once his store A is taken away.
  moveTo("loja-a@reenvio.ao", {storeB});
  // Both send the very request that succeeded. The writer is refused as well, so having made the
  // write gives no lasting right to its answer.
  for (const std::string& token : {outsider, writer}) {
    Answer refused = keyed(r, token);
    EXPECT_EQ(refused.status, GetParam().refused) << refused.body.dump();
    if (GetParam().refused == 403) {
      EXPECT_EQ(refused.body["error"], "Não tem acesso a esta loja.");
    }
    EXPECT_EQ(refused.header("Idempotent-Replayed"), "");
    EXPECT_EQ(row().state(*this), after) << "a refused replay wrote something";
    EXPECT_EQ(rows("idempotency"), keys);
  }

  // With the store given back the same key answers again, which shows that the refusals left the
  // stored answer in place.
  moveTo("loja-a@reenvio.ao", {store, storeB});
  Answer again = keyed(r, writer);
  EXPECT_EQ(again.status, first.status) << again.body.dump();
  EXPECT_EQ(again.header("Idempotent-Replayed"), "true");
  EXPECT_EQ(again.body, first.body) << "the page reads the first answer's shape";
  EXPECT_EQ(row().state(*this), after);
}

INSTANTIATE_TEST_SUITE_P(Routes, ReachReplay, ::testing::ValuesIn(kReachWrites),
                         [](const auto& row) { return std::string(row.param.name); });

// A member created or changed by a keyed request: sent again, only who may still act on that
// member gets the stored answer.
TEST_F(KeyReachTest, AMemberWriteReplayedPassesTheMemberReachCheck) {
  // Creates a team manager limited to the given stores. It differs from member() in its
  // permissions, which include the one for managing the team.
  const auto chief = [&](const std::string& email, json storeIds) {
    memberIds[email] = makeUser({{"email", email},
                                 {"owner", false},
                                 {"tenantId", tenant},
                                 {"permissions", {"team", "sell", "discount", "cash"}},
                                 {"storeIds", std::move(storeIds)}})["memberId"];
    // The explicit conversion makes the lambda return a string; without it the return type would
    // be deduced as json.
    return signIn(email)["idToken"].get<std::string>();
  };
  const std::string writer = chief("chefe-a@reenvio.ao", {store});
  const std::string outsider = chief("chefe-b@reenvio.ao", {storeB});
  json body{{"name", "Ana Bela"},      {"username", "ana.bela"}, {"role", "caixa"}, {"storeIds", {store}},
            {"perms", json::object()}, {"discountLimit", 0},     {"pin", "2468"}};
  // Adds no key of its own: these requests already carry theirs, since the test uses two different
  // ones.
  const auto sendAs = [&](const Request& r, const std::string& token) {
    return send(r.method, r.path, r.body, r.headers, token);
  };
  const Request create{"POST", "/api/team/members", body, {{"Idempotency-Key", "membro-1"}}};
  Answer created = sendAs(create, writer);
  ASSERT_EQ(created.status, 201) << created.body.dump();
  const std::string id = created.body["member"]["id"];
  // The change is sent without the PIN, which has a route of its own.
  body.erase("pin");
  body["name"] = "Ana Bela Kiala";
  const Request change{"PUT", "/api/team/members/" + id, body, {{"Idempotency-Key", "membro-2"}}};
  Answer changed = sendAs(change, writer);
  ASSERT_EQ(changed.status, 200) << changed.body.dump();
  // Counted once both writes are done, so the replays below must leave it as it is.
  const int64_t members = rows("members");

  // The outsider goes first, to show that a refusal does not spoil the key for the writer.
  for (const auto& [request, first] : {std::pair{create, created}, std::pair{change, changed}}) {
    Answer refused = sendAs(request, outsider);
    EXPECT_EQ(refused.status, 403) << request.method << refused.body.dump();
    EXPECT_EQ(refused.body["code"], "MEMBER_OUT_OF_REACH") << request.method;
    EXPECT_EQ(refused.header("Idempotent-Replayed"), "");
    Answer again = sendAs(request, writer);
    EXPECT_EQ(again.status, first.status) << request.method << again.body.dump();
    EXPECT_EQ(again.header("Idempotent-Replayed"), "true") << request.method;
    // The creation is sent again after the member was renamed, yet it must answer as it did before
    // the rename: this route returns the stored answer, unlike the till.
    EXPECT_EQ(again.body, first.body) << request.method;
  }
  EXPECT_EQ(rows("members"), members);
}

// The adjustment's own move tells its warehouse: a replay naming another one is still refused.
TEST_F(KeyReachTest, AnAdjustmentReplayedNamingAnotherWarehouseIsStillRefused) {
  const std::string writer = member("loja-a@reenvio.ao", {store});
  const std::string outsider = member("so-loja-b@reenvio.ao", {storeB});
  // Carries an id chosen by the sender and no expectedQty, so the adjustment sets 40 whatever the
  // level was.
  json body{{"id", "ad_reenvio_1"}, {"warehouseId", store}, {"productId", product}, {"qty", 40}, {"reason", "partido"}};
  Answer first = keyed({"POST", "/api/stock/adjust", body, {}}, writer);
  ASSERT_EQ(first.status, 200) << first.body.dump();
  // Sent again as it was by someone who does not reach its warehouse: refused as a read would be.
  Answer same = keyed({"POST", "/api/stock/adjust", body, {}}, outsider);
  // Any refusal will do here; what matters is that the answer does not give away the level.
  EXPECT_GE(same.status, 400) << same.body.dump();
  EXPECT_FALSE(same.body.contains("level")) << same.body.dump();
  // Naming a warehouse they do reach is another body under the key: refused before anything else.
  body["warehouseId"] = storeB;
  // The body no longer matches the key, so this is a 409 even though the caller does reach the
  // warehouse now named.
  Answer refused = keyed({"POST", "/api/stock/adjust", body, {}}, outsider);
  EXPECT_EQ(refused.status, 409) << refused.body.dump();
  EXPECT_EQ(refused.body["code"], "IDEMPOTENCY_KEY_REUSED");
  // The first adjustment stands, and the warehouse named in the altered request was not touched.
  EXPECT_EQ(level(), 40);
  EXPECT_EQ(level(storeB), 0);
}

TEST_F(KeyReachTest, AConversionReplayedIsReadAsItsReceiptWould) {
  // A proforma has no till and no payment, which is why it is written out here and not taken from
  // sale().
  json proforma{{"invoiceType", "PROFORMA"},
                {"customer", {{"name", "Consumidor final"}, {"nif", "999999999"}}},
                {"items", json::array({line(product, 100)})},
                {"scheme", "M00"},
                {"validityDays", 30}};
  Answer pf = send("POST", "/api/invoices", proforma);
  ASSERT_EQ(pf.status, 201) << pf.body.dump();
  const std::string writer = member("loja-a@reenvio.ao", {store});
  const std::string outsider = member("so-loja-b@reenvio.ao", {storeB});
  const Request r{"POST",
                  "/api/invoices/" + uriComponent(pf.body["invoice"]["invoiceNumber"].get<std::string>()) +
                      "/convert-to-receipt",
                  {{"paymentMethod", "Dinheiro"}},
                  {}};
  // The conversion issues a receipt, so a replay that ran again would issue a second one; the
  // document count below guards against it.
  Answer first = keyed(r, writer);
  ASSERT_EQ(first.status, 200) << first.body.dump();
  const int64_t documents = rows("documents");
  Answer refused = keyed(r, outsider);
  EXPECT_EQ(refused.status, 404) << refused.body.dump();
  EXPECT_EQ(rows("documents"), documents);
  Answer again = keyed(r, writer);
  EXPECT_EQ(again.status, 200) << again.body.dump();
  // Compares the receipt's number and not the whole body: it must be the same document, while its
  // other fields may be read afresh.
  EXPECT_EQ(again.body["invoice"]["invoiceNumber"], first.body["invoice"]["invoiceNumber"]);
}

// ---- answers of a replay -------------------------------------------------------------------

TEST_F(ReplayTest, AReplayAnswersTheTillAsItStandsNotTheFirstCopy) {
  const std::string path = "/api/cash/" + session + "/movements";
  const json body{{"type", "entrada"}, {"amount", 200}, {"reason", "reforço de trocos"}};
  ASSERT_EQ(send("POST", path, body, {{"Idempotency-Key", "mv-1"}}).status, 200);
  // Changes the till between the two identical movements, so a stored copy and a fresh reading
  // would differ.
  ASSERT_EQ(send("POST", "/api/invoices", sale(70), {{"Idempotency-Key", "venda-2"}}).status, 201);
  Answer again = send("POST", path, body, {{"Idempotency-Key", "mv-1"}});
  EXPECT_EQ(again.header("Idempotent-Replayed"), "true");
  // The sale from SetUp and the one just made; the stored first answer would say 1. The movement
  // is still counted once.
  EXPECT_EQ(again.body["session"]["sales"]["count"], 2) << "the sale made after the first answer";
  EXPECT_EQ(again.body["session"]["movements"].size(), 1u);
}

TEST_F(ReplayTest, AReplayOfASaleShowsItsTaxAuthorityStateNow) {
  ASSERT_EQ(
      post("/api/test/agt", {{"number", number}, {"outcome", "VALID"}, {"now", true}}, bearer(owner.idToken)).status,
      200);
  Answer again = send("POST", "/api/invoices", sale(100), {{"Idempotency-Key", "venda-base"}});
  EXPECT_EQ(again.status, 201);
  EXPECT_EQ(again.body["invoice"]["invoiceNumber"], number);
  EXPECT_EQ(again.body["invoice"]["agtStatus"], "VALID");
}

// A sale tried online whose answer was lost goes to the queue, which stamps its time of sale: the
// queued resend is the same sale. Anything else changed under its key is refused.
TEST_F(ReplayTest, AQueuedResendMayAddItsTimeOfSaleAndNothingElse) {
  const int64_t before = rows("documents");
  Answer online = send("POST", "/api/invoices", sale(80), {{"Idempotency-Key", "venda-perdida"}});
  ASSERT_EQ(online.status, 201) << online.body.dump();
  Answer queued = send("POST", "/api/invoices", sale(80, "2026-12-15T10:00:00.000Z"),
                       {{"Idempotency-Key", "venda-perdida"}});
  EXPECT_EQ(queued.status, 201) << queued.body.dump();
  EXPECT_EQ(queued.header("Idempotent-Replayed"), "true");
  EXPECT_EQ(queued.body["invoice"]["invoiceNumber"], online.body["invoice"]["invoiceNumber"]);
  json paidOtherwise = sale(80, "2026-12-15T10:00:00.000Z");
  // Keeps the time of sale, already accepted by the replay above, and changes the payment method
  // alone.
  paidOtherwise["pos"]["payments"][0]["method"] = "TPA";
  EXPECT_EQ(send("POST", "/api/invoices", paidOtherwise, {{"Idempotency-Key", "venda-perdida"}}).body["code"],
            "IDEMPOTENCY_KEY_REUSED");
  // Three requests under one key have made one document.
  EXPECT_EQ(rows("documents"), before + 1);
}

// A computer whose clock runs ahead would date a sale after it was issued: beyond a few minutes
// the service dates it itself and keeps the claimed time beside it; the sale is still issued.
TEST_F(ReplayTest, ATimeOfSaleAheadOfTheServiceIsNotBelieved) {
  // Each case gives an offset from the service's clock in milliseconds and says whether the
  // claimed time is kept as the time of sale.
  struct Case {
    const char* name;
    int64_t aheadMs;
    bool believed;
  } cases[] = {
      {"an hour in the past", -3600 * 1000, true},
      {"a minute ahead, within the tolerance", 60 * 1000, true},
      {"an hour ahead", 3600 * 1000, false},
      {"a day ahead", 86400 * 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken from the service's own clock, since that is what the claimed time is judged against.
    const int64_t now = svc->clock().nowMs();
    const std::string claimed = isoFromMs(now + c.aheadMs);
    // Each case has its own key; with a shared one, the second case would be refused as a changed
    // body.
    Answer a = send("POST", "/api/invoices", sale(10, claimed),
                    {{"Idempotency-Key", std::string("relogio-") + c.name}});
    ASSERT_EQ(a.status, 201) << a.body.dump();
    const json& doc = a.body["invoice"];
    if (c.believed) {
      EXPECT_EQ(doc["soldOfflineAt"], claimed);
      EXPECT_FALSE(doc.contains("soldOfflineAtClaimed"));
    } else {
      // The claim is kept word for word, but under another name.
      EXPECT_EQ(doc["soldOfflineAtClaimed"], claimed);
      const int64_t dated = *msFromIso(doc["soldOfflineAt"].get<std::string>());
      // The service's own date must fall between the clock read before the request and the clock
      // read after it.
      EXPECT_GE(dated, now);
      EXPECT_LE(dated, svc->clock().nowMs());
    }
  }
}

// Answers stored before bodies were compared have no digest: their replays still answer, so the
// sales queued before an upgrade are not refused when they are sent again.
TEST_F(ReplayTest, AnAnswerStoredWithoutADigestStillReplays) {
  Answer first = send("POST", "/api/test/things", {{"name", "Antigo"}}, {{"Idempotency-Key", "antes"}});
  ASSERT_EQ(first.status, 201) << first.body.dump();
  // Empties the digest to imitate such an old row.
  svc->db().exec("UPDATE idempotency SET body_digest = '' WHERE key = 'antes'");
  // Sends a body with an extra field on purpose. With a digest stored this would be refused as
  // another body; without one there is nothing to compare, and the key alone decides.
  Answer again = send("POST", "/api/test/things", {{"name", "Antigo"}, {"notes", "n"}}, {{"Idempotency-Key", "antes"}});
  EXPECT_EQ(again.status, 201) << again.body.dump();
  EXPECT_EQ(again.header("Idempotent-Replayed"), "true");
}

// The stored answers are pruned after a while; the sale is not: its key stays with it.
TEST_F(ReplayTest, ASaleSentAgainAfterItsStoredAnswerWasPrunedIsStillOneDocument) {
  // With no stored answers left, the sale can be recognised only by the key kept with its
  // document.
  svc->db().exec("DELETE FROM idempotency");
  const int64_t before = rows("documents");
  Answer again = send("POST", "/api/invoices", sale(100), {{"Idempotency-Key", "venda-base"}});
  EXPECT_EQ(again.status, 201) << again.body.dump();
  EXPECT_EQ(again.body["invoice"]["invoiceNumber"], number);
  EXPECT_EQ(rows("documents"), before);
  // The till is checked as well, since a sale could be counted again without a second document.
  EXPECT_EQ(till(session)["sales"]["count"], 1);
  // The sale's key on a credit note is another request, not this document.
  svc->db().exec("DELETE FROM idempotency");
  // The stored answers are cleared once more because the resend above may have left a new one. The
  // refusal then has to come from the document's key.
  Answer credit = send("POST", "/api/invoices/" + uriComponent(number) + "/credit-note",
                       {{"mode", "full"}, {"reason", "erro"}}, {{"Idempotency-Key", "venda-base"}});
  EXPECT_EQ(credit.body["code"], "IDEMPOTENCY_KEY_REUSED");
  EXPECT_EQ(rows("documents"), before);
}

TEST_F(ReplayTest, AStationRegisteredAgainGetsANewSecretAndNoneIsStored) {
  const std::string path = "/api/team/postos/" + postoB + "/register";
  Answer first = send("POST", path, json::object(), {{"Idempotency-Key", "reg-1"}});
  ASSERT_EQ(first.status, 200) << first.body.dump();
  Answer again = send("POST", path, json::object(), {{"Idempotency-Key", "reg-1"}});
  EXPECT_EQ(again.header("Idempotent-Replayed"), "true");
  ASSERT_TRUE(again.body["secret"].is_string());
  // The one replay here that is meant to differ from the first answer: the secret is not kept, so
  // a new one has to be made.
  EXPECT_NE(again.body["secret"], first.body["secret"]) << "the lost secret is replaced, not replayed";
  // Looks at the stored row itself. The first secret must not appear anywhere in its text, and the
  // field must be absent, not merely blank.
  Stmt q(svc->db(), "SELECT body FROM idempotency WHERE key = 'reg-1'");
  ASSERT_TRUE(q.step());
  EXPECT_EQ(q.text(0).find(first.body["secret"].get<std::string>()), std::string::npos);
  EXPECT_FALSE(json::parse(q.text(0)).contains("secret"));
}

// ---- the document behind a key ----------------------------------------------------------------

TEST_F(ReplayTest, TheDocumentOfAKeyIsReadWithoutIssuingAnything) {
  const int64_t before = rows("documents");
  Answer byKey = send("GET", "/api/invoices/by-key/venda-base");
  ASSERT_EQ(byKey.status, 200) << byKey.body.dump();
  // A page can therefore treat both lookups alike.
  EXPECT_EQ(byKey.body, invoice(number)) << "the shape of the lookup by number";
  EXPECT_EQ(send("GET", "/api/invoices/by-key/nunca-enviada").status, 404);
  EXPECT_EQ(rows("documents"), before);
  // A key with characters that need encoding.
  ASSERT_EQ(send("POST", "/api/invoices", sale(10), {{"Idempotency-Key", "op/1 ç"}}).status, 201);
  // The slash has to be encoded to stay inside one path segment; the space and the ç are encoded
  // with it.
  EXPECT_EQ(send("GET", "/api/invoices/by-key/" + uriComponent("op/1 ç")).status, 200);
  // Words of the number routes are keys here, not numbers.
  ASSERT_EQ(send("POST", "/api/invoices", sale(10), {{"Idempotency-Key", "pdf"}}).status, 201);
  // The key equals a word that ends other invoice paths; the answer must be the document as JSON,
  // not a file.
  Answer pdf = send("GET", "/api/invoices/by-key/pdf");
  EXPECT_EQ(pdf.status, 200);
  EXPECT_TRUE(pdf.body.contains("local"));
}

TEST_F(ReplayTest, TheDocumentOfAKeyIsOnlyTheCallersCompanyAndStores) {
  Owner other = makeOwner("outro@reenvio.ao");
  // Another company's owner gets the same 404 as for a key never sent, so the answer does not
  // reveal that the key exists.
  EXPECT_EQ(get("/api/invoices/by-key/venda-base", bearer(other.idToken)).status, 404);
  makeUser({{"email", "loja-b@reenvio.ao"},
            {"owner", false},
            {"tenantId", tenant},
            {"permissions", {"sell"}},
            {"storeIds", {storeB}}});
  const std::string memberB = signIn("loja-b@reenvio.ao")["idToken"];
  EXPECT_EQ(get("/api/invoices/by-key/venda-base", bearer(memberB)).status, 404);
  makeUser({{"email", "stock@reenvio.ao"}, {"owner", false}, {"tenantId", tenant}, {"permissions", {"stock"}}});
  // Here it is the permission that is missing, not the reach, and so the answer is 403 and not
  // 404.
  EXPECT_EQ(get("/api/invoices/by-key/venda-base", bearer(signIn("stock@reenvio.ao")["idToken"])).status, 403);
}

// The key stays the sale's after its stored answer is pruned: a member of the other store who sends
// it gets no sale back and has none issued under it.
TEST_F(ReplayTest, AKeyOfAnotherStoresSaleIssuesNothingOnceItsAnswerIsPruned) {
  makeUser({{"email", "loja-b@reenvio.ao"},
            {"owner", false},
            {"tenantId", tenant},
            {"permissions", {"sell", "refund"}},
            {"storeIds", {storeB}}});
  const std::string memberB = signIn("loja-b@reenvio.ao")["idToken"];
  svc->db().exec("DELETE FROM idempotency");
  const int64_t before = rows("documents");
  // A sale without a till or a product of the first store, so a member of the second store could
  // otherwise issue it; the key is what stands in the way.
  const json plain{{"invoiceType", "FR"},
                   {"customer", {{"name", "Consumidor final"}, {"nif", "999999999"}}},
                   {"items", json::array({{{"description", "Pão"}, {"quantity", 1}, {"unitPrice", 100}, {"iva", 0}}})},
                   {"paymentMethod", "Dinheiro"},
                   {"scheme", "M00"}};
  Answer refused = send("POST", "/api/invoices", plain, {{"Idempotency-Key", "venda-base"}}, memberB);
  EXPECT_EQ(refused.status, 404) << refused.body.dump();
  EXPECT_FALSE(refused.body.contains("invoice"));
  EXPECT_EQ(rows("documents"), before);
  // The owner still gets the original sale, so the refused attempt did not take the key over.
  Answer again = send("POST", "/api/invoices", sale(100), {{"Idempotency-Key", "venda-base"}});
  EXPECT_EQ(again.status, 201) << again.body.dump();
  EXPECT_EQ(again.body["invoice"]["invoiceNumber"], number);
}

// ---- a till closed before its sales arrived ---------------------------------------------------

TEST_F(ReplayTest, ASaleMadeOfflineIsCountedInItsTillEvenWhenTheTillWasClosedFirst) {
  // The drawer held the float, the online sale and the sale still on its way: 1000 + 100 + 50.
  Answer closed = send("POST", "/api/cash/" + session + "/close", {{"declared", {{"Dinheiro", 1150}}}});
  ASSERT_EQ(closed.status, 200) << closed.body.dump();
  // Declared 1150 less the 1100 known so far (1000 + 100) leaves 50 too much, until the late sale
  // arrives.
  EXPECT_DOUBLE_EQ(closed.body["session"]["difference"]["Dinheiro"].get<double>(), 50);
  // The time of sale marks it as made offline; that is what lets it into a closed till.
  Answer late = send("POST", "/api/invoices", sale(50, "2026-12-15T17:40:00.000Z"), {{"Idempotency-Key", "tarde"}});
  ASSERT_EQ(late.status, 201) << late.body.dump();
  const json s = till(session);
  EXPECT_EQ(s["status"], "CLOSED");
  EXPECT_EQ(s["sales"]["count"], 2);
  // The late 50 raises the expected cash from 1100 to 1150, which brings the difference down to
  // zero.
  EXPECT_DOUBLE_EQ(s["expected"]["Dinheiro"].get<double>(), 1150);
  EXPECT_DOUBLE_EQ(s["difference"]["Dinheiro"].get<double>(), 0);
  EXPECT_DOUBLE_EQ(s["declared"]["Dinheiro"].get<double>(), 1150) << "the count stays as declared";
  // A sale made online on a till that is closed is still refused: the cashier opens one.
  Answer online = send("POST", "/api/invoices", sale(30), {{"Idempotency-Key", "agora"}});
  // The same till and no time of sale: this one is refused, and the count of 2 below shows that it
  // left no trace.
  EXPECT_EQ(online.body["code"], "NO_OPEN_CASH_SESSION");
  EXPECT_EQ(till(session)["sales"]["count"], 2);
}

TEST_F(ReplayTest, AClosingSentAfterItsSessionsSalesCountsThemAll) {
  for (const char* at : {"2026-12-15T10:00:00.000Z", "2026-12-15T10:05:00.000Z", "2026-12-15T10:10:00.000Z"})
    ASSERT_EQ(send("POST", "/api/invoices", sale(20, at), {{"Idempotency-Key", std::string("off-") + at}}).status, 201);
  // Three sales of 20 on top of 1100 give the 1160 declared. Had one been missed, the difference
  // would be 20 and the count 3.
  Answer closed = send("POST", "/api/cash/" + session + "/close",
                       {{"declared", {{"Dinheiro", 1160}}}, {"closedAtClient", "2026-12-15T10:30:00.000Z"}},
                       {{"Idempotency-Key", "op_fecho"}});
  ASSERT_EQ(closed.status, 200) << closed.body.dump();
  EXPECT_EQ(closed.body["session"]["sales"]["count"], 4);
  EXPECT_DOUBLE_EQ(closed.body["session"]["difference"]["Dinheiro"].get<double>(), 0);
  // The time given by the station is kept under its own name.
  EXPECT_EQ(closed.body["session"]["closedAtClient"], "2026-12-15T10:30:00.000Z");
}

// ---- the route table ----------------------------------------------------------------------------

// Writes a key means nothing for, each with why. Every other write honours Idempotency-Key.
const std::map<std::string, const char*> kWithoutKey{
    {"POST /api/auth/proxy/signin", "sign-in: sent straight, never queued; no company scopes a key"},
    {"POST /api/auth/proxy/signup", "account creation: sent straight, never queued; one account per e-mail"},
    {"POST /api/auth/proxy/resend-verification", "sends a message: sent straight, never queued"},
    {"POST /api/auth/proxy/reset", "sends a message: sent straight, never queued"},
    {"POST /api/auth/proxy/action", "one-time code: used once, a repeat is refused by the code itself"},
    {"POST /api/auth/proxy/refresh", "token exchange: sent straight; the refresh token is the credential"},
    {"POST /api/auth/posto/staff", "station roster: a read sent as POST for its secret"},
    {"POST /api/auth/posto/pin", "station sign-in: sent straight, never queued"},
    {"POST /api/auth/staff/signin", "staff sign-in: sent straight, never queued"},
    {"POST /api/auth/sync", "the caller's own profile: a key shared in the company must not answer another person"},
    {"PATCH /api/auth/me", "the caller's own profile: a key shared in the company must not answer another person"},
    {"POST /api/auth/logout", "ends the session it is sent with; a repeat finds none"},
    {"PUT /api/uploads/:token", "the address is the credential, used once; its bytes stream outside the transaction"},
    {"POST /api/products/:id/file/upload-url", "hands out a new upload address (a credential, never stored)"},
    {"POST /api/team/members/:id/pin", "hashes outside every transaction; the same PIN set again is one PIN"},
    {"POST /api/team/members/:id/password", "hashes outside every transaction; the same password set again is one"},
    {"POST /api/invoices/refresh-pending", "asks the tax authority for news; a repeat asks again"},
    {"POST /api/invoices/:id/fe-status", "asks the tax authority for news; a repeat asks again"},
    {"POST /api/ruxi/chat", "a question answered as a stream, never queued; a repeat is a new question"},
};

TEST(RouteTable, EveryWriteHonoursIdempotencyKeyOrSaysWhyNot) {
  // A service of its own, without a company or a request: the test reads nothing but the
  // registered routes.
  Service svc(testSettings());
  std::set<std::string> seen;
  for (const Route& r : svc.router().routes()) {
    // Reads change nothing, and the test routes are not part of the product.
    if (r.method == "GET" || r.pattern.rfind("/api/test/", 0) == 0) continue;
    // Method, a space and the pattern with its placeholders, such as ":id"; entries of the list
    // must be spelled the same way to match.
    const std::string name = r.method + " " + r.pattern;
    seen.insert(name);
    if (kWithoutKey.count(name)) {
      // The list is checked in both directions: a route that starts to take a key has to leave it.
      EXPECT_FALSE(r.idempotent) << name << " is on the list of writes without a key, but takes one";
      continue;
    }
    EXPECT_TRUE(r.idempotent) << name << " does not honour Idempotency-Key: a replay after a lost answer "
                              << "would write it twice (set Route::idempotent, or list it here with why)";
    // The key is checked and bound inside the request's transaction; a route that runs outside
    // it would hold the write lock through its slow work.
    EXPECT_TRUE(r.serialised) << name << " takes a key but runs outside the request's transaction";
  }
  // Catches entries left behind when a route is renamed or removed; they would otherwise excuse a
  // later route of the same name.
  for (const auto& [name, why] : kWithoutKey) EXPECT_TRUE(seen.count(name)) << name << " is listed but not a route";
}

}  // namespace
}  // namespace zcloud::testing
