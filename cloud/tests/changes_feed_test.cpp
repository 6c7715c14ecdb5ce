// What an offline copy reads to stay current: the feed of what changed since a cursor (created,
// changed and removed products, customers and levels of one warehouse, each once, in the order
// written), the product list read by the key of the page before, and the answers gzipped for a
// client that takes it.
#include <zlib.h>

#include <set>
#include <string>
#include <vector>

#include "http/router.h"
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

// Runs the change feed, the keyed product list and the gzip choice over HTTP against the service
// the fixture starts. The setup signs in a new owner and picks one warehouse, and the helpers then
// write and read as that owner. The feed test takes a cursor from a first full read, writes, and
// reads again from that cursor, so the order of its writes shapes what it expects. The gzip test
// builds its own client, because it has to see the raw bytes and headers.
class ChangesFeed : public ServiceTest {
 protected:
  // The owner and its token come first, since send() signs with them. The warehouse is the one
  // marked current, or the first listed when none is. A failed ASSERT here keeps the test body
  // from running.
  void SetUp() override {
    ServiceTest::SetUp();
    owner = makeOwner("dona@alteracoes.ao");
    auth = bearer(owner.idToken);
    Answer w = send("GET", "/api/stock/warehouses");
    ASSERT_EQ(w.status, 200) << w.body.dump();
    warehouse = w.body.value("current", "");
    if (warehouse.empty()) warehouse = w.body["warehouses"][0]["id"].get<std::string>();
  }
  // A null body, the default, is sent as no body at all. Requests for another company or without a
  // token go through call() instead, since this one signs as the owner.
  Answer send(const std::string& method, const std::string& path, const json& body = json()) {
    return call(method, path, body.is_null() ? nullptr : &body, auth);
  }
  // Checks with EXPECT because ASSERT returns without a value and so can't stand in a function
  // that returns one.
  std::string product(const std::string& name, const std::string& type = "fisico") {
    Answer a = send("POST", "/api/products", {{"name", name}, {"type", type}, {"price", 100}, {"iva", 14}});
    EXPECT_EQ(a.status, 201) << a.body.dump();
    return a.body["item"].value("id", "");
  }
  // Gives -1 when the answer holds no cursor, a value the feed itself refuses as a starting point.
  int64_t cursor() {
    Answer a = send("GET", "/api/changes/cursor");
    EXPECT_EQ(a.status, 200) << a.body.dump();
    return a.body.value("cursor", int64_t{-1});
  }
  // Names the warehouse, so the levels told are those of that one.
  json changesSince(int64_t since) {
    Answer a = send("GET", "/api/changes?since=" + std::to_string(since) + "&warehouseId=" + warehouse);
    EXPECT_EQ(a.status, 200) << a.body.dump();
    return a.body;
  }
  // Keeps the order of the list, so comparing the result checks the order as well as the members.
  // Levels have to be asked by "productId".
  static std::vector<std::string> ids(const json& list, const char* key = "id") {
    std::vector<std::string> out;
    for (const auto& r : list) out.push_back(r.is_string() ? r.get<std::string>() : r.value(key, ""));
    return out;
  }
  Owner owner;
  httplib::Headers auth;
  std::string warehouse;
};

