// The product list's kept count and the pages of the stock levels and the customers: the count
// under every filter is what the catalogue holds after creates, changes, removals and imports, and
// reading the pages one after the other gives every record once, in name order, also when records
// arrive in between. A
// search's pages come from the index in name order, however the names arrived.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <set>
#include <vector>

#include "domain/name_order.h"
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

class CataloguePaging : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    owner = makeOwner("dona@paginas.ao");
    auth = bearer(owner.idToken);
    Answer cat = send("POST", "/api/categories", {{"name", "Bebidas"}, {"description", ""}});
    ASSERT_EQ(cat.status, 201) << cat.body.dump();
    drinks = cat.body["item"]["id"].get<std::string>();
  }
  Answer send(const std::string& method, const std::string& path, const json& body = json(),
              httplib::Headers more = {}) {
    httplib::Headers h = auth;
    h.insert(more.begin(), more.end());
    return call(method, path, body.is_null() ? nullptr : &body, h);
  }
  json made(const std::string& name, const std::string& type = "fisico", const std::string& category = "") {
    json p{{"name", name}, {"type", type}, {"price", 100}, {"iva", 14}};
    if (!category.empty()) p["categoryId"] = category;
    Answer a = send("POST", "/api/products", p);
    EXPECT_EQ(a.status, 201) << a.body.dump();
    return a.body["item"];
  }
  int64_t scanned(const std::string& type, const std::string& category) {
    Stmt q(svc->db(),
           "SELECT COUNT(*) FROM products WHERE tenant_id = ?1 AND (?2 = '' OR type = ?2) AND (?3 = '' OR "
           "category_id = ?3)");
    q.bindAll(owner.user["tenantId"].get<std::string>(), type, category);
    q.step();
    return q.integer(0);
  }
  // Under every filter the list's total is the catalogue's count, and its pages hold that many.
  void expectCountsKept(const std::string& step) {
    for (const std::string type : {"", "fisico", "servico"})
      for (const std::string& category : {std::string(), drinks}) {
        std::string query = "/api/products?pageSize=4";
        if (!type.empty()) query += "&type=" + type;
        if (!category.empty()) query += "&categoryId=" + category;
        Answer first = send("GET", query);
        ASSERT_EQ(first.status, 200) << first.body.dump();
        const int64_t expected = scanned(type, category);
        EXPECT_EQ(first.body["total"], expected) << step << " " << query;
        std::set<std::string> ids;
        for (int page = 1; page <= first.body["pages"].get<int>(); ++page) {
          const Answer a = send("GET", query + "&page=" + std::to_string(page));
          for (const auto& p : a.body["items"]) ids.insert(p["id"].get<std::string>());
        }
        EXPECT_EQ(static_cast<int64_t>(ids.size()), expected) << step << " " << query;
      }
  }
  Owner owner;
  httplib::Headers auth;
  std::string drinks;
};

TEST_F(CataloguePaging, TheProductCountFollowsEveryWrite) {
  const json water = made("Água Pura 1,5 L", "fisico", drinks);
  const json juice = made("Sumo Ginga", "fisico", drinks);
  made("Consultoria", "servico");
  made("Arroz 25 kg");
  expectCountsKept("criados");

  json changed{{"name", "Sumo Ginga"}, {"type", "servico"}, {"price", 100}, {"iva", 14}};
  Answer up = send("PUT", "/api/products/" + juice["id"].get<std::string>(), changed,
                   {{"X-Base-Updated-At", juice["updatedAt"].get<std::string>()}});
  ASSERT_EQ(up.status, 200) << up.body.dump();
  expectCountsKept("tipo e categoria mudados");

  ASSERT_EQ(send("DELETE", "/api/products/" + water["id"].get<std::string>()).status, 200);
  expectCountsKept("apagado");

  const std::string csv =
      "\xEF\xBB\xBFnome;tipo;sku;descrição;preço;iva;motivo de isenção;stock;alerta de stock;categoria\r\n"
      "Feijão 1 kg;Físico;FIS-101;;900,00;14;;5;;Bebidas\r\n"
      "Montagem;Serviço;SRV-101;;5000,00;14;;;;\r\n";
  Answer imported = send("POST", "/api/products/import", {{"csv", csv}, {"dryRun", false}});
  ASSERT_EQ(imported.status, 200) << imported.body.dump();
  expectCountsKept("importados");
}

