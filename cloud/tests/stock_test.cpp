// Stock over HTTP: the warehouses (a store's carries the store's id, "principal" names the main
// one), adjustments applied as a difference so that a sale in between is kept, replays applied
// once, the negative-stock rule of the moves other modules record, and the settings.
#include <map>
#include <algorithm>
#include <random>
#include <thread>

#include "domain/money.h"
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

// Runs the stock rules against a company made afresh for each test: one owner, one store and one
// physical product that opens at 10 units with an alert at 3. SetUp leaves the owner's headers and
// the three ids in fields, and send, adjustment and level build on them. Tests write either over
// HTTP or straight through svc->stock(), then read back, often by the other way, so the routes and
// the service have to agree. The store's id doubles as the id of its warehouse. Quantities here
// are in units, while the tables queried directly hold thousandths and cents.
class StockTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    owner = makeOwner("dona@stock.ao");
    auth = bearer(owner.idToken);
    tenant = owner.user["tenantId"];
    store = owner.user["stores"][0]["id"];
    // Many figures below count from this opening stock of 10 and alert of 3; changing either one
    // means redoing those sums.
    json body{{"name", "Óleo de soja 5 L"},
              {"type", "fisico"},
              {"price", 7200},
              {"iva", 14},
              {"stock", 10},
              {"stockAlert", 3},
              {"code", "ALI-003"}};
    Answer a = call("POST", "/api/products", &body, auth);
    EXPECT_EQ(a.status, 201) << a.body.dump();
    product = a.body["item"]["id"];
  }
  Answer send(const std::string& method, const std::string& path, const json& body = json()) {
    // A null json, which is the default, sends no body. An empty object would be sent as one, so a
    // route that needs a body must be given at least that.
    return call(method, path, body.is_null() ? nullptr : &body, auth);
  }
  // qty is what was counted and expectedQty what the screen showed; the difference is what gets
  // applied, so 8 against 10 takes 2 off whatever the level is by then. The id is what lets a
  // repeated request be recognised.
  json adjustment(const std::string& id, double qty, double expected) {
    return {{"id", id},   {"warehouseId", store}, {"productId", product},
            {"qty", qty}, {"reason", "contagem"}, {"expectedQty", expected}};
  }
  double level() { return svc->stock().level(tenant, store, product); }
  Owner owner;
  httplib::Headers auth;
  std::string tenant, store, product;
};