TEST_F(ChangesFeed, TellsWhatWasWrittenSinceTheCursorOnceEachAndWhatWentAway) {
  // The three are created left to right, and the lists expected below follow that order.
  const std::string kept = product("Arroz 5 kg"), gone = product("Feijão 1 kg"),
                    service = product("Entrega", "servico");
  Answer c = send("POST", "/api/customers", {{"name", "Maria Silva"}, {"nif", "5000000001"}});
  ASSERT_EQ(c.status, 201) << c.body.dump();
  const std::string customer = c.body["item"].value("id", "");

  // From the start: everything, with the physical products' levels of the warehouse.
  const json all = changesSince(0);
  EXPECT_EQ(ids(all["products"]), (std::vector<std::string>{kept, gone, service}));
  EXPECT_EQ(ids(all["customers"]), std::vector<std::string>{customer});
  EXPECT_EQ(ids(all["stock"], "productId"), (std::vector<std::string>{kept, gone}));
  // A service keeps no level, so the feed names its pair as removed, in the form
  // warehouse:product.
  EXPECT_EQ(all["removedStock"], json::array({warehouse + ":" + service}));
  EXPECT_FALSE(all["more"].get<bool>());
  const int64_t mark = all["cursor"].get<int64_t>();
  // With nothing more to fetch, the answer's cursor has reached the newest change, the same one
  // the cursor endpoint gives.
  EXPECT_EQ(mark, cursor());

  // Nothing since: nothing told, the cursor stays.
  const json none = changesSince(mark);
  EXPECT_TRUE(none["products"].empty() && none["customers"].empty() && none["stock"].empty());
  EXPECT_EQ(none["cursor"], mark);

  // A change of price, a count of stock, a removal and a customer's new phone.
  ASSERT_EQ(
      send("PUT", "/api/products/" + kept, {{"name", "Arroz 5 kg"}, {"type", "fisico"}, {"price", 250}, {"iva", 14}})
          .status,
      200);
  Answer adj = send("POST", "/api/stock/adjust",
                    {{"warehouseId", warehouse}, {"productId", kept}, {"qty", 12}, {"reason", "contagem"}});
  ASSERT_EQ(adj.status, 200) << adj.body.dump();
  ASSERT_EQ(send("DELETE", "/api/products/" + gone).status, 200);
  ASSERT_EQ(send("PUT", "/api/customers/" + customer,
                 {{"name", "Maria Silva"}, {"nif", "5000000001"}, {"phone", "923000000"}})
                .status,
            200);

  const json since = changesSince(mark);
  // Two writes touched this product, the price and the count, yet it is told once, in its latest
  // state. The untouched service is absent.
  EXPECT_EQ(ids(since["products"]), std::vector<std::string>{kept});
  EXPECT_EQ(since["products"][0]["price"], 250);
  EXPECT_EQ(since["products"][0]["stock"], 12);
  EXPECT_EQ(ids(since["stock"], "productId"), std::vector<std::string>{kept});
  EXPECT_EQ(since["stock"][0]["qty"], 12);
  EXPECT_EQ(since["removedProducts"], json::array({gone}));
  // One removal is told twice: the product by its id, and its level by the warehouse:product pair.
  EXPECT_EQ(since["removedStock"], json::array({warehouse + ":" + gone}));
  EXPECT_EQ(ids(since["customers"]), std::vector<std::string>{customer});
  // Sent as 923000000, the number comes back with the country code and in groups of three.
  EXPECT_EQ(since["customers"][0]["phone"], "+244 923 000 000");
  EXPECT_GT(since["cursor"].get<int64_t>(), mark);
  EXPECT_EQ(since["cursor"], cursor());
}

TEST_F(ChangesFeed, RefusesAnUnreadableCursorAndShowsNothingOfAnotherCompany) {
  product("Arroz 5 kg");
  // "1x" begins with a valid number, so the whole text has to be read as one, not just its start.
  for (const std::string bad : {"-1", "abc", "1x"}) {
    Answer a = send("GET", "/api/changes?since=" + bad);
    EXPECT_EQ(a.status, 400) << bad;
    EXPECT_EQ(a.body.value("code", ""), "INVALID_VALUE") << bad;
  }
  Owner other = makeOwner("outra@alteracoes.ao");
  // Reading from 0 would show a company all it has, so an empty list proves that the first owner's
  // product stays out.
  Answer theirs = call("GET", "/api/changes?since=0", nullptr, bearer(other.idToken));
  ASSERT_EQ(theirs.status, 200) << theirs.body.dump();
  EXPECT_TRUE(theirs.body["products"].empty());
  Answer none = call("GET", "/api/changes?since=0", nullptr);
  EXPECT_EQ(none.status, 401);
}

