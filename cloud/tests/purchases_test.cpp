// Suppliers, purchases and their receipt over HTTP: totals and VAT by rate made here, a receipt
// that moves stock, averages the cost and books one expense per rate exactly once, the states
// that allow each action, drafts from the products in alert, and supplier invoices checked by
// their bytes.
#include <algorithm>
#include <atomic>
#include <thread>

#include "domain/purchases.h"
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

// Drives suppliers, purchases and receipts over HTTP against a service started for each test, then
// checks the outcome in the answers, in the stock level and by counting rows in the database.
// SetUp makes one owner, store, stocked product, service product and supplier, and the helpers
// build purchases from them. Most tests begin with a draft, the state a purchase is created in,
// then receive, cancel, change or delete it. The expected amounts follow from the numbers in SetUp
// and in the standard purchase, so changing either changes many tests. The last test calls the
// totals function alone, without a service.
class PurchasesTest : public ServiceTest {
 protected:
  void SetUp() override {
    // The base must start the service first, as the owner and everything after are created by
    // requests to it.
    ServiceTest::SetUp();
    owner = makeOwner("dona@compras.ao");
    auth = bearer(owner.idToken);
    tenant = owner.user["tenantId"];
    store = owner.user["stores"][0]["id"];
    // With 10 in stock and an alert at 20, rice is in alert from the start. The 10 at a cost of
    // 10000 is also the first half of the average cost checked after a receipt.
    rice = newProduct({{"name", "Arroz 25 kg"}, {"stock", 10}, {"cost", 10000}, {"stockAlert", 20}});
    service = newProduct({{"name", "Montagem"}, {"type", "servico"}});
    supplier = send("POST", "/api/suppliers", {{"name", "Grossista do Kikolo"}, {"nif", "5000000000"}})
                   .body["item"]
                   .value("id", "");
  }
  // A null body means that no body is sent, which differs from an empty object. The extra headers
  // are added to the owner's session, not put in its place.
  Answer send(const std::string& method, const std::string& path, const json& body = json(),
              httplib::Headers extra = {}) {
    httplib::Headers h = auth;
    h.insert(extra.begin(), extra.end());
    return call(method, path, body.is_null() ? nullptr : &body, h);
  }
  std::string newProduct(json fields) {
    json p{{"name", "Produto"}, {"type", "fisico"}, {"price", 15000}, {"iva", 14}};
    // Given fields override the defaults, so a test names only what matters to it.
    p.update(fields);
    Answer a = send("POST", "/api/products", p);
    // A failed creation is reported here but does not stop the test; the id returned is then
    // empty.
    EXPECT_EQ(a.status, 201) << a.body.dump();
    return a.body["item"].value("id", "");
  }
  // One line for each kind: a stocked product, a service and a free cost with no product, each at
  // its own VAT rate. The update below is shallow, so passing "items" replaces all three lines.
  json purchase(json fields = json::object()) {
    json p{{"supplierId", supplier},
           {"warehouseId", store},
           {"documentNumber", "FT 2026/77"},
           {"date", "2026-01-10"},
           {"paymentMethod", "TPA"},
           {"items",
            {{{"productId", rice}, {"description", "Arroz 25 kg"}, {"quantity", 10}, {"unitCost", 13000}, {"iva", 14}},
             {{"productId", service}, {"description", "Montagem"}, {"quantity", 1}, {"unitCost", 2000}, {"iva", 7}},
             {{"description", "Transporte"}, {"quantity", 1}, {"unitCost", 3000.5}, {"iva", 0}}}}};
    p.update(fields);
    return p;
  }
  json draft(json fields = json::object()) {
    Answer a = send("POST", "/api/purchases", purchase(fields));
    EXPECT_EQ(a.status, 201) << a.body.dump();
    return a.body["item"];
  }
  // Reads the first column of the first row only, so it is meant for a single COUNT query.
  int64_t count(const std::string& sql) {
    Stmt q(svc->db(), sql);
    q.step();
    return q.integer(0);
  }
  // Asks the stock object directly, so the level does not depend on the answers being tested.
  double level() { return svc->stock().level(tenant, store, rice); }
  Owner owner;
  httplib::Headers auth;
  std::string tenant, store, rice, service, supplier;
};

