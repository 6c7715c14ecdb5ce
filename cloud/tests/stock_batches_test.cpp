// Counts and transfers over HTTP: a count applied once books what was counted against the level
// at apply time (a sale in between stays counted), a transfer moves out and in together or not
// at all, and a warehouse never transfers to itself.
#include <functional>
#include <optional>
#include <set>
#include <tuple>

#include "domain/stock_batches.h"
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

// Tests stock counts and transfers by sending them over HTTP and then reading levels and rows
// straight from the service's stock domain and database. Each test starts with one company, two
// stores whose ids serve as warehouse ids, and two products with known opening stock in the first
// store. A count is saved first and applied later, and much of the code puts sales, corrections or
// other counts between those two steps to pin down what the apply must book. Table-driven tests
// rebuild the whole service for a case when its result depends on a clean shelf. A derived fixture
// adds members tied to one store, to check what each reader can list and open.
class StockBatchesTest : public ServiceTest {
 protected:
  // Opening stock lands in main: 10 rice and 1 bean there, none in other. The expected levels in
  // the tests are worked out from these numbers.
  void SetUp() override {
    ServiceTest::SetUp();
    owner = makeOwner("dona@inventario.ao", json::array({"Loja do Lobito"}));
    auth = bearer(owner.idToken);
    tenant = owner.user["tenantId"];
    main = owner.user["stores"][0]["id"];
    other = owner.user["stores"][1]["id"];
    rice = product("Arroz", 10);
    beans = product("Feijão", 1);
  }
  // A default json is null and goes out as no body at all, as the apply and GET calls need. An
  // empty object is not null, so it would be sent as a body.
  Answer send(const std::string& method, const std::string& path, const json& body = json()) {
    return call(method, path, body.is_null() ? nullptr : &body, auth);
  }
  // Returns the new product's id, or an empty string when the item has none. A failed create is
  // reported but does not stop the test, so later failures may stem from it.
  std::string product(const std::string& name, double stock) {
    json p{{"name", name}, {"type", "fisico"}, {"price", 1000}, {"iva", 14}, {"stock", stock}};
    Answer a = send("POST", "/api/products", p);
    EXPECT_EQ(a.status, 201) << a.body.dump();
    return a.body["item"].value("id", "");
  }
  double level(const std::string& w, const std::string& p) { return svc->stock().level(tenant, w, p); }
  // Reads the first column of the first row without checking that there is one, so the query must
  // return a row, as SELECT COUNT(*) does even on an empty table.
  int64_t count(const std::string& sql) {
    Stmt q(svc->db(), sql);
    q.step();
    return q.integer(0);
  }
  Owner owner;
  httplib::Headers auth;
  std::string tenant, main, other, rice, beans;
};

TEST_F(StockBatchesTest, AnApplyAfterASaleBooksTheDifferenceCountedSoTheSaleStays) {
  // Counted 8 of the 10 on record: two are missing.
  Answer saved = send("POST", "/api/stock/counts",
                      {{"warehouseId", main}, {"lines", {{{"productId", rice}, {"counted", 8}}}}});
  ASSERT_EQ(saved.status, 201) << saved.body.dump();
  // Refers into saved.body, so saved has to stay alive and unchanged while line is used.
  const json& line = saved.body["count"]["lines"][0];
  EXPECT_DOUBLE_EQ(line["difference"], -2);
  EXPECT_EQ(saved.body["count"]["status"], "OPEN");
  // A sale of 3 before the count is applied.
  ASSERT_TRUE(svc->stock().recordMove(tenant, {main, rice, "sale", -3, "FR 1", "", "caixa", ""}));
  const std::string id = saved.body["count"]["id"];
  Answer applied = send("POST", "/api/stock/counts/" + id + "/apply");
  ASSERT_EQ(applied.status, 200) << applied.body.dump();
  EXPECT_DOUBLE_EQ(level(main, rice), 5);  // 10 - 3 sold - 2 missing, not the 8 counted
  // Applied once: again, nothing moves.
  EXPECT_EQ(send("POST", "/api/stock/counts/" + id + "/apply").status, 200);
  EXPECT_DOUBLE_EQ(level(main, rice), 5);
  // The level alone could hide two moves that cancel out. One row of kind 'count' shows that the
  // second apply wrote nothing, though it also answered 200.
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_moves WHERE kind = 'count'"), 1);
  EXPECT_EQ(send("GET", "/api/stock/counts").body["items"][0]["status"], "APPLIED");
  // An applied count is not changed.
  Answer late = send("PUT", "/api/stock/counts/" + id,
                     {{"warehouseId", main}, {"lines", {{{"productId", rice}, {"counted", 1}}}}});
  EXPECT_EQ(late.status, 409);
  EXPECT_EQ(late.body["code"], "COUNT_APPLIED");
}