// Asked after the product that ended the page before, a page starts right after it: a product
// that arrives before the key is not read and shifts nothing, so no product is read twice.
TEST_F(ChangesFeed, TheProductListReadsOnFromTheKeyOfThePageBefore) {
  // Already in name order: with three to a page, page 1 ends at "Dendém" and page 3 holds
  // "Laranja" alone.
  for (const char* name : {"Banana", "Cacau", "Dendém", "Farinha", "Goiaba", "Inhame", "Laranja"}) product(name);
  auto page = [&](const std::string& query) {
    Answer a = send("GET", "/api/products?pageSize=3" + query);
    EXPECT_EQ(a.status, 200) << a.body.dump();
    return a.body;
  };
  const json first = page("&page=1");
  EXPECT_EQ(first["total"], 7);
  const std::string last = first["items"].back()["id"].get<std::string>();
  product("Abacate");  // before the key: by number page 2 would now repeat "Dendém"
  const json second = page("&page=2&after=" + last);
  std::vector<std::string> names;
  for (const auto& p : second["items"]) names.push_back(p["name"].get<std::string>());
  EXPECT_EQ(names, (std::vector<std::string>{"Farinha", "Goiaba", "Inhame"}));
  // The total counts the whole list, 7 + 1, including the arrival before the key that this page
  // skips.
  EXPECT_EQ(second["total"], 8);
  // A key that names no product counts the page number.
  EXPECT_EQ(page("&page=2&after=nenhum")["items"], page("&page=2")["items"]);
}

std::string gunzip(const std::string& in) {
  z_stream zs{};
  // 15 is the largest window and the added 16 makes zlib accept a gzip wrapper only, so a bare
  // deflate stream fails.
  EXPECT_EQ(inflateInit2(&zs, 15 + 16), Z_OK);
  std::string out;
  char buf[16384];
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  // Each round empties the buffer into the result. Input cut short ends the loop too, with
  // Z_BUF_ERROR once no progress is possible.
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
  }
  // Reached only after the gzip trailer's checksum and length have matched.
  EXPECT_EQ(rc, Z_STREAM_END);
  inflateEnd(&zs);
  return out;
}

TEST_F(ChangesFeed, ListsLeaveGzippedWhenTheClientTakesIt) {
  for (int i = 0; i < 40; ++i) product("Produto " + std::to_string(i));
  struct Case {
    std::string acceptEncoding;
    bool gzipped;
  };
  const std::vector<Case> cases{{"gzip, deflate, br, zstd", true},  // as Chromium asks
                                {"br;q=1.0, gzip;q=0.8", true},
                                {"*", true},
                                {"", false},
                                {"identity", false},
                                {"gzip;q=0", false},
                                {"br", false}};
  Answer plain = send("GET", "/api/products?pageSize=40");
  ASSERT_EQ(plain.status, 200);
  for (const auto& c : cases) {
    httplib::Client cli("127.0.0.1", port);
    // Otherwise the client could unpack the body itself, and the sizes below would not be those
    // sent.
    cli.set_decompress(false);
    httplib::Headers h = auth;
    if (!c.acceptEncoding.empty()) h.emplace("Accept-Encoding", c.acceptEncoding);
    auto r = cli.Get("/api/products?pageSize=40", h);
    ASSERT_TRUE(r) << c.acceptEncoding;
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Encoding") == "gzip", c.gzipped) << c.acceptEncoding;
    // Expected on plain answers as well, so that a cache keeps the two forms apart.
    EXPECT_EQ(r->get_header_value("Vary"), "Accept-Encoding") << c.acceptEncoding;
    const std::string text = c.gzipped ? gunzip(r->body) : r->body;
    if (c.gzipped) {
      // Packed, the list must take under a third of its size: 9000 bytes of text need fewer than
      // 3000.
      EXPECT_LT(r->body.size() * 3, text.size()) << c.acceptEncoding;
    }
    EXPECT_EQ(json::parse(text, nullptr, false)["items"], plain.body["items"]) << c.acceptEncoding;
  }
  // A small answer goes as it is.
  httplib::Client cli("127.0.0.1", port);
  cli.set_decompress(false);
  httplib::Headers h = auth;
  h.emplace("Accept-Encoding", "gzip");
  auto small = cli.Get("/api/changes/cursor", h);
  ASSERT_TRUE(small);
  // A missing header reads as an empty string, so this means no encoding was applied although gzip
  // was accepted.
  EXPECT_EQ(small->get_header_value("Content-Encoding"), "");
}

}  // namespace
}  // namespace zcloud::testing