TEST_F(PurchasesTest, SuppliersNeedNoTaxIdButAGivenOneMustBeValid) {
  // A null code marks a body that must be accepted; the check below skips the code for those rows.
  struct Case {
    json body;
    int status;
    const char* code;
  } cases[] = {
      {{{"name", "Sem NIF"}}, 201, nullptr},
      {{{"name", "Com BI"}, {"nif", "006123456la041"}}, 201, nullptr},
      {{{"name", "Errado"}, {"nif", "123"}}, 400, "INVALID_NIF"},
      {{{"name", "  "}}, 400, "INVALID_NAME"},
      {{{"name", "Telefone"}, {"phone", "812"}}, 400, "INVALID_PHONE"},
      {{{"name", "Notas"}, {"notes", std::string(501, 'a')}}, 400, "INVALID_VALUE"},
  };
  for (const auto& c : cases) {
    Answer a = send("POST", "/api/suppliers", c.body);
    EXPECT_EQ(a.status, c.status) << c.body.dump() << a.body.dump();
    if (c.code) {
      EXPECT_EQ(a.body["code"], c.code);
    }
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM suppliers"), 3);  // the fixture's and the two good ones
  // The id was sent with a small "la" and comes back with capitals, so it is stored in one form
  // and found by it.
  EXPECT_EQ(send("GET", "/api/suppliers?q=006123456LA041").body["items"][0]["nif"], "006123456LA041");
  // A purchase keeps the name and tax id of a supplier removed since.
  json p = draft();
  ASSERT_EQ(send("DELETE", "/api/suppliers/" + supplier).status, 200);
  EXPECT_EQ(send("GET", "/api/purchases/" + p["id"].get<std::string>()).body["item"]["supplierNif"], "5000000000");
}

TEST_F(PurchasesTest, TheServiceNumbersAndTotalsThePurchaseWithItsVatByRate) {
  json p = draft();
  // An hour is added before the year is cut out: at 23:30 on 31 December by the service clock, the
  // number already carries the next year.
  const std::string year = isoFromMs(svc->clock().nowMs() + 3'600'000).substr(0, 4);
  EXPECT_EQ(p["number"], "CP-" + year + "-0001");
  EXPECT_EQ(p["status"], "DRAFT");
  // 130000 at 14 %, 2000 at 7 %, 3000.50 at 0 %.
  EXPECT_DOUBLE_EQ(p["subtotal"], 135000.5);
  // 130000 × 14 % = 18200 and 2000 × 7 % = 140; the 0 % line adds nothing.
  EXPECT_DOUBLE_EQ(p["taxes"], 18340);
  EXPECT_DOUBLE_EQ(p["total"], 153340.5);
  // The 0 % rate has an entry of its own although its tax is zero.
  ASSERT_EQ(p["rates"].size(), 3u);
  EXPECT_EQ(p["rates"][0], json({{"rate", 14.0}, {"base", 130000.0}, {"iva", 18200.0}}));
  // Only a physical product keeps its product id: the service line is a cost alone.
  EXPECT_FALSE(p["items"][1].contains("productId"));
  EXPECT_EQ(draft()["number"], "CP-" + year + "-0002");
  // Totals the page sends are not read.
  EXPECT_DOUBLE_EQ(draft({{"total", 1}})["total"], 153340.5);
}

TEST_F(PurchasesTest, BadPurchasesAreRefusedInPortugueseAndWriteNothing) {
  json line{{"description", "Arroz"}, {"quantity", 1}, {"unitCost", 1}, {"iva", 14}};
  // Patches a copy, so the good line stays good for the rows that follow.
  auto with = [&](json patch) {
    json l = line;
    l.update(patch);
    return l;
  };
  struct Case {
    const char* name;
    json fields;
    const char* code;
  } cases[] = {
      {"no supplier", {{"supplierId", ""}}, "MISSING_FIELDS"},
      {"unknown supplier", {{"supplierId", "su_00000000000000000000000000000000"}}, "INVALID_VALUE"},
      {"unknown warehouse", {{"warehouseId", "wh_nada"}}, "UNKNOWN_WAREHOUSE"},
      {"future date", {{"date", "2999-01-01"}}, "INVALID_VALUE"},
      {"not a date", {{"date", "2026-02-30"}}, "INVALID_VALUE"},
      {"unknown payment", {{"paymentMethod", "Cheque"}}, "INVALID_VALUE"},
      {"no lines", {{"items", json::array()}}, "MISSING_FIELDS"},
      {"quantity 0", {{"items", {with({{"quantity", 0}}), line}}}, "INVALID_VALUE"},
      {"blank description", {{"items", {with({{"description", "  "}})}}}, "MISSING_FIELDS"},
      {"rate 10", {{"items", {with({{"iva", 10}})}}}, "INVALID_VALUE"},
      {"negative cost", {{"items", {with({{"unitCost", -1}})}}}, "INVALID_VALUE"},
      {"101 lines", {{"items", json::array()}}, "INVALID_VALUE"},
      {"before 1970", {{"date", "1969-12-31"}}, "INVALID_VALUE"},
  };
  // Index 11 is the "101 lines" row. It depends on the order of the table: a row added above it
  // moves the index.
  cases[11].fields["items"] = json::array();
  // Each line is valid alone, so only their number can cause the refusal.
  for (int i = 0; i < 101; ++i) cases[11].fields["items"].push_back(line);
  for (const auto& c : cases) {
    Answer a = send("POST", "/api/purchases", purchase(c.fields));
    // Only the class of the status is compared, as the rows may be refused with different 4xx
    // answers; the code tells them apart.
    EXPECT_EQ(a.status / 100, 4) << c.name;
    EXPECT_EQ(a.body["code"], c.code) << c.name << a.body.dump();
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchases"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_series"), 0);  // no number spent either
}