// A search counts and lists the company's own matches, whether the company holds the whole
// catalogue or shares the database with another, and whether its matches are many or few.
TEST_F(CataloguePaging, ASearchCountsAndListsTheCompanysOwnMatches) {
  for (int i = 0; i < 4; ++i) made("Sumo Ginga " + std::to_string(i));
  for (int i = 0; i < 22; ++i) made("Produto " + std::to_string(i));
  made("Arroz agulha");
  made("Feijão manteiga");
  auto search = [&](const httplib::Headers& who, const std::string& q) {
    Answer a = call("GET", "/api/products?pageSize=3&q=" + q, nullptr, who);
    EXPECT_EQ(a.status, 200) << a.body.dump();
    std::set<std::string> names;
    for (int page = 1; page <= a.body["pages"].get<int>(); ++page) {
      const Answer p = call("GET", "/api/products?pageSize=3&q=" + q + "&page=" + std::to_string(page), nullptr, who);
      for (const auto& item : p.body["items"]) names.insert(item["name"].get<std::string>());
    }
    return std::pair{a.body["total"].get<int64_t>(), names.size()};
  };
  const struct {
    const char* q;
    int64_t mine;
  } cases[] = {{"sumo", 4},
               {"produto", 22},
               {"arroz", 1},
               {"nada", 0},
               // Long phrases: the whole phrase in order, wherever it falls, whatever letters end it.
               {"mo%20ginga", 4},
               {"sumo%20ginga%202", 1},
               {"ginga%202%20sumo", 0},
               {"feij%C3%A3o%20man", 1},
               {"%C3%A3o%20manteiga", 1}};
  for (const auto& c : cases) EXPECT_EQ(search(auth, c.q), (std::pair<int64_t, size_t>{c.mine, c.mine})) << c.q;
  const Owner other = makeOwner("outra@paginas.ao");
  for (int i = 0; i < 3; ++i) {
    json p{{"name", "Sumo Outra " + std::to_string(i)}, {"type", "fisico"}, {"price", 100}, {"iva", 14}};
    ASSERT_EQ(call("POST", "/api/products", &p, bearer(other.idToken)).status, 201);
  }
  for (const auto& c : cases) EXPECT_EQ(search(auth, c.q), (std::pair<int64_t, size_t>{c.mine, c.mine})) << c.q;
  EXPECT_EQ(search(bearer(other.idToken), "sumo"), (std::pair<int64_t, size_t>{3, 3}));
}

// Asked after the product that ended the page before, a page starts right after it: products
// that arrive before the cursor are not read, those after it are read once, nothing twice.
TEST_F(CataloguePaging, StockPagesAfterAProductReadEachProductOnceOverInserts) {
  for (int i = 0; i < 23; ++i) made("Produto " + std::string(1, static_cast<char>('b' + i)));
  made("Serviço de fora", "servico");
  auto page = [&](int n, const std::string& after) {
    Answer a = send("GET",
                    "/api/stock?pageSize=4&page=" + std::to_string(n) + (after.empty() ? "" : "&after=" + after));
    EXPECT_EQ(a.status, 200) << a.body.dump();
    return a.body;
  };
  // Without inserts a page asked after the previous one is the page of that number.
  std::string after;
  for (int n = 1; n <= 6; ++n) {
    const json byNumber = page(n, "");
    EXPECT_EQ(page(n, after)["items"], byNumber["items"]) << n;
    EXPECT_EQ(byNumber["total"], 23);
    if (!byNumber["items"].empty()) after = byNumber["items"].back()["productId"].get<std::string>();
  }

  std::vector<std::string> names;
  std::set<std::string> ids;
  after.clear();
  for (int n = 1; n < 30; ++n) {
    const json p = page(n, after);
    for (const auto& item : p["items"]) {
      names.push_back(item["productName"].get<std::string>());
      EXPECT_TRUE(ids.insert(item["productId"].get<std::string>()).second) << item.dump();
    }
    if (p["items"].empty()) break;
    after = p["items"].back()["productId"].get<std::string>();
    if (n == 2) {
      made("Produto a");   // before the cursor: not read
      made("Produto zz");  // after it: read once
    }
  }
  EXPECT_EQ(ids.size(), 24u);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(std::count(names.begin(), names.end(), "Produto a"), 0);
  EXPECT_EQ(names.back(), "Produto zz");

  // A cursor whose product is gone (or never was) leaves the page to its number.
  const json third = page(3, "");
  EXPECT_EQ(page(3, "pd_desconhecido")["items"], third["items"]);
}