// However often a count reaches the service, and however many counts of one shelf are applied,
// the shelf ends at what was last counted (plus what moved since, for other reasons).
TEST_F(StockBatchesTest, CountsAppliedAgainOrTwiceLeaveWhatWasCounted) {
  // The caller picks the id, so saving the same count again reaches the stored one. The first save
  // answers 201 and a repeat may answer 200, which is why both pass.
  auto save = [&](const std::string& id, double counted) {
    Answer a = send("POST", "/api/stock/counts",
                    {{"id", id}, {"warehouseId", main}, {"lines", {{{"productId", rice}, {"counted", counted}}}}});
    EXPECT_TRUE(a.status == 201 || a.status == 200) << a.body.dump();
  };
  auto apply = [&](const std::string& id) {
    Answer a = send("POST", "/api/stock/counts/" + id + "/apply");
    EXPECT_EQ(a.status, 200) << a.body.dump();
  };
  const std::string a = "sc_" + std::string(32, 'a'), b = "sc_" + std::string(32, 'b');
  // The steps run in the order written, as the comma operator goes left to right. With two counts
  // of 8 saved on a shelf of 10, both record -2. The first apply brings it to 8, and the second
  // must then book 0, or the shelf would fall to 6.
  struct Case {
    const char* name;
    std::function<void()> steps;
    double level;
  } cases[] = {
      {"one count applied three times", [&] { save(a, 8), apply(a), apply(a), apply(a); }, 8},
      {"saved again, then applied twice", [&] { save(a, 8), save(a, 8), apply(a), apply(a); }, 8},
      {"two counts of 8 saved before either is applied", [&] { save(a, 8), save(b, 8), apply(a), apply(b); }, 8},
      {"a second count saved after the first was applied", [&] { save(a, 8), apply(a), save(b, 7), apply(b); }, 7},
      {"an older count applied after a newer one", [&] { save(a, 6), save(b, 7), apply(b), apply(a); }, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a new service, since the ids a and b and the shelf's level would otherwise
    // carry over from the case before. The lambdas reach rice and main through the fixture, so
    // they use the values set by the new SetUp.
    TearDown();
    SetUp();
    c.steps();
    EXPECT_DOUBLE_EQ(level(main, rice), c.level);
  }
}

// A count of 7 saved on a shelf of 10, then something happens, then the count is applied: the
// shelf holds what was counted plus what sales, receipts and transfers moved since, and a
// correction made meanwhile (an "Acertar", another count) is not counted twice.
TEST_F(StockBatchesTest, AnApplyKeepsWhatMovedSinceTheSaveAndNoCorrectionTwice) {
  const std::string id = "sc_" + std::string(32, 'c'), again = "sc_" + std::string(32, 'd');
  // Accepts only 201, unlike a save that may be repeated: here each id is saved once per fresh
  // service.
  auto save = [&](const std::string& countId, double counted) {
    Answer a = send("POST", "/api/stock/counts",
                    {{"id", countId}, {"warehouseId", main}, {"lines", {{{"productId", rice}, {"counted", counted}}}}});
    EXPECT_EQ(a.status, 201) << a.body.dump();
  };
  // qty is signed and is added to the level as given: sales are negative, while purchases, returns
  // and transfers in are positive.
  auto move = [&](const char* kind, double qty) {
    EXPECT_TRUE(svc->stock().recordMove(tenant, {main, rice, kind, qty, "X 1", "", "caixa", ""}));
  };
  // to is the level wanted, not a change. seen is the quantity the user had on screen, sent as
  // expectedQty and left out when there is none, so both forms of the request are covered.
  auto adjust = [&](double to, std::optional<double> seen) {
    json body{{"warehouseId", main}, {"productId", rice}, {"qty", to}, {"reason", "Acerto"}};
    if (seen) body["expectedQty"] = *seen;
    Answer a = send("POST", "/api/stock/adjust", body);
    EXPECT_EQ(a.status, 200) << a.body.dump();
  };
  // The level is 7 plus the sales, receipts, returns and transfers made meanwhile. Take the
  // Acertar to 5 and then a sale of 1: the shelf stands at 4, the result must be 7 - 1 = 6, so the
  // apply books +2 and not the -3 recorded at the save. For a transfer in of 3 the shelf stands at
  // 13 and -3 gives 10.
  struct Case {
    const char* name;
    std::function<void()> meanwhile;
    double level;
  } cases[] = {
      {"nothing", [] {}, 7},
      {"three sold", [&] { move("sale", -1), move("sale", -2); }, 4},
      {"an Acertar to what was counted", [&] { adjust(7, 10); }, 7},
      {"an Acertar to what was counted, without the quantity seen", [&] { adjust(7, std::nullopt); }, 7},
      {"an Acertar to something else, then a sale", [&] { adjust(5, 10), move("sale", -1); }, 6},
      {"another count of 7 applied",
       [&] {
         // This count is saved while the first one is still open. Applying it takes the shelf to
         // 7, so the first count, saved with the same -3, has nothing left to correct.
         save(again, 7);
         EXPECT_EQ(send("POST", "/api/stock/counts/" + again + "/apply").status, 200);
       },
       7},
      {"a receipt of 4", [&] { move("purchase", 4); }, 11},
      {"a sale returned", [&] { move("sale", -2), move("return", 1); }, 6},
      {"a transfer out of 2",
       [&] {
         Answer t = send("POST", "/api/stock/transfers",
                         {{"from", main}, {"to", other}, {"items", {{{"productId", rice}, {"qty", 2}}}}});
         EXPECT_EQ(t.status, 201) << t.body.dump();
       },
       5},
      {"a transfer in of 3", [&] { move("transfer_in", 3); }, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // The save must come before meanwhile runs. Saved afterwards, the count would already have
    // seen those moves and each case would end at 7.
    save(id, 7);
    c.meanwhile();
    ASSERT_EQ(send("POST", "/api/stock/counts/" + id + "/apply").status, 200);
    EXPECT_DOUBLE_EQ(level(main, rice), c.level);
  }
}

// A count saved before counts kept their mark of the moves they had seen is applied as it was
// saved, whatever counts were applied to that shelf before it.
TEST_F(StockBatchesTest, ACountSavedWithoutItsMarkAppliesItsSavedDifference) {
  const std::string earlier = "sc_" + std::string(32, 'e'), older = "sc_" + std::string(32, 'f');
  auto save = [&](const std::string& id, double counted) {
    return send("POST", "/api/stock/counts",
                {{"id", id}, {"warehouseId", main}, {"lines", {{{"productId", rice}, {"counted", counted}}}}});
  };
  ASSERT_EQ(save(earlier, 7).status, 201);
  ASSERT_EQ(send("POST", "/api/stock/counts/" + earlier + "/apply").status, 200);
  ASSERT_DOUBLE_EQ(level(main, rice), 7);
  ASSERT_EQ(save(older, 5).status, 201);  // 5 counted of 7: -2
  // Edits the stored JSON directly to take the mark off the count's only line, which leaves a row
  // as it was before marks were kept.
  svc->db().exec("UPDATE stock_counts SET data = json_remove(data, '$.lines[0].seenMoveSeq') WHERE id = '" + older +
                 "'");
  // With no mark, the apply cannot tell which moves came after the save. It must book the saved
  // -2, taking 7 to 5, and not treat the earlier count's -3 as a correction made since.
  ASSERT_EQ(send("POST", "/api/stock/counts/" + older + "/apply").status, 200);
  EXPECT_DOUBLE_EQ(level(main, rice), 5);
}

TEST_F(StockBatchesTest, ACountedZeroIsACountAndMatchesMoveNothing) {
  // Rice is counted at exactly what is on record and beans at 0 of 1. A zero must not be taken for
  // a line left blank.
  Answer saved = send("POST", "/api/stock/counts",
                      {{"warehouseId", main},
                       {"lines", {{{"productId", rice}, {"counted", 10}}, {{"productId", beans}, {"counted", 0}}}}});
  ASSERT_EQ(saved.status, 201);
  ASSERT_EQ(send("POST", "/api/stock/counts/" + saved.body["count"]["id"].get<std::string>() + "/apply").status, 200);
  EXPECT_DOUBLE_EQ(level(main, rice), 10);
  EXPECT_DOUBLE_EQ(level(main, beans), 0);
  // The one move is the -1 for beans. A line whose difference is 0 writes no row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_moves WHERE kind = 'count'"), 1);
}

TEST_F(StockBatchesTest, BadCountsAndTransfersAreRefusedAndWriteNothing) {
  // Builds a product of type "servico" without a stock field, for the case that tries to count
  // something that has no stock.
  const std::string service = [&] {
    json p{{"name", "Montagem"}, {"type", "servico"}, {"price", 1000}, {"iva", 14}};
    return send("POST", "/api/products", p).body["item"].value("id", "");
  }();
  // Each case has a single fault, so the code shows which rule refused it. In the alias case
  // "principal" and main are different strings for one warehouse, so the names must be resolved
  // before the two ends are compared. The note of 301 characters is over the length allowed.
  struct Case {
    const char* name;
    const char* path;
    json body;
    const char* code;
  } cases[] = {
      {"count without lines", "/api/stock/counts", {{"warehouseId", main}, {"lines", json::array()}}, "MISSING_FIELDS"},
      {"count of a service",
       "/api/stock/counts",
       {{"warehouseId", main}, {"lines", {{{"productId", service}, {"counted", 1}}}}},
       "INVALID_VALUE"},
      {"negative count",
       "/api/stock/counts",
       {{"warehouseId", main}, {"lines", {{{"productId", rice}, {"counted", -1}}}}},
       "INVALID_VALUE"},
      {"product twice",
       "/api/stock/counts",
       {{"warehouseId", main},
        {"lines", {{{"productId", rice}, {"counted", 1}}, {{"productId", rice}, {"counted", 2}}}}},
       "INVALID_VALUE"},
      {"unknown warehouse",
       "/api/stock/counts",
       {{"warehouseId", "wh_x"}, {"lines", {{{"productId", rice}, {"counted", 1}}}}},
       "UNKNOWN_WAREHOUSE"},
      {"to itself",
       "/api/stock/transfers",
       {{"from", main}, {"to", main}, {"items", {{{"productId", rice}, {"qty", 1}}}}},
       "SAME_WAREHOUSE"},
      {"to itself by its alias",
       "/api/stock/transfers",
       {{"from", "principal"}, {"to", main}, {"items", {{{"productId", rice}, {"qty", 1}}}}},
       "SAME_WAREHOUSE"},
      {"quantity 0",
       "/api/stock/transfers",
       {{"from", main}, {"to", other}, {"items", {{{"productId", rice}, {"qty", 0}}}}},
       "INVALID_VALUE"},
      {"long notes",
       "/api/stock/transfers",
       {{"from", main},
        {"to", other},
        {"notes", std::string(301, 'x')},
        {"items", {{{"productId", rice}, {"qty", 1}}}}},
       "INVALID_VALUE"},
  };
  // The cases share one service, because a refused request must leave nothing behind for the next
  // one to trip over.
  for (const auto& c : cases) {
    Answer a = send("POST", c.path, c.body);
    EXPECT_EQ(a.status, 400) << c.name << a.body.dump();
    EXPECT_EQ(a.body["code"], c.code) << c.name;
  }
  // Neither number can be negative, so a sum of 0 means that both tables are empty.
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_counts") + count("SELECT COUNT(*) FROM stock_transfers"), 0);
  EXPECT_DOUBLE_EQ(level(main, rice), 10);
}

TEST_F(StockBatchesTest, ATransferMovesOutAndInTogetherAndIsNumbered) {
  Answer a = send("POST", "/api/stock/transfers",
                  {{"from", main},
                   {"to", other},
                   {"notes", "Carrinha 2"},
                   {"items", {{{"productId", rice}, {"qty", 4}}, {{"productId", beans}, {"qty", 1}}}}});
  ASSERT_EQ(a.status, 201) << a.body.dump();
  const json& t = a.body["transfer"];
  EXPECT_EQ(t["number"].get<std::string>().substr(0, 3), "TR-");
  EXPECT_EQ(t["toName"], "Loja do Lobito");
  EXPECT_EQ(t["items"][0]["productName"], "Arroz");
  EXPECT_DOUBLE_EQ(level(main, rice), 6);
  EXPECT_DOUBLE_EQ(level(other, rice), 4);
  // Two lines, each with a move out and a move in, make four rows.
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_moves WHERE kind IN ('transfer_out', 'transfer_in')"), 4);
  // The same create again (a lost answer): the stored transfer, nothing moved twice.
  json again{{"id", t["id"]}, {"from", main}, {"to", other}, {"items", {{{"productId", rice}, {"qty", 4}}}}};
  // The stored transfer is found by its id alone: this body leaves out the beans and the notes and
  // still gets the first answer back. The status is 200 instead of 201, as nothing was created.
  Answer replay = send("POST", "/api/stock/transfers", again);
  EXPECT_EQ(replay.status, 200);
  EXPECT_EQ(replay.body["transfer"]["number"], t["number"]);
  EXPECT_DOUBLE_EQ(level(main, rice), 6);
}

TEST_F(StockBatchesTest, ATransferThatFailsHalfWayMovesNothing) {
  // The first line can go, the second cannot (only 1 bean): the whole transfer is refused.
  Answer a = send("POST", "/api/stock/transfers",
                  {{"from", main},
                   {"to", other},
                   {"items", {{{"productId", rice}, {"qty", 4}}, {{"productId", beans}, {"qty", 5}}}}});
  EXPECT_EQ(a.status, 409) << a.body.dump();
  EXPECT_EQ(a.body["code"], "INSUFFICIENT_STOCK");
  EXPECT_DOUBLE_EQ(level(main, rice), 10);
  EXPECT_DOUBLE_EQ(level(other, rice), 0);
  // Levels could match even if a move had been written and then reversed, so the rows are counted
  // too: the rice line, which could go by itself, must leave no trace.
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_moves WHERE kind IN ('transfer_out', 'transfer_in')"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_transfers"), 0);
  // Called from inside a larger transaction, the domain rolls back to where it began as well.
  StockTransfers transfers(svc->db(), svc->clock(), svc->stock());
  json body{{"from", main},
            {"to", other},
            {"items", {{{"productId", rice}, {"qty", 4}}, {{"productId", beans}, {"qty", 5}}}}};
  {
    // The outer transaction is committed after the failed create, so anything create had left half
    // done would be kept. It has to undo its own writes and leave the outer transaction usable.
    Transaction outer(svc->db());
    EXPECT_FALSE(transfers.create(Reach::wholeCompany(tenant), body, BatchActor{"teste"}));
    // Read before the commit, to show that the rollback happened inside create and not when the
    // outer transaction ended.
    EXPECT_DOUBLE_EQ(level(main, rice), 10);
    outer.commit();
  }
  EXPECT_DOUBLE_EQ(level(main, rice), 10);
  // A refused transfer must not use up a number either, so the series has no row after both
  // attempts.
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_series"), 0);
}

