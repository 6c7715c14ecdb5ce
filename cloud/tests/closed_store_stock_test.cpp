// A closed store's stock: its goods may still leave by a transfer (its warehouse holds them and
// the warehouse list shows them), but nothing new is counted in it or bought into it, and no
// transfer goes into it; those are refused with 409 STORE_CLOSED in words that say so.
#include <functional>

#include "service_fixture.h"

namespace zcloud::testing {
namespace {

// Checks over HTTP what a store's warehouse still accepts once the store is switched off. SetUp
// puts 12 units of one product into the second store, saves a stock count and a purchase draft
// there, then closes it, so both tests start from a closed store that still holds goods. One test
// reads the warehouse list; the other moves the whole stock out and then tries five writes in turn
// on the same data. send() signs requests as the owner, while level() asks the stock service
// directly.
class ClosedStoreStock : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    owner = makeOwner("dona@fechada.ao", json::array({"Loja do Lobito"}));
    auth = bearer(owner.idToken);
    tenant = owner.user["tenantId"];
    open = owner.user["stores"][0]["id"];
    closed = owner.user["stores"][1]["id"];
    rice = send("POST", "/api/products", {{"name", "Arroz"}, {"type", "fisico"}, {"price", 1000}, {"iva", 14}})
               .body["item"]
               .value("id", "");
    ASSERT_FALSE(rice.empty());
    // The goods have to be in place before the close, because the transfer test sends exactly
    // these 12 units out. A failed ASSERT in SetUp makes googletest skip the test body.
    ASSERT_TRUE(svc->stock().recordMove(tenant, {closed, rice, "adjust", 12, "", "Contagem", "dona", ""}));
    supplier =
        send("POST", "/api/suppliers", {{"name", "Grossista"}, {"nif", "5000000000"}}).body["item"].value("id", "");
    // Saved while the store was open: a count and a purchase draft into it.
    Answer count = send("POST", "/api/stock/counts",
                        {{"warehouseId", closed}, {"lines", {{{"productId", rice}, {"counted", 9}}}}});
    ASSERT_EQ(count.status, 201) << count.body.dump();
    // The count says 9 and the draft below brings 5 units, so booking either of them later would
    // move the level away from the 0 the transfer test expects.
    countId = count.body["count"]["id"];
    Answer draft = send("POST", "/api/purchases", purchase(closed));
    ASSERT_EQ(draft.status, 201) << draft.body.dump();
    purchaseId = draft.body["item"]["id"];
    json body{{"name", "Loja do Lobito"},
              {"address", ""},
              {"idleMinutes", 15},
              {"scale", {{"mode", "off"}}},
              {"active", false}};
    // Closing must succeed with 12 units still in stock, and must come after the count and the
    // draft, which a closed store would refuse.
    ASSERT_EQ(send("PUT", "/api/team/stores/" + closed, body).status, 200);
  }
  Answer send(const std::string& method, const std::string& path, const json& body = json()) {
    // A null body is sent as no body at all, as for the GET and the count's apply. json::object()
    // is not null, so the receive request carries an empty object.
    return call(method, path, body.is_null() ? nullptr : &body, auth);
  }
  json purchase(const std::string& warehouse) {
    return {
        {"supplierId", supplier},
        {"warehouseId", warehouse},
        {"documentNumber", "FT 2026/9"},
        {"date", "2026-01-10"},
        {"items", {{{"productId", rice}, {"description", "Arroz"}, {"quantity", 5}, {"unitCost", 500}, {"iva", 14}}}}};
  }
  double level(const std::string& w) { return svc->stock().level(tenant, w, rice); }
  Owner owner;
  httplib::Headers auth;
  std::string tenant, open, closed, rice, supplier, countId, purchaseId;
};

TEST_F(ClosedStoreStock, ItsWarehouseIsListedWithItsGoods) {
  Answer list = send("GET", "/api/stock/warehouses");
  ASSERT_EQ(list.status, 200) << list.body.dump();
  bool listed = false;
  // A warehouse without an "active" field reads as active, so the flag turns true only when the
  // closed store is found and marked inactive.
  for (const auto& w : list.body["warehouses"])
    if (w.value("id", "") == closed) listed = !w.value("active", true);
  EXPECT_TRUE(listed) << list.body.dump();
  EXPECT_DOUBLE_EQ(level(closed), 12);
}

TEST_F(ClosedStoreStock, ItsGoodsLeaveByTransferAndNothingElseBooksIntoIt) {
  // Moving all 12 units takes the closed store to 0 and the open one from 0 to 12, which gives the
  // refusals below a plain baseline.
  Answer out = send("POST", "/api/stock/transfers",
                    {{"from", closed}, {"to", open}, {"items", {{{"productId", rice}, {"qty", 12}}}}});
  ASSERT_EQ(out.status, 201) << out.body.dump();
  EXPECT_DOUBLE_EQ(level(closed), 0);
  EXPECT_DOUBLE_EQ(level(open), 12);

  // The lambdas run only in the loop below, so they meet the stock as the transfer left it.
  struct Case {
    const char* name;
    std::function<Answer()> write;
  } cases[] = {
      {"a new count in it",
       [&] {
         return send("POST", "/api/stock/counts",
                     {{"warehouseId", closed}, {"lines", {{{"productId", rice}, {"counted", 3}}}}});
       }},
      {"a count saved before the close, applied",
       [&] { return send("POST", "/api/stock/counts/" + countId + "/apply"); }},
      {"a purchase into it", [&] { return send("POST", "/api/purchases", purchase(closed)); }},
      {"a draft saved before the close, received",
       [&] { return send("POST", "/api/purchases/" + purchaseId + "/receive", json::object()); }},
      {"a transfer into it",
       [&] {
         return send("POST", "/api/stock/transfers",
                     {{"from", open}, {"to", closed}, {"items", {{{"productId", rice}, {"qty", 1}}}}});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer a = c.write();
    EXPECT_EQ(a.status, 409) << a.body.dump();
    EXPECT_EQ(a.body.value("code", ""), "STORE_CLOSED");
    // rfind from position 0 is a prefix test: the sentence must begin with these words, and the
    // rest may differ from one write to another.
    EXPECT_EQ(a.body.value("error", "").rfind("Esta loja está fechada", 0), 0u) << a.body.dump();
    // Reading the levels after each write lets the trace name the one that booked something. A
    // refused transfer must leave its source alone too: 12 in the open store, not 11.
    EXPECT_DOUBLE_EQ(level(closed), 0);
    EXPECT_DOUBLE_EQ(level(open), 12);
  }
}

}  // namespace
}  // namespace zcloud::testing