// The customers' pages the same way, with the count kept over creates and removals and the other
// company's customers never counted.
TEST_F(CataloguePaging, CustomerPagesAfterACustomerReadEachOnceWithTheCountKept) {
  auto customer = [&](const std::string& name, int n, const httplib::Headers& who) {
    json c{{"name", name}, {"nif", "50000000" + std::to_string(10 + n)}};
    Answer a = call("POST", "/api/customers", &c, who);
    EXPECT_EQ(a.status, 201) << a.body.dump();
    return a.body["item"]["id"].get<std::string>();
  };
  for (int i = 0; i < 9; ++i) customer("Cliente " + std::string(1, static_cast<char>('b' + i)), i, auth);
  const Owner other = makeOwner("outra@clientes.ao");
  customer("Cliente de outra", 50, bearer(other.idToken));
  auto page = [&](int n, const std::string& after) {
    Answer a = send("GET",
                    "/api/customers?pageSize=4&page=" + std::to_string(n) + (after.empty() ? "" : "&after=" + after));
    EXPECT_EQ(a.status, 200) << a.body.dump();
    return a.body;
  };
  std::string after;
  for (int n = 1; n <= 3; ++n) {
    const json byNumber = page(n, "");
    EXPECT_EQ(page(n, after)["items"], byNumber["items"]) << n;
    EXPECT_EQ(byNumber["total"], 9);
    if (!byNumber["items"].empty()) after = byNumber["items"].back()["id"].get<std::string>();
  }
  std::vector<std::string> names;
  after.clear();
  for (int n = 1; n < 10; ++n) {
    const json p = page(n, after);
    for (const auto& item : p["items"]) names.push_back(item["name"].get<std::string>());
    if (p["items"].empty()) break;
    after = p["items"].back()["id"].get<std::string>();
    if (n == 1) {
      customer("Cliente a", 20, auth);   // before the cursor: not read
      customer("Cliente zz", 21, auth);  // after it: read once
    }
  }
  EXPECT_EQ(names.size(), 10u);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(std::count(names.begin(), names.end(), "Cliente a"), 0);
  EXPECT_EQ(page(1, "")["total"], 11);
  const std::string gone = page(1, "")["items"][0]["id"].get<std::string>();
  EXPECT_EQ(send("DELETE", "/api/customers/" + gone).status, 200);
  EXPECT_EQ(page(1, "")["total"], 10);
  EXPECT_EQ(page(2, gone)["items"], page(2, "")["items"]);
}

// Every product's place rises with (company, name, id) across the database, and the search index
// holds one row per product, at its place.
void expectPlacesInNameOrder(Db& db) {
  Stmt q(db, "SELECT name_pos FROM products ORDER BY tenant_id, name_key, id");
  std::vector<int64_t> places;
  while (q.step()) {
    ASSERT_FALSE(q.isNull(0));
    places.push_back(q.integer(0));
  }
  EXPECT_TRUE(std::adjacent_find(places.begin(), places.end(), std::greater_equal<>()) == places.end());
  Stmt index(db, "SELECT rowid FROM products_search ORDER BY rowid");
  std::vector<int64_t> keys;
  while (index.step()) keys.push_back(index.integer(0));
  EXPECT_EQ(keys, places);
}