TEST_F(PurchasesTest, ReceivingMovesStockAveragesTheCostAndBooksOneExpensePerRateOnce) {
  json p = draft();
  const std::string id = p["id"];
  // An empty list receives the purchase in full: the level below goes from 10 to 20.
  const json body{{"warehouseId", store}, {"items", json::array()}};
  Answer first = send("POST", "/api/purchases/" + id + "/receive", body, {{"Idempotency-Key", "op_receive_1"}});
  ASSERT_EQ(first.status, 200) << first.body.dump();
  EXPECT_EQ(first.body["item"]["status"], "RECEIVED");
  EXPECT_EQ(first.body["item"]["expenseIds"].size(), 3u);
  EXPECT_DOUBLE_EQ(level(), 20);
  // (10 × 10000 + 10 × 13000) / 20
  EXPECT_DOUBLE_EQ(send("GET", "/api/products/" + rice).body["item"]["cost"], 11500);
  Answer moves = send("GET", "/api/stock/moves?warehouseId=" + store);
  EXPECT_EQ(moves.body["items"][0]["kind"], "purchase");
  EXPECT_EQ(moves.body["items"][0]["ref"]["number"], p["number"]);

  // The same receipt again, replayed with its key, sent with another key, or sent at once many
  // times: nothing more moves, no expense is added.
  Answer replay = send("POST", "/api/purchases/" + id + "/receive", body, {{"Idempotency-Key", "op_receive_1"}});
  EXPECT_EQ(replay.status, 200);
  // A new key cannot be answered from the first one's record, so here the state of the purchase
  // itself must stop a second receipt.
  Answer again = send("POST", "/api/purchases/" + id + "/receive", body, {{"Idempotency-Key", "op_receive_2"}});
  EXPECT_EQ(again.status, 200);
  // The same ids, not just the same count: the earlier expenses are returned, none made anew.
  EXPECT_EQ(again.body["item"]["expenseIds"], first.body["item"]["expenseIds"]);
  std::vector<std::thread> burst;
  std::atomic<int> ok{0};
  // These requests carry no key and run together, so each finds the purchase received already and
  // must answer 200 without acting again.
  for (int i = 0; i < 8; ++i)
    burst.emplace_back([&] { ok += send("POST", "/api/purchases/" + id + "/receive", body).status == 200; });
  // Every thread has to end before the counter, the stock and the tables are read.
  for (auto& t : burst) t.join();
  EXPECT_EQ(ok, 8);
  EXPECT_DOUBLE_EQ(level(), 20);
  // One move for three lines: the service and the transport have no stock to move.
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_moves WHERE kind = 'purchase'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM expenses"), 3);
  // A second receipt would show here too: (20 × 11500 + 10 × 13000) / 30 = 12000.
  EXPECT_DOUBLE_EQ(send("GET", "/api/products/" + rice).body["item"]["cost"], 11500);
}