// Counts and transfers read within the reader's stores: a warehouse of no store is everyone's, a
// transfer is read at either end, and what is out of reach is neither listed nor counted nor found.
class StockBatchReachTest : public StockBatchesTest {
 protected:
  // Makes a member with one permission who is tied to one store, then signs them in and returns
  // the token for their requests.
  std::string member(const std::string& email, const char* perm, const std::string& store) {
    makeUser(
        {{"email", email}, {"owner", false}, {"tenantId", tenant}, {"permissions", {perm}}, {"storeIds", {store}}});
    return signIn(email)["idToken"];
  }
  // Walks three pages of two, room for six rows where the tests expect four at most. A page past
  // the end must still answer 200, as the third page does for three counts. The set hides a row
  // that shows up on two pages, so total is handed back to be checked as well.
  std::set<std::string> listed(const std::string& path, const std::string& token, int64_t& total) {
    std::set<std::string> ids;
    for (int page = 1; page <= 3; ++page) {
      Answer a = call("GET", path + "?pageSize=2&page=" + std::to_string(page), nullptr, bearer(token));
      EXPECT_EQ(a.status, 200) << a.body.dump();
      total = a.body["total"];
      for (const auto& item : a.body["items"]) ids.insert(item["id"].get<std::string>());
    }
    return ids;
  }
};