// The list's summary is kept with each write; after any mix of creations, changes of type, alert
// and cost, moves in two warehouses and removals it must be what adding up the catalogue gives.
TEST_F(StockTest, TheSummaryIsWhatAddingUpTheCatalogueGivesAfterEveryWrite) {
  auto central = svc->stock().createWarehouse(Reach::wholeCompany(tenant), "Depósito");
  ASSERT_TRUE(central);
  const std::vector<std::string> warehouses{store, central->id};
  // Works the summary out again from the tables, so that the kept figures are compared with
  // something that does not come from them.
  auto scanned = [&](const std::string& warehouse) {
    // The LEFT JOIN keeps products that have no level row in this warehouse, and they count as 0:
    // with an alert of 0 or more such a product is low. The outer IFNULLs matter when no physical
    // product is left, since SUM over no rows gives NULL.
    Stmt q(svc->db(),
           "SELECT COUNT(*), IFNULL(SUM(IFNULL(l.qty_milli, 0) < 0 OR (p.stock_alert_milli IS NOT NULL AND "
           "IFNULL(l.qty_milli, 0) <= p.stock_alert_milli)), 0), IFNULL(SUM(IFNULL(l.qty_milli, 0) * "
           "IFNULL(p.cost_cents, 0)), 0) FROM products "
           "p LEFT JOIN stock_levels l ON l.tenant_id = p.tenant_id AND l.warehouse_id = ?2 AND l.product_id = p.id "
           "WHERE p.tenant_id = ?1 AND p.type = 'fisico'");
    q.bindAll(tenant, warehouse);
    q.step();
    // Thousandths times cents gives thousandths of a cent, and adding 500 before dividing by 1000
    // rounds a positive sum to the nearest cent: 2.5 units at 33 cents is 82500, then 83000 / 1000
    // = 83 cents.
    return json{{"products", q.integer(0)}, {"low", q.integer(1)}, {"value", fromCents((q.integer(2) + 500) / 1000)}};
  };
  // The seed is fixed and the standard fixes what mt19937 yields, so a failing step comes back on
  // the next run. A standard distribution in place of the modulo could give other picks with
  // another library.
  std::mt19937 rng(20261215);
  // Gives 0 to n - 1; n must be above zero.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::vector<std::string> products{product};
  // "fisico" stands twice so that about half of the picks are products that count in the summary.
  const char* types[] = {"fisico", "fisico", "servico", "digital"};
  // Lays the changes over the whole product as read and writes it all back. A null among the
  // changes is stored as null in the body rather than dropping the key. Answers 1 for an accepted
  // update and 0 for a refusal, which this test allows.
  auto changeProduct = [&](const std::string& id, const json& changes) {
    auto body = svc->products().get(Reach::wholeCompany(tenant), id, {true});
    if (!body) return 0;
    body->update(changes);
    return svc->products().update(Reach::wholeCompany(tenant), id, *body, std::nullopt, {true}) ? 1 : 0;
  };
  int changed = 0;
  for (int step = 0; step < 200; ++step) {
    // This refers into the vector: the push_back of case 0 may move the strings and the erase of
    // case 3 shifts them, so neither case may use id after that call.
    const std::string& id = products[pick(static_cast<int>(products.size()))];
    // One in four is no alert; the others run from -1 to 6, so that negative, zero and positive
    // alerts all meet the levels.
    json alert = pick(4) == 0 ? json(nullptr) : json(pick(8) - 1);
    // Two of the six outcomes fall to default, so about a third of the steps are moves.
    switch (pick(6)) {
      case 0: {
        json body{{"name", "Produto " + std::to_string(step)}, {"type", types[pick(4)]}, {"price", 100}, {"iva", 14}};
        // Stock, alert and cost go only with a physical product; the other types are created
        // without them.
        if (body["type"] == "fisico") body.update({{"stock", pick(6)}, {"stockAlert", alert}, {"cost", pick(90)}});
        if (auto made = svc->products().create(Reach::wholeCompany(tenant), body, {true}, warehouses[pick(2)], "teste"))
          products.push_back(made->item["id"]);
        break;
      }
      case 1:
        // The cost is null one time in four, so that products go from having a value to having
        // none and back.
        changed += changeProduct(id, {{"stockAlert", alert}, {"cost", pick(4) ? json(pick(90)) : json()}});
        break;
      case 2:
        // A change to or from "fisico" puts the product into the summary or takes it out, in both
        // warehouses at once.
        changed += changeProduct(id, {{"type", types[pick(4)]}});
        break;
      case 3:
        // The last product is kept, as an empty list would make the pick at the top of the loop
        // divide by zero.
        if (products.size() > 1 && pick(3) == 0) {
          EXPECT_TRUE(svc->products().remove(Reach::wholeCompany(tenant), id, "teste").ok());
          products.erase(std::find(products.begin(), products.end(), id));
        }
        break;
      // The quantity runs from -4.5 to 3.5 in whole steps, so levels get fractions and pass below
      // zero. The result is dropped on purpose: the summary has to hold after a refused move too.
      default:
        (void)svc->stock().recordMove(tenant, {warehouses[pick(2)], id, "adjust", pick(9) - 4.5, "", "contagem"});
    }
    // Both warehouses are compared at each step, because a change to a product touches the summary
    // of each while a move touches one.
    for (const auto& w : warehouses) {
      const json summary = (*svc->stock().levels(Reach::wholeCompany(tenant),
                                                 {w, "", false, PageRequest{}}))["summary"];
      // Stops at the first difference, so that the step named is the one that brought it in.
      ASSERT_EQ(summary, scanned(w)) << "passo " << step << " armazém " << w;
    }
  }
  // Guards against a hollow run: were nearly all updates refused, the comparisons above would
  // prove little. About 67 of the 200 steps try one.
  EXPECT_GT(changed, 40);
  // At most 201 products can exist, and those in alert are fewer still in practice, so one page of
  // 200 is meant to hold them all and the number of rows can be set against the count.
  Answer low = send("GET", "/api/stock?low=1&pageSize=200");
  EXPECT_EQ(low.body["total"], low.body["summary"]["low"]);
  EXPECT_EQ(low.body["items"].size(), low.body["summary"]["low"].get<size_t>());
}