TEST_F(PurchasesTest, ExpensesCarryTheSupplierTheRateAndTheAmounts) {
  // A line given at no cost pays nothing at its rate: no expense for 5 %.
  json body = purchase();
  body["items"].push_back({{"description", "Amostra"}, {"quantity", 2}, {"unitCost", 0}, {"iva", 5}});
  Answer made = send("POST", "/api/purchases", body);
  ASSERT_EQ(made.status, 201) << made.body.dump();
  json p = made.body["item"];
  ASSERT_EQ(send("POST", "/api/purchases/" + p["id"].get<std::string>() + "/receive").status, 200);
  json expenses = send("GET", "/api/expenses").body["items"];
  // Sorted by falling rate so that the checks do not rest on the order of the list: index 0 is 14
  // %, 1 is 7 % and 2 is 0 %.
  std::sort(expenses.begin(), expenses.end(), [](const json& a, const json& b) { return a["iva"] > b["iva"]; });
  ASSERT_EQ(expenses.size(), 3u);
  EXPECT_EQ(expenses[0]["supplierNif"], "5000000000");
  EXPECT_EQ(expenses[0]["purchaseNumber"], p["number"]);
  EXPECT_EQ(expenses[0]["description"], "Compra " + p["number"].get<std::string>() + " (IVA 14%)");
  EXPECT_DOUBLE_EQ(expenses[0]["base"], 130000);
  EXPECT_DOUBLE_EQ(expenses[0]["ivaAmount"], 18200);
  EXPECT_DOUBLE_EQ(expenses[0]["total"], 148200);
  // At 0 % the total equals the base, and the expense is still booked because money was paid.
  EXPECT_DOUBLE_EQ(expenses[2]["total"], 3000.5);
  EXPECT_EQ(expenses[2]["category"], "mercadorias");
}