// Names that always arrive between the same two neighbours, ascending and descending, use up the
// room between them many times over: the places around them are spread again, and the search
// still lists the company's matches in name order, page after page, under its filters too.
TEST_F(CataloguePaging, ASearchListsItsMatchesInNameOrderWhereverNamesArrive) {
  made("Sumo A");
  made("Sumo Z");
  const Owner other = makeOwner("vizinha@paginas.ao");
  for (const char* name : {"Sumo B", "Sumo M"}) {
    json p{{"name", name}, {"type", "fisico"}, {"price", 100}, {"iva", 14}};
    ASSERT_EQ(call("POST", "/api/products", &p, bearer(other.idToken)).status, 201);
  }
  std::vector<std::string> names{"Sumo A", "Sumo Z"};
  std::vector<std::string> services;
  char text[32];
  for (int i = 0; i < 90; ++i) {
    std::snprintf(text, sizeof text, "Sumo M %03d", i);  // each after the one before
    made(text, i % 3 ? "fisico" : "servico", i % 3 ? drinks : "");
    names.push_back(text);
    if (i % 3 == 0) services.push_back(text);
    std::snprintf(text, sizeof text, "Sumo N %03d", 99 - i);  // each before the one before
    made(text);
    names.push_back(text);
  }
  expectPlacesInNameOrder(svc->db());
  // A rename moves a product to its new place, a removal takes it out.
  const json moved = made("Sumo C");
  json renamed{{"name", "Sumo Y"}, {"type", "fisico"}, {"price", 100}, {"iva", 14}};
  ASSERT_EQ(send("PUT", "/api/products/" + moved["id"].get<std::string>(), renamed,
                 {{"X-Base-Updated-At", moved["updatedAt"].get<std::string>()}})
                .status,
            200);
  names.push_back("Sumo Y");
  const json gone = made("Sumo G");
  ASSERT_EQ(send("DELETE", "/api/products/" + gone["id"].get<std::string>()).status, 200);
  expectPlacesInNameOrder(svc->db());
  std::sort(names.begin(), names.end());

  auto listed = [&](const std::string& query) {
    std::vector<std::string> out;
    const Answer first = send("GET", "/api/products?pageSize=7&" + query);
    EXPECT_EQ(first.status, 200) << first.body.dump();
    for (int page = 1; page <= first.body["pages"].get<int>(); ++page) {
      const Answer a = send("GET", "/api/products?pageSize=7&" + query + "&page=" + std::to_string(page));
      for (const auto& item : a.body["items"]) out.push_back(item["name"].get<std::string>());
    }
    EXPECT_EQ(first.body["total"].get<size_t>(), out.size()) << query;
    return out;
  };
  EXPECT_EQ(listed("q=sumo"), names);
  EXPECT_EQ(listed("q=sumo&type=servico"), services);
  std::vector<std::string> drinksOnes;
  for (int i = 0; i < 90; ++i)
    if (i % 3) {
      std::snprintf(text, sizeof text, "Sumo M %03d", i);
      drinksOnes.push_back(text);
    }
  EXPECT_EQ(listed("q=sumo&categoryId=" + drinks), drinksOnes);
  std::vector<std::string> tens;
  std::copy_if(names.begin(), names.end(), std::back_inserter(tens),
               [](const std::string& n) { return n.find("N 01") != std::string::npos; });
  ASSERT_EQ(tens.size(), 10u);
  EXPECT_EQ(listed("q=umo%20n%2001"), tens);
  const Answer theirs = call("GET", "/api/products?q=sumo", nullptr, bearer(other.idToken));
  EXPECT_EQ(theirs.body["total"], 2);
  EXPECT_EQ(listed("q=nada"), std::vector<std::string>());
}