// Selling without stock promises "negativo e em alerta": a level below zero is in alert whether
// or not its product has an alert level, in the list, its count, the filter and the draft of
// what is missing; zero without an alert level is not.
TEST_F(StockTest, ANegativeLevelIsInAlertWithOrWithoutAnAlertLevel) {
  // The name also becomes the product's name, which is how the draft's line is found at the end.
  struct Case {
    const char* name;
    json alert;
    double qty;
    bool low;
  } cases[] = {
      {"negative without an alert level", nullptr, -2, true},
      {"negative below its alert level", 3, -2, true},
      {"zero without an alert level", nullptr, 0, false},
      {"positive without an alert level", nullptr, 4, false},
      {"at its alert level", 3, 3, true},
      {"above its alert level", 3, 4, false},
  };
  // The draft purchase at the end needs a supplier to be addressed to.
  const std::string supplier =
      send("POST", "/api/suppliers", {{"name", "Grossista"}, {"nif", "5000000000"}}).body["item"].value("id", "");
  ASSERT_TRUE(svc->stock().recordMove(tenant, {store, product, "adjust", -10, "", "contagem"}));  // 10 -> 0, alert 3
  std::map<std::string, bool> expected{{product, true}};
  // Starts at 1 for the fixture's product, now at 0 with an alert of 3. Three of the cases are
  // low, so the total comes to 4.
  int inAlert = 1;
  for (const auto& c : cases) {
    json body{{"name", c.name}, {"type", "fisico"}, {"price", 100}, {"iva", 14}, {"stockAlert", c.alert}};
    Answer made = send("POST", "/api/products", body);
    ASSERT_EQ(made.status, 201) << made.body.dump();
    const std::string id = made.body["item"]["id"];
    // The product was created without stock, so the move's quantity becomes its level. An "adjust"
    // move may go to -2 with selling without stock off, where a "sale" would be refused.
    ASSERT_TRUE(svc->stock().recordMove(tenant, {store, id, "adjust", c.qty, "", "contagem"}));
    expected[id] = c.low;
    inAlert += c.low;
  }
  Answer all = send("GET", "/api/stock?pageSize=200");
  ASSERT_EQ(all.status, 200) << all.body.dump();
  // A row for a product that is not in the map makes at() throw, so an unexpected row fails the
  // test as well.
  for (const auto& row : all.body["items"])
    EXPECT_EQ(row.value("low", false), expected.at(row.value("productId", ""))) << row.dump();
  EXPECT_EQ(all.body["summary"]["low"], inAlert);
  Answer low = send("GET", "/api/stock?low=1&pageSize=200");
  EXPECT_EQ(low.body["items"].size(), static_cast<size_t>(inAlert));
  EXPECT_EQ(low.body["total"], inAlert);
  // The draft of what is missing brings a negative level without an alert back to zero.
  Answer draft = send("POST", "/api/purchases/from-alerts", {{"warehouseId", store}, {"supplierId", supplier}});
  ASSERT_EQ(draft.status, 201) << draft.body.dump();
  EXPECT_EQ(draft.body["inAlert"], inAlert);
  // Without this flag the loop would pass when the draft has no line for the product at all.
  bool negativeWithout = false;
  for (const auto& line : draft.body["item"]["items"])
    if (line.value("description", "") == "negative without an alert level") {
      negativeWithout = true;
      // From -2 up to 0 makes 2; with no alert level there is nothing further to fill up to.
      EXPECT_DOUBLE_EQ(line.value("quantity", 0.0), 2);
    }
  EXPECT_TRUE(negativeWithout) << draft.body.dump();
}