TEST_F(PurchasesTest, EachStateAllowsOnlyItsActions) {
  auto id = [&](json p) { return p["id"].get<std::string>(); };
  const std::string received = id(draft()), cancelled = id(draft()), open = id(draft());
  ASSERT_EQ(send("POST", "/api/purchases/" + received + "/receive").status, 200);
  ASSERT_EQ(send("POST", "/api/purchases/" + cancelled + "/cancel").status, 200);
  // The rows run in order on the same three purchases, so the open one must be changed before it
  // is deleted, and the repeated delete must come last.
  struct Case {
    std::string method, path;
    int status;
  } cases[] = {
      {"POST", "/api/purchases/" + cancelled + "/receive", 409},
      {"POST", "/api/purchases/" + cancelled + "/cancel", 200},  // asked again: already done
      {"DELETE", "/api/purchases/" + cancelled, 409},
      {"PUT", "/api/purchases/" + cancelled, 409},
      {"POST", "/api/purchases/" + received + "/cancel", 409},
      {"DELETE", "/api/purchases/" + received, 409},
      {"PUT", "/api/purchases/" + received, 409},
      {"PUT", "/api/purchases/" + open, 200},
      {"DELETE", "/api/purchases/" + open, 200},
      {"DELETE", "/api/purchases/" + open, 200},  // a repeated delete
  };
  for (const auto& c : cases) {
    // PUT sends a complete, valid purchase, so a 409 comes from the state and not from a bad
    // field.
    Answer a = send(c.method, c.path, c.method == "PUT" ? purchase({{"notes", "revista"}}) : json());
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.path << a.body.dump();
    if (c.status == 409) {
      EXPECT_EQ(a.body["code"], "PURCHASE_STATE");
    }
  }
  EXPECT_EQ(send("GET", "/api/purchases/" + cancelled).body["item"]["status"], "CANCELLED");
  EXPECT_EQ(send("GET", "/api/purchases?status=RECEIVED").body["total"], 1);
  // 10 + 10 from the single receipt; the cancelled and the deleted purchase moved nothing.
  EXPECT_DOUBLE_EQ(level(), 20);
}

TEST_F(PurchasesTest, AnUpdateIsCheckedAgainstTheTimeItWasRead) {
  json p = draft();
  const std::string path = "/api/purchases/" + p["id"].get<std::string>();
  // Both updates carry the time read before either was made. The first one changes the stored
  // time, so the second is out of date.
  Answer first = send("PUT", path, purchase({{"notes", "um"}}), {{"X-Base-Updated-At", p["updatedAt"]}});
  ASSERT_EQ(first.status, 200);
  Answer late = send("PUT", path, purchase({{"notes", "dois"}}), {{"X-Base-Updated-At", p["updatedAt"]}});
  EXPECT_EQ(late.status, 409);
  // The refusal brings the stored purchase along, so the caller can see what was saved in between.
  EXPECT_EQ(late.body["current"]["notes"], "um");
}

TEST_F(PurchasesTest, ADraftFromAlertsHasOneLinePerProductInAlert) {
  newProduct({{"name", "Feijão"}, {"stock", 50}, {"stockAlert", 5}});  // not in alert
  newProduct({{"name", "Açúcar"}, {"stock", 2}, {"stockAlert", 5}, {"cost", 900}});
  Answer a = send("POST", "/api/purchases/from-alerts", {{"warehouseId", store}});
  ASSERT_EQ(a.status, 201) << a.body.dump();
  const json& items = a.body["item"]["items"];
  ASSERT_EQ(items.size(), 2u);
  // In UTF-8 "ç" begins with a byte above "r", so comparing raw bytes would have put Arroz first.
  EXPECT_EQ(items[0]["description"], "Açúcar");
  // Twice the alert of 5, less the 2 in stock: 10 − 2 = 8.
  EXPECT_DOUBLE_EQ(items[0]["quantity"], 8);  // up to twice the alert
  EXPECT_DOUBLE_EQ(items[0]["unitCost"], 900);
  EXPECT_EQ(items[1]["productId"], rice);
  EXPECT_EQ(a.body["inAlert"], 2);
  EXPECT_EQ(a.body["item"]["status"], "DRAFT");
  // A draft without supplier cannot be received until one is chosen.
  Answer r = send("POST", "/api/purchases/" + a.body["item"]["id"].get<std::string>() + "/receive");
  // The missing supplier is a 400, unlike the 409 given for a purchase in the wrong state.
  EXPECT_EQ(r.status, 400);
  EXPECT_DOUBLE_EQ(level(), 10);
}