TEST_F(StockBatchReachTest, EachReaderSeesTheCountsAndTransfersOfTheWarehousesTheyReach) {
  const std::string storeC = svc->tenants().createStore(tenant, "Loja do Huambo", false);
  // This warehouse is created without a store, which is what puts it within every reader's reach.
  const std::string depot = send("POST", "/api/stock/warehouses", {{"name", "Depósito"}}).body["warehouse"]["id"];
  // Only main has opening stock. The others get 10 each so that the transfers out of them below
  // are not refused for lack of stock.
  for (const auto& w : {other, storeC, depot})
    ASSERT_TRUE(svc->stock().recordMove(tenant, {w, rice, "adjust", 10, "", "", "teste", ""}));
  // Sends with the owner's token, as moved does, so the rows exist whatever a member may write.
  // The counts stay open, since reading them does not depend on an apply.
  const auto counted = [&](const std::string& w) {
    Answer a = send("POST", "/api/stock/counts",
                    {{"warehouseId", w}, {"lines", {{{"productId", rice}, {"counted", 1}}}}});
    EXPECT_EQ(a.status, 201) << a.body.dump();
    return a.body["count"].value("id", "");
  };
  const auto moved = [&](const std::string& from, const std::string& to) {
    Answer a = send("POST", "/api/stock/transfers",
                    {{"from", from}, {"to", to}, {"items", {{{"productId", rice}, {"qty", 1}}}}});
    EXPECT_EQ(a.status, 201) << a.body.dump();
    return a.body["transfer"].value("id", "");
  };
  // main is store A, other store B.
  const std::string countA = counted(main), countB = counted(other), countDepot = counted(depot);
  const std::string aToC = moved(main, storeC), bToA = moved(other, main), depotToC = moved(depot, storeC),
                    cToB = moved(storeC, other);

  // counts and transfers hold the ids that the reader should see. The member of A does not see
  // cToB, as neither end is A or the depot. The two members hold different permissions, "stock"
  // and "reports", and either one is enough to read.
  struct Case {
    const char* who;
    std::string token;
    std::set<std::string> counts, transfers;
  } cases[] = {
      {"owner", owner.idToken, {countA, countB, countDepot}, {aToC, bToA, depotToC, cToB}},
      // Sends to C and receives from B; the depot is everyone's.
      {"member of A", member("loja-a@inventario.ao", "stock", main), {countA, countDepot}, {aToC, bToA, depotToC}},
      {"member of B", member("loja-b@inventario.ao", "reports", other), {countB, countDepot}, {bToA, depotToC, cToB}},
  };
  for (const auto& c : cases) {
    // Runs the same checks on both kinds of record: all holds every id that exists, and missing is
    // the error text for one that is not found.
    for (const auto& [path, expected, all, missing] :
         {std::tuple{"/api/stock/counts", c.counts, std::set<std::string>{countA, countB, countDepot},
                     "Inventário não encontrado."},
          std::tuple{"/api/stock/transfers", c.transfers, std::set<std::string>{aToC, bToA, depotToC, cToB},
                     "Transferência não encontrada."}}) {
      // Starts at a value no list can have, so a total that was not filled in fails the check. The
      // call to listed must come before total is compared, as it sets it.
      int64_t total = -1;
      EXPECT_EQ(listed(path, c.token, total), expected) << c.who << " " << path;
      EXPECT_EQ(total, static_cast<int64_t>(expected.size())) << c.who << " " << path;
      // Goes through the ids out of reach as well. Those must answer 404 with the plain not-found
      // text, so the reader does not learn that the record exists.
      for (const auto& id : all) {
        Answer one = call("GET", std::string(path) + "/" + id, nullptr, bearer(c.token));
        if (expected.count(id)) {
          EXPECT_EQ(one.status, 200) << c.who << " " << id;
          EXPECT_EQ(one.body.value("id", ""), id) << c.who;
        } else {
          EXPECT_EQ(one.status, 404) << c.who << " " << id << one.body.dump();
          EXPECT_EQ(one.body["error"], missing) << c.who;
        }
      }
    }
  }
}

}  // namespace
}  // namespace zcloud::testing