TEST_F(StockTest, EachStoreHasAWarehouseOfItsIdAndPrincipalIsTheMainOne) {
  Answer w = send("GET", "/api/stock/warehouses");
  ASSERT_EQ(w.status, 200) << w.body.dump();
  ASSERT_EQ(w.body["warehouses"].size(), 1u);
  EXPECT_EQ(w.body["warehouses"][0]["id"], store);
  EXPECT_EQ(w.body["warehouses"][0]["main"], true);
  // With no warehouse asked for, the current one is the store's own.
  EXPECT_EQ(w.body["current"], store);
  // Both settings are off in a new company, which the test of moves below zero relies on.
  EXPECT_EQ(w.body["settings"], json({{"allowNegative", false}, {"offlineQueue", false}}));
  // The opening stock went into the store's warehouse and is read by either name.
  for (const std::string& id : {store, std::string("principal")}) {
    Answer l = send("GET", "/api/stock?warehouseId=" + id);
    ASSERT_EQ(l.status, 200) << l.body.dump();
    EXPECT_EQ(l.body["items"][0]["qty"], 10);
    // The row repeats the name asked with: under "principal" it carries "principal", not the
    // store's id.
    EXPECT_EQ(l.body["items"][0]["warehouseId"], id);
    EXPECT_EQ(l.body["summary"]["products"], 1);
  }
  // Levels are searched by name (without accents, whole or by its beginning) and code.
  for (auto [q, total] : {std::pair{"oleo", 1}, std::pair{"ol", 1}, std::pair{"ALI-003", 1}, std::pair{"sumo", 0}}) {
    Answer l = send("GET", std::string("/api/stock?q=") + q);
    EXPECT_EQ(l.body["total"], total) << q;
    EXPECT_EQ(l.body["items"].size(), static_cast<size_t>(total)) << q;
  }
  // An unknown warehouse is refused both when reading and when adjusting, rather than falling back
  // on the main one.
  EXPECT_EQ(send("GET", "/api/stock?warehouseId=wh_nenhum").body["code"], "UNKNOWN_WAREHOUSE");
  EXPECT_EQ(send("POST", "/api/stock/adjust",
                 {{"warehouseId", "wh_nenhum"}, {"productId", product}, {"qty", 1}, {"reason", "contagem"}})
                .body["code"],
            "UNKNOWN_WAREHOUSE");
  Answer created = send("POST", "/api/stock/warehouses", {{"name", "Depósito do Cazenga"}});
  EXPECT_EQ(created.status, 201);
  EXPECT_EQ(send("GET", "/api/stock/warehouses").body["warehouses"].size(), 2u);
}