// A search of two characters lists the names that begin with them and the products whose whole
// code or barcode they are, in one name order across the pages, each once, under the filters.
// Codes and barcodes are one name space: the code AB taken, "ab" is no other product's barcode.
TEST_F(CataloguePaging, AShortSearchSetsWholeCodesAmongTheNamesItBegins) {
  for (int i = 6; i >= 0; --i) made("Ab " + std::to_string(i));
  json byCode{{"name", "Aa primeiro"}, {"type", "fisico"}, {"price", 100}, {"iva", 14}, {"code", "AB"}};
  ASSERT_EQ(send("POST", "/api/products", byCode).status, 201);
  json byBarcode{{"name", "Mel"}, {"type", "servico"}, {"price", 100}, {"iva", 14}, {"barcode", "ab"}};
  ASSERT_EQ(send("POST", "/api/products", byBarcode).status, 409);  // the code of another product
  byBarcode["barcode"] = "ab-1";
  ASSERT_EQ(send("POST", "/api/products", byBarcode).status, 201);
  json both{{"name", "Abacate"}, {"type", "fisico"}, {"price", 100},
            {"iva", 14},         {"code", "ab-2"},   {"barcode", "ab-1"}};
  ASSERT_EQ(send("POST", "/api/products", both).status, 409);  // the barcode is taken
  made("Zebra");
  made("Aa segundo");
  auto listed = [&](const std::string& q, const std::string& query, int pageSize) {
    std::vector<std::string> out;
    const std::string base = "/api/products?q=" + q + "&pageSize=" + std::to_string(pageSize) + query;
    const Answer first = send("GET", base);
    EXPECT_EQ(first.status, 200) << first.body.dump();
    for (int page = 1; page <= first.body["pages"].get<int>(); ++page) {
      const Answer a = send("GET", base + "&page=" + std::to_string(page));
      for (const auto& item : a.body["items"]) out.push_back(item["name"].get<std::string>());
    }
    EXPECT_EQ(first.body["total"].get<size_t>(), out.size()) << query << " " << pageSize;
    return out;
  };
  const std::vector<std::string> every{"Aa primeiro", "Ab 0", "Ab 1", "Ab 2", "Ab 3", "Ab 4", "Ab 5", "Ab 6"};
  for (int size : {1, 2, 3, 4, 40}) EXPECT_EQ(listed("ab", "", size), every) << size;
  EXPECT_EQ(listed("ab", "&type=fisico", 2), every);
  EXPECT_EQ(listed("ab", "&type=servico", 2), std::vector<std::string>());
  // A whole barcode lists its product among the names it begins.
  EXPECT_EQ(listed("ab-1", "", 2), std::vector<std::string>{"Mel"});
}

struct Between {
  const char* name;
  std::optional<int64_t> before, after;
  std::optional<int64_t> place;
};

class NamePositions : public ::testing::TestWithParam<Between> {};

TEST_P(NamePositions, FallStrictlyBetweenTheirNeighbours) {
  const auto& c = GetParam();
  EXPECT_EQ(namePositionBetween(c.before, c.after), c.place);
  if (auto p = namePositionBetween(c.before, c.after)) {
    EXPECT_GT(*p, c.before.value_or(0));
    EXPECT_LT(*p, c.after.value_or(kNameLast));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Places, NamePositions,
    ::testing::Values(Between{"first", std::nullopt, std::nullopt, kNameRoom},
                      Between{"after_the_last", 5 * kNameRoom, std::nullopt, 6 * kNameRoom},
                      Between{"before_the_first", std::nullopt, 5 * kNameRoom, 4 * kNameRoom},
                      Between{"between_two", 10, 20, 15}, Between{"touching", 10, 11, std::nullopt},
                      Between{"one_between", 10, 12, 11}, Between{"before_the_first_at_the_edge", std::nullopt, 3, 1},
                      Between{"before_a_first_at_one", std::nullopt, 1, std::nullopt},
                      Between{"after_a_last_at_the_end", kNameLast - 1, std::nullopt, std::nullopt},
                      Between{"after_a_last_near_the_end", kNameLast - 10, std::nullopt, kNameLast - 5}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace zcloud::testing