TEST_F(PurchasesTest, ADraftFromMoreAlertsThanAPurchaseHoldsSaysHowManyWereInAlert) {
  // Two products more than a purchase can hold. Counting from 1000 keeps the names distinct.
  for (int i = 0; i < static_cast<int>(kMaxPurchaseLines) + 2; ++i)
    newProduct({{"name", "Artigo " + std::to_string(1000 + i)}, {"stock", 0}, {"stockAlert", 1}});
  Answer a = send("POST", "/api/purchases/from-alerts", {{"warehouseId", store}});
  ASSERT_EQ(a.status, 201) << a.body.dump();
  EXPECT_EQ(a.body["item"]["items"].size(), static_cast<size_t>(kMaxPurchaseLines));
  // The lines stop at the limit but this count does not, so the caller can tell that products were
  // left out.
  EXPECT_EQ(a.body["inAlert"], kMaxPurchaseLines + 3);  // and the rice
}

TEST_F(PurchasesTest, AttachmentsAreCheckedByTheirBytes) {
  const std::string id = draft()["id"];
  struct Case {
    const char* name;
    // The WebP row gives its length of 16 because the bytes contain NULs, and a string made from
    // the literal alone would end at the first.
    std::string bytes;
    int status;
    const char* type;
  } cases[] = {
      {"jpeg", std::string("\xFF\xD8\xFF\xE0") + "resto", 200, "image/jpeg"},
      {"png", std::string("\x89PNG\r\n\x1a\n") + "resto", 200, "image/png"},
      {"webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), 200, "image/webp"},
      {"pdf", "%PDF-1.7\n...", 200, "application/pdf"},
      {"html named pdf", "<html><script>", 400, nullptr},
      {"empty", "", 400, nullptr},
  };
  for (const auto& c : cases) {
    httplib::Client cli("127.0.0.1", port);
    // Every row claims the same PDF name and type, so only the bytes can explain the different
    // outcomes.
    auto r = cli.Post("/api/purchases/" + id + "/attachment?name=factura.pdf", auth, c.bytes, "application/pdf");
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->status, c.status) << c.name << r->body;
    // A refused upload has no item to read a link from.
    if (!c.type) continue;
    const std::string url = json::parse(r->body)["item"]["attachment"]["url"];
    // Cut down to the path, so that the request goes to this test's own port whatever host the
    // link names.
    const std::string path = url.substr(url.find("/api/"));
    auto file = httplib::Client("127.0.0.1", port).Get(path);  // no session: the token is the key
    ASSERT_TRUE(file);
    EXPECT_EQ(file->get_header_value("Content-Type"), c.type) << c.name;
    EXPECT_EQ(file->body, c.bytes);
  }
  ASSERT_EQ(send("DELETE", "/api/purchases/" + id + "/attachment").status, 200);
  EXPECT_FALSE(send("GET", "/api/purchases/" + id).body["item"].contains("attachment"));
  // Four files were accepted for one purchase, so zero rows means that the replaced ones are gone
  // as well as the last.
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_attachments"), 0);
}

TEST(PurchaseTotalsTest, SumsAreRoundedOnceOnTheDecimalValue) {
  struct Case {
    std::vector<PurchaseLineAmount> lines;
    // In the second row 14 % of 100 cents gives 14. Rounding each line first would turn 4.62, 4.62
    // and 4.76 into 5 + 5 + 5 = 15.
    int64_t subtotal, taxes, total;
  } cases[] = {
      // 4.30 at 5 % is 0.215: half up on the decimal value
      {{{1000, 430, 5}}, 430, 22, 452},
      // three lines of 0.333 Kz each round only in the sum
      {{{1000, 33, 14}, {1000, 33, 14}, {1000, 34, 14}}, 100, 14, 114},
      // 2.5 units of 0.01 Kz
      {{{2500, 1, 0}}, 3, 0, 3},
  };
  for (const auto& c : cases) {
    auto t = purchaseTotals(c.lines);
    EXPECT_EQ(t.subtotalCents, c.subtotal);
    EXPECT_EQ(t.taxesCents, c.taxes);
    // The total adds the two rounded sums: 430 + 22 = 452 in the first row.
    EXPECT_EQ(t.totalCents, c.total);
  }
}

}  // namespace
}  // namespace zcloud::testing