// The expected end is 10 - 1 - 2 - 3 = 4. Had the counted figures been written as levels, the end
// would be 8 or 7, whichever was saved last, and the sale would be lost.
TEST_F(StockTest, AdjustmentsAddTheirDifferenceSoASaleInBetweenIsKept) {
  // Two people open the dialog at 10; meanwhile a sale of 1 is recorded; both save at once.
  ASSERT_TRUE(svc->stock().recordMove(tenant, {store, product, "sale", -1, "FR 1/1", "", "", ""}));
  std::vector<std::thread> threads;
  // Each thread writes its own slot and the slots are read after the joins, so no lock is needed;
  // the checks stay on the main thread for the same reason.
  Answer a[2];
  // Both were counted against a displayed 10, so they apply -2 and -3, in whichever order they
  // arrive.
  const double counted[2] = {8, 7};
  for (int i = 0; i < 2; ++i)
    threads.emplace_back([&, i] {
      json body = adjustment(i == 0 ? "ad_00000000000000000000000000000001" : "ad_00000000000000000000000000000002",
                             counted[i], 10);
      a[i] = call("POST", "/api/stock/adjust", &body, auth);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(a[0].status, 200) << a[0].body.dump();
  EXPECT_EQ(a[1].status, 200) << a[1].body.dump();
  EXPECT_DOUBLE_EQ(level(), 10 - 1 - 2 - 3);
  // A replay of the same adjustment (a lost answer) is not applied again.
  Answer again = send("POST", "/api/stock/adjust", adjustment("ad_00000000000000000000000000000001", 8, 10));
  // The replay is answered as a success, so a client that lost the first answer can take the
  // adjustment as done.
  EXPECT_EQ(again.status, 200);
  EXPECT_DOUBLE_EQ(level(), 4);
  Answer moves = send("GET", "/api/stock/moves?warehouseId=" + store);
  // The opening, the sale and the two adjustments; the replay left no fifth move. The list is
  // newest first, hence the balance of 4 on top and the opening at the back.
  ASSERT_EQ(moves.body["total"], 4);
  EXPECT_EQ(moves.body["items"][0]["balance"], 4);
  EXPECT_EQ(moves.body["items"].back()["kind"], "opening");
}

TEST_F(StockTest, DeletingAProductTakesItsStockOutThroughAMove) {
  auto central = svc->stock().createWarehouse(Reach::wholeCompany(tenant), "Depósito");
  ASSERT_TRUE(central);
  ASSERT_TRUE(svc->stock().recordMove(tenant, {central->id, product, "adjust", 2.5, "", "contagem"}));
  ASSERT_EQ(send("DELETE", "/api/products/" + product).status, 200);
  // Pairs each warehouse with what it held, so that the write-off can be checked as its exact
  // opposite: -10 and -2.5.
  for (const auto& [warehouse, before] : {std::pair{store, 10.0}, std::pair{central->id, 2.5}}) {
    SCOPED_TRACE(warehouse);
    Answer moves = send("GET", "/api/stock/moves?warehouseId=" + warehouse);
    ASSERT_EQ(moves.status, 200);
    const json last = moves.body["items"][0];
    // The move still tells the product's name after the product is gone.
    EXPECT_EQ(last["productName"], "Óleo de soja 5 L");
    EXPECT_EQ(last["kind"], "adjust");
    EXPECT_EQ(last["reason"], "Produto apagado");
    EXPECT_DOUBLE_EQ(last["qty"].get<double>(), -before);
    EXPECT_DOUBLE_EQ(last["balance"].get<double>(), 0);
  }
}

// Deleting writes the product's stock off in every warehouse that holds some: a member who does
// not reach one of them is refused, and nothing is written off anywhere.
TEST_F(StockTest, DeletingAProductWithStockOutOfReachIsRefused) {
  // Like the main store, this one has a warehouse under its own id, so storeB serves below both as
  // a member's store and as a place for stock.
  const std::string storeB = svc->tenants().createStore(tenant, "Loja B", false);
  auto central = svc->stock().createWarehouse(Reach::wholeCompany(tenant), "Depósito");
  ASSERT_TRUE(central);
  struct Case {
    const char* name;
    std::vector<std::string> stockIn;  // warehouses given stock besides the main store's opening 10
    bool memberOfMain;                 // else the member works in store B only
    bool refused;
  };
  // The company's warehouse belongs to no store and does not stand in the way of a member of the
  // main store. The last case needs no extra stock: the opening 10 lie in the main store, which a
  // member of store B does not reach.
  const Case cases[] = {
      {"stock only in his own store", {}, true, false},
      {"his store and the company's warehouse", {central->id}, true, false},
      {"stock in another store's warehouse", {storeB}, true, true},
      {"a member of store B, stock in the main store", {}, false, true},
  };
  // Keeps the product names and the members' emails apart from case to case.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    json body{{"name", "Arroz " + std::to_string(n)}, {"type", "fisico"}, {"price", 900}, {"iva", 14}, {"stock", 10}};
    Answer made = call("POST", "/api/products", &body, auth);
    ASSERT_EQ(made.status, 201) << made.body.dump();
    const std::string id = made.body["item"]["id"];
    for (const auto& w : c.stockIn) ASSERT_TRUE(svc->stock().recordMove(tenant, {w, id, "adjust", 4, "", "contagem"}));
    const std::string email = "catalogo" + std::to_string(n) + "@stock.ao";
    // The permission is the same in each case, so the store is what decides the outcome.
    makeUser({{"email", email},
              {"owner", false},
              {"tenantId", tenant},
              {"permissions", {"catalog"}},
              {"storeIds", {c.memberOfMain ? store : storeB}}});
    const std::string token = signIn(email)["idToken"];
    Answer del = call("DELETE", "/api/products/" + id, nullptr, bearer(token));
    if (!c.refused) {
      EXPECT_EQ(del.status, 200) << del.body.dump();
      continue;
    }
    EXPECT_EQ(del.status, 403) << del.body.dump();
    EXPECT_EQ(del.body["code"], "STORE_FORBIDDEN");
    EXPECT_EQ(del.body["error"],
              "Este produto tem stock num armazém de uma loja a que não tem acesso: só quem chega a essa loja o pode "
              "apagar.");
    // In the third case the member does reach the main store, so a deletion that wrote off
    // warehouse by warehouse before checking them all would show here as 0.
    EXPECT_DOUBLE_EQ(svc->stock().level(tenant, store, id), 10);
    EXPECT_EQ(send("GET", "/api/products/" + id).status, 200) << "the product is still there";
  }
}

TEST_F(StockTest, ARefusedAdjustmentWritesNothing) {
  // Each body is laid over a sound adjustment and spoils one field. Text for a number is
  // INVALID_FIELD, while a missing or negative one is INVALID_VALUE; the reason "  a " is long
  // enough only if its spaces are counted.
  struct Case {
    const char* name;
    json body;
    const char* code;
  } cases[] = {
      {"qty as text", {{"qty", "5"}}, "INVALID_FIELD"},
      {"no qty", {{"qty", nullptr}}, "INVALID_VALUE"},
      {"negative qty", {{"qty", -1}}, "INVALID_VALUE"},
      {"short reason", {{"reason", "  a "}}, "INVALID_VALUE"},
      {"unknown product", {{"productId", "pd_ffffffffffffffffffffffffffffffff"}}, "NOT_FOUND"},
  };
  for (const auto& c : cases) {
    json body = adjustment("ad_0000000000000000000000000000000f", 4, 10);
    body.update(c.body);
    Answer a = send("POST", "/api/stock/adjust", body);
    EXPECT_EQ(a.body["code"], c.code) << c.name << a.body.dump();
  }
  EXPECT_DOUBLE_EQ(level(), 10);
  // The one move is the opening: a refusal leaves no trace in the history either.
  EXPECT_EQ(send("GET", "/api/stock/moves").body["total"], 1);
}

TEST_F(StockTest, AMoveBelowZeroIsRefusedUnlessSellingWithoutStockIsOn) {
  // Takes the quantity sold as a positive number and records it negated: sale(11) is a move of
  // -11.
  auto sale = [&](double qty) {
    return svc->stock().recordMove(tenant, {store, product, "sale", -qty, "", "", "", ""});
  };
  auto refused = sale(11);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "INSUFFICIENT_STOCK");
  // The message gives what is left, the product and the warehouse, so the person at the till knows
  // what can still be sold.
  EXPECT_EQ(refused.error().message, "Só há 10 de Óleo de soja 5 L em Loja principal.");
  EXPECT_DOUBLE_EQ(level(), 10);
  json body{{"allowNegative", true}};
  Answer on = call("PATCH", "/api/stock/settings", &body, auth);
  ASSERT_EQ(on.status, 200) << on.body.dump();
  // The setting that was not sent keeps its value.
  EXPECT_EQ(on.body["settings"], json({{"allowNegative", true}, {"offlineQueue", false}}));
  // The very sale refused above now goes through: 10 - 11 = -1.
  ASSERT_TRUE(sale(11));
  EXPECT_DOUBLE_EQ(level(), -1);
  Answer low = send("GET", "/api/stock?low=1");
  ASSERT_EQ(low.body["items"].size(), 1u);
  EXPECT_EQ(low.body["items"][0]["low"], true);
  EXPECT_EQ(send("GET", "/api/stock/warehouses").body["settings"]["allowNegative"], true);
  // The editor sends the stock figure it read back with an update: a negative one is no refusal,
  // and an update never changes the level.
  Answer item = send("GET", "/api/products/" + product);
  ASSERT_EQ(item.body["item"]["stock"], -1);
  json edited = item.body["item"];
  // A figure that differs from the level shows that the update ignores it: the answer is 200 and
  // the level stays at -1.
  edited["stock"] = 50;
  edited["name"] = "Óleo de soja 5 L (caixa)";
  Answer up = send("PUT", "/api/products/" + product, edited);
  EXPECT_EQ(up.status, 200) << up.body.dump();
  edited["stock"] = -1;
  EXPECT_EQ(send("PUT", "/api/products/" + product, edited).status, 200);
  EXPECT_DOUBLE_EQ(level(), -1);
}

// The export is written in pieces, each read after the product the one before ended with: every
// physical product once, in name order (names alike by their id), with its level and, only with
// seeCost, its cost; a client that goes stops the reading; over HTTP it is the same JSON.
TEST_F(StockTest, TheExportWritesEveryLevelOnceInNameOrderPieceByPiece) {
  // Two products share a name, so that their order hangs on the id and a piece may end between
  // them; "Arroz" is the beginning of another name, and some names start or go on with accented
  // letters.
  for (const char* name : {"Água 1,5 L", "Arroz 25 kg", "Arroz 25 kg", "Açúcar 1 kg", "Zimbro", "Bolacha", "Arroz"}) {
    json body{{"name", name}, {"type", "fisico"}, {"price", 100}, {"iva", 14}, {"stock", 2}, {"cost", 60}};
    ASSERT_EQ(send("POST", "/api/products", body).status, 201);
  }
  // A service has no stock and must not turn up in the export.
  json service{{"name", "Entrega"}, {"type", "servico"}, {"price", 100}, {"iva", 14}};
  ASSERT_EQ(send("POST", "/api/products", service).status, 201);
  std::vector<std::string> expected;
  {
    Stmt q(svc->db(), "SELECT name FROM products WHERE tenant_id = ? AND type = 'fisico' ORDER BY name_key, id");
    q.bindAll(tenant);
    while (q.step()) expected.push_back(q.text(0));
  }
  // The seven created here and the fixture's own product.
  ASSERT_EQ(expected.size(), 8u);
  // Runs the writer with a sink that gathers the text and counts the pieces. The sink answers
  // false once stopAfter pieces have come, which is how a client that has gone is played.
  auto written = [&](const Reach& reach, int64_t piece, size_t stopAfter = 1000) {
    auto writer = svc->stock().exportRows(reach, store, piece);
    EXPECT_TRUE(writer);
    std::string text;
    size_t pieces = 0;
    (*writer)([&](const std::string& part) {
      text += part;
      return ++pieces < stopAfter;
    });
    return std::pair{text, pieces};
  };
  // One row at a time, an uneven split (3, 3 and 2), exactly the whole list, and more than there
  // is: the sizes at which a row could be lost or written twice at a joint.
  for (int64_t piece : {1, 3, 8, 1000}) {
    const auto [text, pieces] = written(Reach::wholeCompany(tenant), piece);
    // Parsed without exceptions, so that broken text is reported by the next check along with the
    // piece size.
    const json answer = json::parse(text, nullptr, false);
    ASSERT_TRUE(answer.is_object()) << piece << " " << text;
    std::vector<std::string> names;
    for (const auto& row : answer["items"]) names.push_back(row["productName"].get<std::string>());
    EXPECT_EQ(names, expected) << piece;
    EXPECT_EQ(answer["items"][0]["qty"], 2) << piece;
    EXPECT_EQ(answer["items"][0]["cost"], 60) << piece;
    EXPECT_EQ(answer["items"][0]["value"], 120) << piece;
    // Leaves room for a few pieces besides the rows: at most 11 for pieces of 1, 5 for 3, 4 for 8
    // and 3 for 1000.
    EXPECT_LE(pieces, 3 + 8 / static_cast<size_t>(piece)) << piece;
  }
  // Gone after the first piece of rows: nothing more is read or sent.
  EXPECT_EQ(written(Reach::wholeCompany(tenant), 2, 2).second, 2u);
  // Reach to the stock but no permission to see costs: the rows keep the cost field and its value
  // is null.
  Access clerk;
  clerk.owner = false;
  clerk.perms = {"stock"};
  const auto [clerkText, unused] = written(Reach::of(tenant, clerk), 3);
  const json clerkExport = json::parse(clerkText);
  for (const auto& row : clerkExport["items"]) EXPECT_TRUE(row["cost"].is_null()) << row.dump();

  const Answer http = send("GET", "/api/stock/export?warehouseId=" + store);
  ASSERT_EQ(http.status, 200) << http.body.dump();
  // Compared after parsing, so that how the text was cut into pieces makes no difference.
  EXPECT_EQ(http.body, json::parse(written(Reach::wholeCompany(tenant), 1000).first));
}

}  // namespace
}  // namespace zcloud::testing
