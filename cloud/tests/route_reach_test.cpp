// Every route of the service in one table: what the owner, a manager of store 1, a member of store 1
// with every permission but `seeCost`, a seller of store 1 with `sell` only and the owner of another
// company get. The company has records in two stores. Every answer is scanned: nothing that belongs
// only to store 2 reaches a member of store 1, nothing of the company reaches the other company's
// owner, and no product cost reaches a caller without `seeCost`. A route of the router without a
// row fails.
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "contract.h"
#include "core/api_error.h"
#include "domain/expenses.h"
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

// Runs each route that a session decides as one test with five callers, and compares the status,
// the contract and the content of every answer with what its row allows. A row holds placeholders
// that expand() fills from the ids seed() recorded; send() makes the request and checkAnswer()
// judges it. The seeded names and amounts are picked to be recognisable, since found() looks for
// them in the answers. Reads share one seeded world, while a write that succeeds within the
// company has the world built again before the next caller. Two further tests hold the table
// against the router and the contract.
enum Kind { kOwner, kManager, kWide, kSeller, kStranger, kKinds };
// Indexed by Kind, so the names must stay in the order of the enum; kKinds stands last there and
// gives the size of every array by kind.
const char* const kKindNames[kKinds] = {"owner", "manager of store 1", "store 1 member without seeCost",
                                        "seller of store 1", "owner of another company"};
// Writes are tried in this order; a kind that is refused leaves the records as they were.
const Kind kWriteOrder[kKinds] = {kStranger, kSeller, kManager, kWide, kOwner};

// A Read row is sent by all kinds to the same world; a Write row may need a new world between
// kinds. Public and TestOnly rows are never sent: they are only checked against the router's list.
enum class Sort { Read, Write, Public, TestOnly };

// The helpers below fill this by position, so the order of the first six fields matters. `pattern`
// is the route as the router knows it and finds the contract entry; `path` is what is really
// requested. Several rows may share a pattern and differ in path, body or store.
struct Row {
  Sort sort;
  const char* method;
  const char* pattern;
  std::string path;  // with {name} placeholders for the seeded ids
  std::string body;  // JSON with placeholders; empty: no body
  std::array<int, kKinds> want{};
  // May hold a placeholder such as {s2}, which send() expands. The key below is sent as it is
  // written.
  std::string store;  // X-Store-Id, when sent
  std::string key;    // Idempotency-Key, when sent
  // A GET whose answer holds the record the row writes to: after a refusal, and after the other
  // company's call, the owner still finds it there.
  std::string survives;
  // GoogleTest finds this by argument lookup and prints the method and path when a row fails, in
  // place of the raw bytes of the struct.
  friend void PrintTo(const Row& r, std::ostream* os) { *os << r.method << " " << r.path; }
};

using W = std::array<int, kKinds>;  // owner, manager, member without seeCost, seller, other company

Row reading(const char* method, const char* pattern, std::string path, W want) {
  return Row{Sort::Read, method, pattern, std::move(path), "", want};
}
// For routes without parameters, where the pattern is itself the path to request.
Row reading(const char* pattern, W want) { return reading("GET", pattern, pattern, want); }
Row writing(const char* method, const char* pattern, std::string path, std::string body, W want) {
  return Row{Sort::Write, method, pattern, std::move(path), std::move(body), want};
}
Row writingIn(std::string store, const char* method, const char* pattern, std::string path, std::string body, W want) {
  Row r = writing(method, pattern, std::move(path), std::move(body), want);
  r.store = std::move(store);
  return r;
}
// Sent under a key another write already used (a seeded one: "seed-4" issued {doc2}).
Row keyed(std::string key, Row r) {
  r.key = std::move(key);
  return r;
}
Row surviving(Row r, std::string survives) {
  r.survives = std::move(survives);
  return r;
}
// `want` stays all zeros here, which is harmless only because sessionRows() leaves these rows out
// of the requests.
Row publicRoute(const char* method, const char* pattern) { return Row{Sort::Public, method, pattern, pattern}; }
Row testRoute(const char* method, const char* pattern) { return Row{Sort::TestOnly, method, pattern, pattern}; }

// What an answer must not hold. Texts are searched as substrings of the raw answer; amounts are
// compared with the numbers in it, so 8866.66 is found however the JSON writes it.
struct Marks {
  std::set<std::string> texts;
  std::vector<double> amounts;
};

// A status of 0 means that no answer came at all. No row that is sent wants 0, so a lost
// connection fails the row.
struct Sent {
  int status = 0;
  std::string type;  // Content-Type
  std::string raw;
};

// The world every row runs in: company A with its main store (store 1) and "Loja Miramar" (store
// 2), records in both, five callers, and company B.
class RouteReach : public ServiceTest, public ::testing::WithParamInterface<Row> {
 protected:
  void SetUp() override { seed(); }

  // Builds the whole world from a fresh start, and is called again by the test after a write that
  // changed it. The service is started anew, so the same e-mails and names can be used each time,
  // while ids and tokens are replaced. Anything expanded from `ids` before a second call belongs
  // to the old world. The order of the steps matters where noted below, as marks and keys depend
  // on it.
  void seed() {
    Settings s = testSettings();
    s.agtDelaySeconds = 3600;
    s.agtStepMs = 0;
    start(s);
    ids.clear();
    // The extra store asked for here comes after the main one, so stores[0] is store 1 and
    // stores[1] is "Loja Miramar".
    Owner a = makeOwner("dona@alcance-total.ao", json::array({"Loja Miramar"}));
    tokens[kOwner] = a.idToken;
    tenant = a.user["tenantId"];
    s1 = a.user["stores"][0]["id"];
    s2 = a.user["stores"][1]["id"];
    (void)svc->tenants().setFeKey(Reach::wholeCompany(tenant), std::string("selada"));
    ids["tenant"] = tenant;
    ids["s1"] = s1;
    ids["s2"] = s2;
    ids["today"] = today();
    ids["month"] = today().substr(0, 7);

    // Company B gets no records of its own beyond what its creation makes, so what its owner sees
    // of company A can only have come across.
    Owner b = makeOwner("dono@outra-empresa.ao");
    tokens[kStranger] = b.idToken;
    ids["tenantB"] = b.user["tenantId"];
    ids["sB"] = b.user["stores"][0]["id"];
    (void)svc->tenants().setFeKey(Reach::wholeCompany(ids["tenantB"]), std::string("selada"));

    // Stations 1 and 2 get an open till below. Station 3 is left without one, for the row that
    // opens a till in store 2.
    ids["posto1"] = made("POST", "/api/team/postos", {{"storeId", s1}, {"name", "Caixa Centro"}}, "posto");
    ids["posto2"] = made("POST", "/api/team/postos", {{"storeId", s2}, {"name", "Caixa Miramar"}}, "posto");
    ids["posto3"] = made("POST", "/api/team/postos", {{"storeId", s2}, {"name", "Caixa Miramar Dois"}}, "posto");

    ids["cat"] = made("POST", "/api/categories", {{"name", "Mercearia Alcance"}});
    // No product is put in this category; it is the one the delete row removes.
    ids["cat2"] = made("POST", "/api/categories", {{"name", "Limpeza Alcance"}});
    // The cost is set far above the price, so the margin of a sale is a negative number that no
    // other seeded record yields: 1234.5 - 4321.09 = -3086.59. The alert of 100 is above the stock
    // of both stores, so a purchase made from the alerts of store 2 has something to order.
    ids["prod"] = made("POST", "/api/products",
                       {{"name", "Arroz Alcance"},
                        {"type", "fisico"},
                        {"code", "ALC-001"},
                        {"barcode", "5601234567894"},
                        {"price", 1234.5},
                        {"iva", 14},
                        {"cost", 4321.09},
                        {"stockAlert", 100},
                        {"categoryId", ids["cat"]}});
    // The service is there to be deleted by its row, and the digital product below to be given a
    // file; neither touches the stock figures.
    ids["service"] = made("POST", "/api/products", {{"name", "Montagem Alcance"}, {"type", "servico"}, {"price", 500}});
    ids["ebook"] = made("POST", "/api/products", {{"name", "Manual Alcance"}, {"type", "digital"}, {"price", 900}});
    // Store 1 starts from 10: one unit is sold by {doc1} and one goes out with {transfer1}, which
    // leaves the 8 that the marks count on. Store 2's fraction, 91.375, makes its stock easy to
    // recognise.
    level(s1, 10);
    level(s2, 91.375);
    ids["cust"] = made("POST", "/api/customers", {{"name", "Cliente Alcance"}, {"nif", "5000111222"}});
    ids["supp"] = made("POST", "/api/suppliers", {{"name", "Fornecedor Alcance"}, {"nif", "5000333444"}});
    ids["exp"] = made("POST", "/api/expenses",
                      {{"date", today()}, {"supplierName", "ENDE Alcance"}, {"category", "agua_luz"}, {"total", 1140}});

    // The two floats differ so that store 2's, 6543.21, can be told apart in any answer about
    // tills.
    ids["cash1"] = made("POST", "/api/cash/open", {{"postoId", ids["posto1"]}, {"openingFloat", 1000}}, "session");
    ids["cash2"] = made("POST", "/api/cash/open", {{"postoId", ids["posto2"]}, {"openingFloat", 6543.21}}, "session");

    // The six documents take the keys seed-1 to seed-6 in this order. Rows name seed-1 for {doc1}
    // and seed-4 for {doc2}, so a document added or moved before those would make the rows ask for
    // another one.
    ids["doc1"] = issue(s1, "FR", "Cliente Alcance",
                        {{"productId", ids["prod"]},
                         {"description", "Arroz Alcance"},
                         {"quantity", 1},
                         {"unitPrice", 1234.5},
                         {"iva", 14}});
    ids["ft1"] = issue(s1, "FT", "Cliente Alcance",
                       {{"description", "Entrega Centro"}, {"quantity", 1}, {"unitPrice", 200}, {"iva", 14}});
    ids["pf1"] = issue(s1, "PROFORMA", "Cliente Alcance",
                       {{"description", "Orçamento Centro"}, {"quantity", 1}, {"unitPrice", 300}, {"iva", 14}});
    // kStoreTwoSale repeats this body field by field, including the tax number issue() picks for
    // "Hotel Miramar"; change both together. The line names no product, so store 2's stock stays
    // at 91.375.
    ids["doc2"] = issue(s2, "FR", "Hotel Miramar",
                        {{"description", "Arroz Alcance"}, {"quantity", 1}, {"unitPrice", 7777.77}, {"iva", 14}});
    // Made out to the customer that store 1 also sells to. The customer's statement is open to
    // store 1, and this invoice of 633.33 must not appear there nor be added to store 1's own 228.
    ids["ft2"] = issue(s2, "FT", "Cliente Alcance",
                       {{"description", "Serviço Miramar"}, {"quantity", 1}, {"unitPrice", 555.55}, {"iva", 14}});
    ids["pf2"] = issue(s2, "PROFORMA", "Hotel Miramar",
                       {{"description", "Orçamento Miramar"}, {"quantity", 1}, {"unitPrice", 321.98}, {"iva", 14}});

    // Both purchases are left as they are made, not received, because rows cancel, receive, change
    // and delete {pur2}. The unit costs differ so that store 2's can be recognised.
    ids["pur1"] = made("POST", "/api/purchases", purchase(s1, 1111.11, "FT C/1"));
    ids["pur2"] = made("POST", "/api/purchases", purchase(s2, 2468.13, "FT MIRAMAR/9"));
    ids["count1"] = made("POST", "/api/stock/counts",
                         {{"warehouseId", s1}, {"lines", {{{"productId", ids["prod"]}, {"counted", 9}}}}}, "count");
    // Not applied here, so 88.125 is a counted figure and the stock of store 2 remains 91.375. The
    // apply row relies on the count still being open.
    ids["count2"] = made("POST", "/api/stock/counts",
                         {{"warehouseId", s2}, {"lines", {{{"productId", ids["prod"]}, {"counted", 88.125}}}}},
                         "count");

    // The returned value is dropped; the id is looked up by name on the next line. This warehouse
    // belongs to no store.
    made("POST", "/api/stock/warehouses", {{"name", "Armazém Geral"}}, "none");
    ids["general"] = warehouseNamed("Armazém Geral");
    // Moves one of store 1's units to the general warehouse: 8 stay in store 1 and the company's
    // total does not change.
    ids["transfer1"] = made(
        "POST", "/api/stock/transfers",
        {{"from", s1}, {"to", ids["general"]}, {"items", {{{"productId", ids["prod"]}, {"qty", 1}}}}}, "transfer");

    // Store 2's own people; store 1's callers.
    json seller2 = makeUser({{"email", "vendedor@miramar.ao"},
                             {"name", "Vendedor Miramar"},
                             {"owner", false},
                             {"tenantId", tenant},
                             {"permissions", {"sell"}},
                             {"storeIds", {s2}}});
    ids["member2"] = seller2["memberId"];
    ids["uid2"] = seller2["uid"];
    // The last argument is the discount limit in percent: 20 for the manager, 100 for the wide
    // member and 0 for the seller. The rows with 10 % and 70 % off tell the three apart.
    tokens[kManager] = memberOfStore1("gerente@alcance-total.ao", "Gerente Centro", managerPerms(), 20);
    // `lastMember` is overwritten by each memberOfStore1() call, so it has to be read before the
    // next one.
    ids["manager"] = lastMember;
    // Built from the service's full list and not written out, so a permission added later is given
    // to this member too and its reach is tested.
    json allButCost = json::array();
    for (const auto& p : allPermissions())
      if (p != "seeCost") allButCost.push_back(p);
    tokens[kWide] = memberOfStore1("tudo@alcance-total.ao", "Tudo Centro", allButCost, 100);
    tokens[kSeller] = memberOfStore1("vendedor@alcance-total.ao", "Vendedor Centro", {"sell"}, 0);
    ids["seller1"] = lastMember;
  }

  static json managerPerms() {
    return {"sell",   "discount", "refund",  "seeCost", "reports", "stock",   "purchases",
            "credit", "cash",     "catalog", "ruxi",    "team",    "activity"};
  }
  // Makes the member and signs in, returning the token; the member's id is left in `lastMember`.
  // The discount limit is written straight into the table, as the user body sent here does not
  // carry it, and before the sign-in, so the session starts with it in place.
  std::string memberOfStore1(const std::string& email, const std::string& name, json perms, double limit) {
    json u = makeUser({{"email", email},
                       {"name", name},
                       {"owner", false},
                       {"tenantId", tenant},
                       {"permissions", perms},
                       {"storeIds", {s1}}});
    lastMember = u["memberId"];
    Stmt q(svc->db(), "UPDATE members SET discount_limit = ? WHERE id = ?");
    q.bindAll(limit, lastMember).run();
    return signIn(email)["idToken"];
  }

  std::string today() { return luandaDate(svc->clock().nowMs()); }

  // The owner reaches both stores, so the header is what decides in which of them a record is
  // made.
  httplib::Headers ownerIn(const std::string& store, const std::string& key = "") {
    httplib::Headers h{{"X-Store-Id", store}};
    if (!key.empty()) h.emplace("Idempotency-Key", key);
    return bearer(tokens[kOwner], h);
  }
  // Creates as the owner; returns the new record's id (answer field `key`, else `item`).
  std::string made(const std::string& method, const std::string& path, const json& body,
                   const std::string& key = "item", const std::string& store = "") {
    // The write goes to store 1 unless a store is given. A failed creation is reported here but
    // the seeding goes on; a missing field gives an empty id, which found() skips.
    Answer a = call(method, path, &body, ownerIn(store.empty() ? s1 : store));
    EXPECT_TRUE(a.status == 200 || a.status == 201) << method << " " << path << ": " << a.body.dump();
    return a.body.contains(key) ? a.body[key].value("id", "") : "";
  }
  std::string warehouseNamed(const std::string& name) {
    Answer a = get("/api/stock/warehouses", ownerIn(s1));
    for (const auto& w : a.body["warehouses"])
      if (w.value("name", "") == name) return w.value("id", "");
    ADD_FAILURE() << "no warehouse " << name << ": " << a.body.dump();
    return "";
  }
  // The warehouse id serves as the store header too, since a store and its own warehouse share one
  // id.
  void level(const std::string& warehouse, double qty) {
    Answer a = post("/api/stock/adjust",
                    {{"warehouseId", warehouse}, {"productId", ids["prod"]}, {"qty", qty}, {"reason", "inventário"}},
                    ownerIn(warehouse));
    EXPECT_EQ(a.status, 200) << a.body.dump();
  }
  // Issues in the store; returns the document's number as a path segment.
  std::string issue(const std::string& store, const std::string& type, const std::string& customer, json line) {
    // The tax number follows the customer's name, so documents for "Hotel Miramar" always carry
    // the same one. json::array() makes the single line a list for certain, where braces around
    // one json value may be taken as a copy of it.
    json body{{"invoiceType", type},
              {"customer", {{"name", customer}, {"nif", customer == "Hotel Miramar" ? "5000987654" : "5000111222"}}},
              {"items", json::array({line})},
              {"paymentMethod", "TPA"},
              {"format", "A4"}};
    if (type == "PROFORMA") body["validityDays"] = 15;
    // The counter goes up before use, so the first document of the first world is sent under
    // seed-1.
    Answer a = post("/api/invoices", body, ownerIn(store, "seed-" + std::to_string(++keys)));
    EXPECT_EQ(a.status, 201) << a.body.dump();
    const std::string number = a.body["invoice"].value("invoiceNumber", "");
    // The number is kept as it is printed, because answers are searched for it in that form. The
    // caller gets it encoded for a path: "FR 2026/2" becomes FR%202026%2F2.
    numbers[store].push_back(number);
    return segment(number);
  }
  // Three units, so a purchase's total before VAT is three times its unit cost: 3 x 2468.13 =
  // 7404.39, which is among store 2's marks.
  json purchase(const std::string& warehouse, double unitCost, const std::string& number) {
    return {{"supplierId", ids["supp"]},
            {"warehouseId", warehouse},
            {"documentNumber", number},
            {"date", today()},
            {"paymentMethod", "TPA"},
            {"items",
             {{{"productId", ids["prod"]},
               {"description", "Arroz Alcance"},
               {"quantity", 3},
               {"unitCost", unitCost},
               {"iva", 14}}}}};
  }
  // Percent-encodes every byte outside letters, digits, '-', '_' and '.'. The loop takes unsigned
  // char because isalnum() is undefined for negative values and a signed byte of a UTF-8 letter
  // would print as more than two hex digits. The buffer holds exactly '%', two digits and the
  // final zero.
  static std::string segment(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
        out.push_back(static_cast<char>(c));
      } else {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%%%02X", c);
        out += buf;
      }
    }
    return out;
  }

  // Replaces {name} where the name is a known id and leaves other braces alone, so JSON bodies
  // pass through. In {"storeId":"{s2}"} the first brace yields a text that is no id, and the
  // search goes on from the next character, where {s2} is found and replaced. A misspelt name is
  // therefore sent as it stands and no error tells of it.
  std::string expand(std::string text) const {
    for (size_t at = text.find('{'); at != std::string::npos; at = text.find('{', at + 1)) {
      const size_t end = text.find('}', at);
      if (end == std::string::npos) break;
      auto it = ids.find(text.substr(at + 1, end - at - 1));
      if (it == ids.end()) continue;
      text.replace(at, end - at + 1, it->second);
    }
    return text;
  }

  // Opens a new connection for each request, so no caller inherits anything from the one before.
  // Placeholders are expanded at this moment, against the current world. If the request itself
  // fails, the empty result with status 0 is returned.
  Sent send(Kind kind, const Row& row) {
    httplib::Client cli("127.0.0.1", port);
    cli.set_read_timeout(30, 0);
    httplib::Headers h{{"Authorization", "Bearer " + tokens[kind]}};
    if (!row.store.empty()) h.emplace("X-Store-Id", expand(row.store));
    if (!row.key.empty()) h.emplace("Idempotency-Key", row.key);
    const std::string path = expand(row.path);
    const std::string body = row.body.empty() ? "" : expand(row.body);
    const std::string m = row.method;
    httplib::Result r = m == "GET"      ? cli.Get(path, h)
                        : m == "DELETE" ? cli.Delete(path, h, body, "application/json")
                        : m == "POST"   ? cli.Post(path, h, body, "application/json")
                        : m == "PUT"    ? cli.Put(path, h, body, "application/json")
                                        : cli.Patch(path, h, body, "application/json");
    Sent out;
    if (!r) return out;
    out.status = r->status;
    out.type = r->get_header_value("Content-Type");
    out.raw = r->body;
    return out;
  }

  // What belongs only to store 2: its ids, names, numbers and totals.
  Marks storeTwo() {
    // Each figure comes from the seed. With 14 % VAT, 7777.77 becomes 8866.66 (1088.89 of it VAT),
    // 555.55 becomes 633.33 and 321.98 becomes 367.06. The purchase is 3 x 2468.13 = 7404.39. The
    // sale and the invoice together are 8333.32 before VAT, 9499.99 with it and 1166.67 of VAT.
    // Changing a seeded price means working these out again, or the scan looks for numbers that no
    // longer exist.
    Marks m;
    for (const char* k : {"s2", "posto2", "cash2", "pur2", "count2", "member2", "uid2"}) m.texts.insert(ids[k]);
    // Matched as substrings: "FR 2026/2" would also be found inside "FR 2026/20", so the seed has
    // to stay well short of that many documents.
    for (const auto& n : numbers[s2]) m.texts.insert(n);
    for (const char* t :
         {"Loja Miramar", "Caixa Miramar", "Vendedor Miramar", "vendedor@miramar.ao", "Caixa Miramar Dois",
          "Hotel Miramar", "Serviço Miramar", "Orçamento Miramar", "FT MIRAMAR/9"})
      m.texts.insert(t);
    // Store 2's sale, invoice, pro-forma, float, purchase cost and stock, and what they add to store 1's.
    // Company totals that hold store 2's: sales with and without VAT, receivables, stock.
    m.amounts = {8866.66, 7777.77, 633.33,  555.55,  367.06,   321.98,   6543.21, 2468.13, 7404.39, 91.375, 88.125,
                 1088.89, 1166.67, 9499.99, 8333.32, 10273.99, 11135.32, 9767.82, 1367.50, 861.33,  99.375, 100.375};
    // The rest are company totals that would give store 2 away. Store 1's sale is 1407.33 and its
    // invoice 228, so 8866.66 + 1407.33 = 10273.99 and 9499.99 + 1635.33 = 11135.32; before VAT
    // 9767.82, VAT 1367.50, and receivables 633.33 + 228 = 861.33. The stock is 91.375 + 8 =
    // 99.375 for the two stores and 100.375 with the unit in the general warehouse.
    return m;
  }
  // What the other company must never see of company A.
  Marks companyA() {
    // Ids and names from both stores, since company B may see neither. 1407.33 among the amounts
    // below is store 1's sale with VAT, 1234.5 x 1.14.
    Marks m;
    for (const char* k :
         {"tenant", "s1",    "s2",    "posto1", "posto2", "cat",    "prod",   "service", "cust",    "supp",
          "exp",    "cash1", "cash2", "pur1",   "pur2",   "count1", "count2", "member2", "manager", "seller1"})
      m.texts.insert(ids[k]);
    // Document numbers are not among them: each company numbers its own, so the other company's
    // first sale is its own "FR 2026/1". Ids and names tell a leak.
    for (const char* t : {"Arroz Alcance", "Cliente Alcance", "Fornecedor Alcance", "Hotel Miramar", "Loja Miramar",
                          "Caixa Centro", "Gerente Centro", "ENDE Alcance", "Mercearia Alcance"})
      m.texts.insert(t);
    m.amounts = {1407.33, 8866.66, 4321.09, 6543.21, 1234.5};
    return m;
  }
  // What a caller without `seeCost` never sees: the product's average cost and what is made of it
  // (store 1's stock value, the margin of store 1's sale). What a purchase line costs is the
  // purchase's own figure, read by whoever reads purchases.
  static Marks costs() { return Marks{{}, {4321.09, 34568.72, 43210.9, -3086.59}}; }

  // Collects the numbers at any depth, values of objects and items of arrays alike. A number
  // written inside a string is not collected.
  static void numbersIn(const json& j, std::vector<double>& out) {
    if (j.is_number()) out.push_back(j.get<double>());
    if (j.is_structured())
      for (const auto& v : j) numbersIn(v, out);
  }
  // Returns the marks the answer shows, in a form fit for the failure message. Empty texts are
  // skipped because an empty string is found in any answer and would count as a leak everywhere.
  static std::vector<std::string> found(const Sent& a, const Marks& m) {
    std::vector<std::string> out;
    for (const auto& t : m.texts)
      if (!t.empty() && a.raw.find(t) != std::string::npos) out.push_back("\"" + t + "\"");
    // Parsed without exceptions, as some routes answer with a PDF or another file. Such an answer
    // comes back as discarded and its amounts are searched in the text further down.
    const json j = json::parse(a.raw, nullptr, false);
    std::vector<double> nums;
    if (!j.is_discarded()) numbersIn(j, nums);
    for (double amount : m.amounts) {
      bool hit = false;
      // The margin of 0.0005 absorbs the inexactness of doubles and still tells 91.375 from 91.38.
      for (double n : nums) hit = hit || std::fabs(n - amount) < 0.0005;
      char dot[32], comma[32];
      std::snprintf(dot, sizeof dot, "%.2f", amount);
      std::snprintf(comma, sizeof comma, "%.2f", amount);
      for (char& c : comma)
        if (c == '.') c = ',';
      // In plain text an amount may be written with a point or a comma, 8866.66 or 8866,66, so
      // both are tried. This replaces the comparison of numbers, which has nothing to compare when
      // the answer is not JSON.
      if (j.is_discarded()) hit = a.raw.find(dot) != std::string::npos || a.raw.find(comma) != std::string::npos;
      if (hit) out.push_back(dot);
    }
    return out;
  }
  static std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += (s.empty() ? "" : ", ") + x;
    return s;
  }

  // Judges one answer in three steps: the status wanted for this kind, the contract's description
  // of that status, and the marks this kind must not see. The checks do not stop at the first
  // failure, so one run shows everything wrong with an answer.
  void checkAnswer(Kind kind, const Row& row, const Sent& a) {
    const std::string who = std::string(kKindNames[kind]) + " on " + row.method + " " + expand(row.path);
    EXPECT_EQ(a.status, row.want[kind]) << who << ": " << a.raw.substr(0, 400);
    if (a.status != 0) {
      // The contract is looked up by the route's pattern, not by the expanded path with its ids.
      const std::string wrong = Contract::instance().check(row.method, row.pattern, a.status, a.type, a.raw);
      EXPECT_EQ(wrong, "") << who << " answers outside the contract (" << a.status << "): " << a.raw.substr(0, 600);
    }
    // Only successful answers go on to the scan; a refusal has been checked for its status and its
    // shape by now.
    if (a.status < 200 || a.status >= 300) return;
    // These three belong to store 1. The owner is left out, as both stores are the owner's.
    if (kind == kManager || kind == kWide || kind == kSeller) {
      auto leaks = found(a, storeTwo());
      EXPECT_TRUE(leaks.empty()) << who << " shows what is only store 2's: " << joined(leaks);
    }
    if (kind == kStranger) {
      auto leaks = found(a, companyA());
      EXPECT_TRUE(leaks.empty()) << who << " shows the other company's: " << joined(leaks);
    }
    // The manager has `seeCost` and is not checked. The costs come from the seed: 8 units left in
    // store 1 at 4321.09 are 34568.72, the 10 it started with are 43210.9, and the margin on its
    // sale is 1234.5 - 4321.09 = -3086.59. A changed cost, price or store 1 quantity changes these
    // marks too.
    if (kind == kSeller || kind == kWide) {
      auto leaks = found(a, costs());
      EXPECT_TRUE(leaks.empty()) << who << " shows costs without the permission: " << joined(leaks);
    }
  }

  std::array<std::string, kKinds> tokens;
  // What the placeholders stand for; emptied and filled again by each seed().
  std::map<std::string, std::string> ids;
  // Document numbers as printed, by the id of the store that issued them.
  std::map<std::string, std::vector<std::string>> numbers;
  std::string tenant, s1, s2, lastMember;
  // seed() does not set this back, so in a second world {doc2} is issued under seed-10 and not
  // seed-4. Rows that name a seeded key must therefore run in the first world: they are reads, or
  // a write that every kind before the owner is refused.
  int keys = 0;
};

// For a write, the kinds go in the order of kWriteOrder and share one world as long as they are
// refused. After a success by anyone of the company the world is rebuilt before the next kind, so
// a record deleted by the manager is there again for the owner. That keeps the slow seeding to the
// cases that need it.
TEST_P(RouteReach, EachKindGetsWhatItMay) {
  const Row& row = GetParam();
  if (row.sort == Sort::Read) {
    for (int k = 0; k < kKinds; ++k) checkAnswer(static_cast<Kind>(k), row, send(static_cast<Kind>(k), row));
    return;
  }
  bool changed = false;
  for (Kind k : kWriteOrder) {
    if (changed) seed();
    Sent a = send(k, row);
    checkAnswer(k, row, a);
    const bool done = a.status >= 200 && a.status < 300;
    // A delete by the other company may answer 200 for a record it does not have, so its status
    // alone does not prove that nothing happened. The owner therefore reads the record back after
    // that call and after each refusal.
    if (!row.survives.empty() && (k == kStranger || !done)) {
      std::string path = expand(row.path);
      path = path.substr(0, path.find('?'));
      // The record's id is the last part of the path once the query is cut off. A row with
      // `survives` must end its path in that id for this to work.
      const std::string target = path.substr(path.rfind('/') + 1);
      // Built on the spot with an empty pattern, which is fine because the answer is only searched
      // for the id and never goes through checkAnswer().
      Sent still = send(kOwner, Row{Sort::Read, "GET", "", row.survives});
      EXPECT_NE(still.raw.find(target), std::string::npos)
          << kKindNames[k] << " on " << row.method << " " << path << " changed it: " << still.raw.substr(0, 300);
    }
    // The other company's writes land in its own company, never in this one.
    changed = done && k != kStranger;
  }
}

// One unit at 1000 with 14 % VAT makes 1140, the amount from which the discounts of the next two
// bodies are reckoned.
const char* const kSale =
    R"({"invoiceType":"FR","customer":{"name":"Consumidor Final","nif":"999999999"},"paymentMethod":"TPA","format":"A4",)"
    R"("items":[{"description":"Pão","quantity":1,"unitPrice":1000,"iva":14}]})";
// 114 is 10 % of 1140: within the manager's limit of 20 and beyond the seller's 0.
const char* const kSaleTenPercentOff =
    R"({"invoiceType":"FR","customer":{"name":"Consumidor Final","nif":"999999999"},"paymentMethod":"TPA","format":"A4","discount":114,)"
    R"("items":[{"description":"Pão","quantity":1,"unitPrice":1000,"iva":14}]})";
// 798 is 70 % of 1140: beyond the manager's 20, within the wide member's 100.
const char* const kSaleSeventyPercentOff =
    R"({"invoiceType":"FR","customer":{"name":"Consumidor Final","nif":"999999999"},"paymentMethod":"TPA","format":"A4","discount":798,)"
    R"("items":[{"description":"Pão","quantity":1,"unitPrice":1000,"iva":14}]})";
// The body store 2's sale {doc2} was issued with under "seed-4": sent again, it is that sale's replay.
const char* const kStoreTwoSale =
    R"({"invoiceType":"FR","customer":{"name":"Hotel Miramar","nif":"5000987654"},"paymentMethod":"TPA","format":"A4",)"
    R"("items":[{"description":"Arroz Alcance","quantity":1,"unitPrice":7777.77,"iva":14}]})";
// Serves both the row that makes a purchase in store 2 and the one that changes {pur2}; its
// placeholders are filled in for each request.
const char* const kPurchaseInStoreTwo =
    R"({"supplierId":"{supp}","warehouseId":"{s2}","documentNumber":"FT NOVA/1","date":"{today}",)"
    R"("paymentMethod":"TPA","items":[{"productId":"{prod}","description":"Arroz","quantity":2,"unitCost":900,"iva":14}]})";

// clang-format off
// Wanted statuses, in the order owner, manager of store 1, member of store 1 with every permission
// but seeCost, seller of store 1, owner of another company. {s2}, {doc2}, {pur2}...: records of store 2 only.
const Row kRows[] = {
    // Who is signed in, and the company.
    reading("/api/auth/me", {200, 200, 200, 200, 200}),
    writing("POST", "/api/auth/sync", "/api/auth/sync", "{}", {200, 200, 200, 200, 200}),
    writing("PATCH", "/api/auth/me", "/api/auth/me", R"({"name":"Nome Novo"})", {200, 200, 200, 200, 200}),
    writing("POST", "/api/auth/logout", "/api/auth/logout", "", {200, 200, 200, 200, 200}),
    writing("POST", "/api/auth/tour", "/api/auth/tour", R"({"done":true})", {200, 200, 200, 200, 200}),
    reading("/api/tenant", {200, 200, 200, 200, 200}),
    // One owner, one company: a second one is never made, the owner's own is answered.
    writing("POST", "/api/tenant", "/api/tenant", R"({"nif":"5000555666","company":{"name":"Segunda","address":"Rua 1"}})",
          {200, 403, 403, 403, 200}),
    writing("PATCH", "/api/tenant", "/api/tenant", R"({"company":{"name":"Empresa Mudada","address":"Rua 2"}})",
          {200, 403, 200, 403, 200}),
    reading("/api/tenant/backups", {200, 403, 200, 403, 200}),
    writing("POST", "/api/tenant/backups", "/api/tenant/backups", "{}", {201, 403, 403, 403, 201}),
    reading("/api/tenant/fe-status", {200, 403, 200, 403, 200}),
    writing("POST", "/api/tenant/fe-key", "/api/tenant/fe-key", R"({"key":"não é uma chave"})", {400, 403, 400, 403, 400}),
    writing("DELETE", "/api/tenant/fe-key", "/api/tenant/fe-key", "", {200, 403, 200, 403, 200}),
    writing("PATCH", "/api/tenant/fe-mode", "/api/tenant/fe-mode", R"({"mode":"interno"})", {200, 403, 200, 403, 200}),
    writing("POST", "/api/tenant/logo", "/api/tenant/logo", R"({"not":"an image"})", {400, 403, 400, 403, 400}),
    writing("DELETE", "/api/tenant/logo", "/api/tenant/logo", "", {200, 403, 200, 403, 200}),

    // Stores, stations and staff.
    reading("/api/team/stores", {200, 200, 200, 200, 200}),
    reading("/api/team", {200, 200, 200, 403, 200}),
    writing("POST", "/api/team/stores", "/api/team/stores", R"({"name":"Loja Nova","address":"Rua 3"})",
          {201, 403, 403, 403, 201}),
    writing("PUT", "/api/team/stores/:id", "/api/team/stores/{s2}", R"({"name":"Loja Mudada","address":"Rua 4"})",
          {200, 404, 404, 403, 404}),
    writing("POST", "/api/team/postos", "/api/team/postos", R"({"storeId":"{s2}","name":"Caixa Nova"})",
          {201, 404, 404, 403, 404}),
    writing("POST", "/api/team/postos/:id/register", "/api/team/postos/{posto2}/register", "", {200, 404, 404, 403, 404}),
    writing("PATCH", "/api/team/postos/:id", "/api/team/postos/{posto2}", R"({"active":false})",
          {200, 404, 404, 403, 404}),
    writing("POST", "/api/team/members", "/api/team/members",
          R"({"name":"Nova Miramar","username":"nova.miramar","role":"caixa","storeIds":["{s2}"],"pin":"1357"})",
          {201, 403, 403, 403, 404}),
    writing("PUT", "/api/team/members/:id", "/api/team/members/{member2}",
          R"({"name":"Vendedor Mudado","username":"vendedor.mudado","role":"caixa","storeIds":["{s2}"]})",
          {200, 403, 403, 403, 404}),
    surviving(writing("DELETE", "/api/team/members/:id", "/api/team/members/{member2}", "", {200, 403, 403, 403, 404}),
              "/api/team"),
    writing("POST", "/api/team/members/:id/pin", "/api/team/members/{member2}/pin", R"({"pin":"2468"})",
          {200, 403, 403, 403, 404}),
    writing("POST", "/api/team/members/:id/password", "/api/team/members/{member2}/password",
          R"({"password":"palavra-longa-1"})", {200, 403, 403, 403, 404}),

    // Catalogue: one for the whole company.
    reading("/api/categories", {200, 200, 200, 200, 200}),
    reading("/api/categories/suggestions", {200, 200, 200, 200, 200}),
    writing("POST", "/api/categories", "/api/categories", R"({"name":"Bebidas Frescas"})", {201, 201, 201, 403, 201}),
    writing("POST", "/api/categories/defaults", "/api/categories/defaults", R"({"names":["Bebidas"]})",
          {200, 200, 200, 403, 200}),
    writing("PUT", "/api/categories/:id", "/api/categories/{cat}", R"({"name":"Mercearia Fina"})",
          {200, 200, 200, 403, 404}),
    // Deleting what is not there answers as done: the other company's delete leaves this one's.
    surviving(writing("DELETE", "/api/categories/:id", "/api/categories/{cat2}", "", {200, 200, 200, 403, 200}),
              "/api/categories?pageSize=500"),
    reading("/api/products", {200, 200, 200, 200, 200}),
    reading("GET", "/api/products/by-code", "/api/products/by-code?code=ALC-001", {200, 200, 200, 200, 404}),
    reading("GET", "/api/products/:id", "/api/products/{prod}", {200, 200, 200, 200, 404}),
    writing("POST", "/api/products", "/api/products", R"({"name":"Feijão","type":"fisico","price":800,"iva":14})",
          {201, 201, 201, 403, 201}),
    writing("PUT", "/api/products/:id", "/api/products/{prod}",
          R"({"name":"Arroz Alcance","type":"fisico","price":1300,"iva":14})", {200, 200, 200, 403, 404}),
    surviving(writing("DELETE", "/api/products/:id", "/api/products/{service}", "", {200, 200, 200, 403, 200}),
              "/api/products/{service}"),
    writing("POST", "/api/products/:id/image", "/api/products/{prod}/image", R"({"not":"an image"})",
          {400, 400, 400, 403, 404}),
    writing("DELETE", "/api/products/:id/image", "/api/products/{prod}/image", "", {200, 200, 200, 403, 404}),
    writing("POST", "/api/products/:id/file/upload-url", "/api/products/{ebook}/file/upload-url",
          R"({"name":"manual.pdf","size":10,"contentType":"application/pdf"})", {200, 200, 200, 403, 404}),
    writing("POST", "/api/products/:id/file/complete", "/api/products/{ebook}/file/complete",
          R"({"path":"nada","name":"manual.pdf"})", {400, 400, 400, 403, 404}),
    writing("DELETE", "/api/products/:id/file", "/api/products/{ebook}/file", "", {200, 200, 200, 403, 404}),
    writing("POST", "/api/products/import", "/api/products/import",
          R"({"csv":"nome;tipo;preço;iva\nMassa;Físico;250,00;14\n","dryRun":true})", {200, 200, 200, 403, 200}),
    reading("/api/customers", {200, 200, 200, 200, 200}),
    reading("GET", "/api/customers/:id", "/api/customers/{cust}", {200, 200, 200, 200, 404}),
    reading("GET", "/api/customers/:id/statement", "/api/customers/{cust}/statement", {200, 200, 200, 403, 404}),
    writing("POST", "/api/customers", "/api/customers", R"({"name":"Cliente Novo","nif":"5000777888"})", {201, 201, 201, 201, 201}),
    writing("PUT", "/api/customers/:id", "/api/customers/{cust}", R"({"name":"Cliente Alcance","nif":"5000111222","phone":"923456789"})",
          {200, 200, 200, 200, 404}),
    surviving(writing("DELETE", "/api/customers/:id", "/api/customers/{cust}", "", {200, 200, 200, 200, 200}),
              "/api/customers/{cust}"),

    // Sales documents: store 1's are read by store 1, store 2's by nobody of store 1.
    reading("/api/documents", {200, 200, 200, 200, 200}),
    reading("GET", "/api/documents/export", "/api/documents/export?month={month}", {200, 200, 200, 200, 200}),
    reading("/api/documents/summary", {200, 200, 200, 403, 200}),
    reading("GET", "/api/invoices/:id", "/api/invoices/{doc1}", {200, 200, 200, 200, 404}),
    reading("GET", "/api/invoices/:id", "/api/invoices/{doc2}", {200, 404, 404, 404, 404}),
    reading("GET", "/api/invoices/by-key/:key", "/api/invoices/by-key/seed-4", {200, 404, 404, 404, 404}),
    reading("GET", "/api/invoices/by-key/:key", "/api/invoices/by-key/seed-1", {200, 200, 200, 200, 404}),
    reading("GET", "/api/invoices/:id/pdf", "/api/invoices/{doc2}/pdf", {200, 404, 404, 404, 404}),
    reading("GET", "/api/invoices/:id/pdf", "/api/invoices/{doc1}/pdf", {200, 200, 200, 200, 404}),
    reading("GET", "/api/invoices/:id/pdf/file", "/api/invoices/{doc2}/pdf/file", {200, 404, 404, 404, 404}),
    reading("GET", "/api/invoices/:id/pdf/file", "/api/invoices/{doc1}/pdf/file", {200, 200, 200, 200, 404}),
    writing("POST", "/api/invoices", "/api/invoices", kSale, {201, 201, 201, 201, 201}),
    writingIn("{s2}", "POST", "/api/invoices", "/api/invoices", kSale, {201, 403, 403, 403, 403}),
    // Store 2's sale sent again under its key from store 1: its replay, never a new sale in store 1.
    keyed("seed-4", writingIn("{s1}", "POST", "/api/invoices", "/api/invoices", kStoreTwoSale, {201, 404, 404, 404, 403})),
    // A discount within the manager's limit (20 %), and one beyond it (70 %).
    writing("POST", "/api/invoices", "/api/invoices", kSaleTenPercentOff, {201, 201, 201, 403, 201}),
    writing("POST", "/api/invoices", "/api/invoices", kSaleSeventyPercentOff, {201, 403, 201, 403, 201}),
    writing("POST", "/api/invoices/refresh-pending", "/api/invoices/refresh-pending", "", {200, 200, 200, 200, 200}),
    writing("POST", "/api/invoices/:id/fe-status", "/api/invoices/{doc2}/fe-status", "", {200, 404, 404, 404, 404}),
    writing("POST", "/api/invoices/:id/printed", "/api/invoices/{doc2}/printed", "{}", {200, 404, 404, 404, 404}),
    writing("POST", "/api/invoices/:id/printed", "/api/invoices/{doc1}/printed", "{}", {200, 200, 200, 200, 404}),
    writing("POST", "/api/invoices/:id/convert-to-receipt", "/api/invoices/{pf2}/convert-to-receipt", R"({"paymentMethod":"TPA"})",
          {200, 404, 404, 404, 404}),
    writing("POST", "/api/invoices/:id/convert-to-receipt", "/api/invoices/{pf1}/convert-to-receipt", R"({"paymentMethod":"TPA"})",
          {200, 200, 200, 200, 404}),
    writing("POST", "/api/invoices/:id/credit-note", "/api/invoices/{doc2}/credit-note",
          R"({"mode":"full","reason":"devolvido"})", {201, 404, 404, 403, 404}),
    writing("POST", "/api/invoices/:id/credit-note", "/api/invoices/{doc1}/credit-note",
          R"({"mode":"full","reason":"devolvido"})", {201, 201, 201, 403, 404}),

    // Tills.
    reading("/api/cash/current", {200, 200, 200, 200, 200}),
    reading("GET", "/api/cash/current", "/api/cash/current?postoId={posto2}", {200, 403, 403, 403, 404}),
    reading("/api/cash", {200, 200, 200, 403, 200}),
    writing("POST", "/api/cash/open", "/api/cash/open", R"({"postoId":"{posto3}","openingFloat":50})",
          {201, 403, 403, 403, 404}),
    writing("POST", "/api/cash/:id/movements", "/api/cash/{cash2}/movements",
          R"({"type":"entrada","amount":25,"reason":"troco"})", {200, 404, 404, 403, 404}),
    writing("POST", "/api/cash/:id/close", "/api/cash/{cash2}/close", R"({"declared":{"Dinheiro":6543.21}})",
          {200, 404, 404, 403, 404}),
    writing("POST", "/api/cash/:id/recount", "/api/cash/{cash2}/recount", R"({"declared":{"Dinheiro":6543.21}})",
          {409, 404, 404, 403, 404}),

    // Expenses and accounting: the company's.
    reading("/api/expenses", {200, 403, 200, 403, 200}),
    reading("GET", "/api/expenses/:id", "/api/expenses/{exp}", {200, 403, 200, 403, 404}),
    reading("GET", "/api/expenses/export", "/api/expenses/export?from={today}&to={today}", {200, 403, 200, 403, 200}),
    writing("POST", "/api/expenses", "/api/expenses",
          R"({"date":"{today}","supplierName":"Unitel","category":"comunicacoes","total":99.99})",
          {201, 403, 201, 403, 201}),
    writing("PUT", "/api/expenses/:id", "/api/expenses/{exp}",
          R"({"date":"{today}","supplierName":"ENDE","category":"agua_luz","total":1200})", {200, 403, 200, 403, 404}),
    surviving(writing("DELETE", "/api/expenses/:id", "/api/expenses/{exp}", "", {200, 403, 200, 403, 200}),
              "/api/expenses/{exp}"),
    writing("POST", "/api/expenses/:id/attachment", "/api/expenses/{exp}/attachment?name=a.pdf", R"({"x":1})",
          {400, 403, 400, 403, 400}),
    writing("DELETE", "/api/expenses/:id/attachment", "/api/expenses/{exp}/attachment", "", {200, 403, 200, 403, 404}),
    reading("GET", "/api/accounting/summary", "/api/accounting/summary?period=month&ref={month}",
         {200, 403, 200, 403, 200}),
    writing("PATCH", "/api/accounting/settings", "/api/accounting/settings", R"({"ivaRegime":"geral"})",
          {200, 403, 200, 403, 200}),

    // Reports and the activity log read store 1 only for store 1.
    reading("GET", "/api/reports/sales", "/api/reports/sales?from={today}&to={today}", {200, 200, 200, 403, 200}),
    reading("GET", "/api/reports/sales", "/api/reports/sales?from={today}&to={today}&storeId={s2}",
         {200, 403, 403, 403, 200}),
    reading("GET", "/api/reports/product/:id", "/api/reports/product/{prod}?from={today}&to={today}",
         {200, 200, 200, 403, 404}),
    reading("/api/activity", {200, 200, 200, 403, 200}),
    reading("/api/activity/meta", {200, 200, 200, 403, 200}),
    reading("/api/notifications", {200, 200, 200, 200, 200}),
    writing("POST", "/api/notifications/seen", "/api/notifications/seen", R"({"ids":["stock-baixo"]})",
          {200, 200, 200, 200, 200}),

    // Stock by warehouse: store 2's warehouse is store 2's.
    // What changed since a cursor, for the offline copies: each part as its own list's readers.
    reading("/api/changes", {200, 200, 200, 200, 200}),
    reading("/api/changes/cursor", {200, 200, 200, 200, 200}),
    reading("/api/stock", {200, 200, 200, 403, 200}),
    reading("GET", "/api/stock", "/api/stock?warehouseId={s2}", {200, 403, 403, 403, 400}),
    reading("/api/stock/warehouses", {200, 200, 200, 200, 200}),
    reading("/api/stock/moves", {200, 200, 200, 403, 200}),
    reading("GET", "/api/stock/product/:id", "/api/stock/product/{prod}", {200, 200, 200, 200, 200}),
    reading("/api/stock/export", {200, 200, 200, 403, 200}),
    writing("POST", "/api/stock/adjust", "/api/stock/adjust",
          R"({"warehouseId":"{s2}","productId":"{prod}","qty":5,"reason":"partido"})", {200, 403, 403, 403, 400}),
    writing("POST", "/api/stock/warehouses", "/api/stock/warehouses", R"({"name":"Armazém Novo"})",
          {201, 201, 201, 403, 201}),
    writing("PUT", "/api/stock/warehouses/:id", "/api/stock/warehouses/{general}", R"({"name":"Depósito Geral"})",
          {200, 200, 200, 403, 404}),
    // A store's warehouse takes its store's name: the owner is told so, store 1 only that it is not theirs.
    writing("PUT", "/api/stock/warehouses/:id", "/api/stock/warehouses/{s2}", R"({"name":"Outro Nome"})",
          {400, 403, 403, 403, 404}),
    writing("PATCH", "/api/stock/settings", "/api/stock/settings", R"({"allowNegative":true})",
          {200, 403, 403, 403, 200}),
    reading("/api/stock/counts", {200, 200, 200, 403, 200}),
    reading("GET", "/api/stock/counts/:id", "/api/stock/counts/{count2}", {200, 404, 404, 403, 404}),
    writing("POST", "/api/stock/counts", "/api/stock/counts",
          R"({"warehouseId":"{s2}","lines":[{"productId":"{prod}","counted":4}]})", {201, 403, 403, 403, 400}),
    // A count made again under store 2's count's id, naming store 1's warehouse: store 2's count is not answered.
    writing("POST", "/api/stock/counts", "/api/stock/counts",
          R"({"id":"{count2}","warehouseId":"{s1}","lines":[{"productId":"{prod}","counted":4}]})",
          {200, 403, 403, 403, 400}),
    writing("PUT", "/api/stock/counts/:id", "/api/stock/counts/{count2}",
          R"({"warehouseId":"{s2}","lines":[{"productId":"{prod}","counted":4}]})", {200, 403, 403, 403, 404}),
    writing("POST", "/api/stock/counts/:id/apply", "/api/stock/counts/{count2}/apply", "", {200, 403, 403, 403, 404}),
    reading("/api/stock/transfers", {200, 200, 200, 403, 200}),
    reading("GET", "/api/stock/transfers/:id", "/api/stock/transfers/{transfer1}", {200, 200, 200, 403, 404}),
    writing("POST", "/api/stock/transfers", "/api/stock/transfers",
          R"({"from":"{s2}","to":"{s1}","items":[{"productId":"{prod}","qty":1}]})", {201, 403, 403, 403, 400}),

    // Suppliers (the company's) and purchases (by the warehouse they go into).
    reading("/api/suppliers", {200, 200, 200, 403, 200}),
    reading("GET", "/api/suppliers/:id", "/api/suppliers/{supp}", {200, 200, 200, 403, 404}),
    writing("POST", "/api/suppliers", "/api/suppliers", R"({"name":"Grossista Novo"})", {201, 201, 201, 403, 201}),
    writing("PUT", "/api/suppliers/:id", "/api/suppliers/{supp}", R"({"name":"Fornecedor Alcance","phone":"923000111"})",
          {200, 200, 200, 403, 404}),
    surviving(writing("DELETE", "/api/suppliers/:id", "/api/suppliers/{supp}", "", {200, 200, 200, 403, 200}),
              "/api/suppliers/{supp}"),
    reading("/api/purchases", {200, 200, 200, 403, 200}),
    reading("GET", "/api/purchases/:id", "/api/purchases/{pur1}", {200, 200, 200, 403, 404}),
    reading("GET", "/api/purchases/:id", "/api/purchases/{pur2}", {200, 404, 404, 403, 404}),
    writing("POST", "/api/purchases", "/api/purchases", kPurchaseInStoreTwo, {201, 403, 403, 403, 400}),
    // A purchase made again under store 2's purchase's id, into store 1: store 2's purchase is not answered.
    writing("POST", "/api/purchases", "/api/purchases",
          R"({"id":"{pur2}","supplierId":"{supp}","warehouseId":"{s1}","documentNumber":"FT NOVA/2","date":"{today}",)"
          R"("paymentMethod":"TPA","items":[{"productId":"{prod}","description":"Arroz","quantity":2,"unitCost":900,"iva":14}]})",
          {200, 404, 404, 403, 400}),
    writing("POST", "/api/purchases/from-alerts", "/api/purchases/from-alerts", R"({"warehouseId":"{s2}"})",
          {201, 403, 403, 403, 400}),
    writing("PUT", "/api/purchases/:id", "/api/purchases/{pur2}", kPurchaseInStoreTwo, {200, 404, 404, 403, 404}),
    surviving(writing("DELETE", "/api/purchases/:id", "/api/purchases/{pur2}", "", {200, 404, 404, 403, 200}),
              "/api/purchases/{pur2}"),
    writing("POST", "/api/purchases/:id/cancel", "/api/purchases/{pur2}/cancel", "", {200, 404, 404, 403, 404}),
    writing("POST", "/api/purchases/:id/receive", "/api/purchases/{pur2}/receive", "", {200, 404, 404, 403, 404}),
    writing("POST", "/api/purchases/:id/attachment", "/api/purchases/{pur2}/attachment?name=a.pdf", R"({"x":1})",
          {400, 404, 404, 403, 404}),
    writing("DELETE", "/api/purchases/:id/attachment", "/api/purchases/{pur2}/attachment", "",
          {200, 404, 404, 403, 404}),

    // The assistant: each person's own conversations.
    writing("POST", "/api/ruxi/chat", "/api/ruxi/chat", R"({"message":"Quanto vendi hoje?"})",
          {200, 200, 200, 403, 200}),
    reading("/api/ruxi/conversations", {200, 200, 200, 403, 200}),
    reading("GET", "/api/ruxi/conversations/:id", "/api/ruxi/conversations/rc_nenhuma", {404, 404, 404, 403, 404}),
    writing("PATCH", "/api/ruxi/conversations/:id", "/api/ruxi/conversations/rc_nenhuma", R"({"title":"x"})",
          {404, 404, 404, 403, 404}),
    writing("DELETE", "/api/ruxi/conversations/:id", "/api/ruxi/conversations/rc_nenhuma", "",
          {404, 404, 404, 403, 404}),
    writing("POST", "/api/ruxi/actions/:id/confirm", "/api/ruxi/actions/ra_nenhuma/confirm", "",
          {404, 404, 404, 403, 404}),
    writing("POST", "/api/ruxi/actions/:id/cancel", "/api/ruxi/actions/ra_nenhuma/cancel", "",
          {404, 404, 404, 403, 404}),

    // Public and sign-in routes: no session decides them.
    publicRoute("GET", "/api/health"),
    publicRoute("GET", "/api/public/site"),
    publicRoute("GET", "/api/public/backups/:id"),
    publicRoute("GET", "/api/public/expense-receipts/:key"),
    publicRoute("GET", "/api/public/files/:key"),
    publicRoute("GET", "/api/public/logos/:tenantId"),
    publicRoute("GET", "/api/public/product-images/:tenantId/:productId"),
    publicRoute("GET", "/api/public/purchase-files/:token"),
    publicRoute("PUT", "/api/uploads/:token"),
    publicRoute("POST", "/api/auth/proxy/signin"),
    publicRoute("POST", "/api/auth/proxy/signup"),
    publicRoute("POST", "/api/auth/proxy/resend-verification"),
    publicRoute("POST", "/api/auth/proxy/reset"),
    publicRoute("POST", "/api/auth/proxy/action"),
    publicRoute("POST", "/api/auth/proxy/refresh"),
    publicRoute("POST", "/api/auth/posto/staff"),
    publicRoute("POST", "/api/auth/posto/pin"),
    publicRoute("POST", "/api/auth/staff/signin"),
    testRoute("POST", "/api/test/users"),
    testRoute("POST", "/api/test/documents/copies"),
    testRoute("POST", "/api/test/reset"),
    testRoute("POST", "/api/test/clock"),
    testRoute("POST", "/api/test/site"),
    testRoute("POST", "/api/test/agt"),
    testRoute("GET", "/api/test/mailbox"),
    testRoute("GET", "/api/test/faults"),
    testRoute("POST", "/api/test/faults"),
    testRoute("DELETE", "/api/test/faults"),
    testRoute("GET", "/api/test/things"),
    testRoute("POST", "/api/test/things"),
    testRoute("GET", "/api/test/things/:id"),
    testRoute("PUT", "/api/test/things/:id"),
    testRoute("DELETE", "/api/test/things/:id"),
};
// clang-format on

std::string rowName(const ::testing::TestParamInfo<Row>& row) {
  // GoogleTest wants unique names of letters, digits and underscores. The index makes them unique,
  // as several rows share a path, and the loop drops slashes, braces and the like: the first row
  // is called 0_GETapiauthme. Adding a row in the middle shifts the numbers of those after it.
  std::string name = std::to_string(row.index) + "_" + row.param.method;
  for (char c : row.param.path)
    if (std::isalnum(static_cast<unsigned char>(c))) name.push_back(c);
  return name;
}

// The rows that a session decides; the public and test-only ones are checked against the router.
std::vector<Row> sessionRows() {
  std::vector<Row> out;
  for (const Row& r : kRows)
    if (r.sort == Sort::Read || r.sort == Sort::Write) out.push_back(r);
  return out;
}

// Each row is a test of its own, so one failing route does not keep the others from being tried,
// and a single row can be run by its name.
INSTANTIATE_TEST_SUITE_P(Routes, RouteReach, ::testing::ValuesIn(sessionRows()), rowName);

// Compares the table with the router in both directions, and then each row's sort with how the
// route is served. A new route fails here until someone has written down what each caller gets
// from it.
TEST(RouteReachTable, EveryRouteHasARowAndEveryRowARoute) {
  Service svc(testSettings());
  std::set<std::string> routes, rows;
  // Holds pointers to the routes of `svc`, so it may be used only while that service lives.
  std::map<std::string, const Route*> byName;
  for (const Route& r : svc.router().routes()) {
    routes.insert(r.method + " " + r.pattern);
    byName[r.method + " " + r.pattern] = &r;
  }
  // Rows that share a method and pattern become one name here, so a route with one row counts as
  // covered.
  for (const Row& row : kRows) rows.insert(std::string(row.method) + " " + row.pattern);
  for (const auto& name : routes)
    EXPECT_TRUE(rows.count(name)) << name << " has no row: say what each kind of caller gets";
  for (const auto& name : rows) EXPECT_TRUE(routes.count(name)) << name << " has a row but is not a route";

  Settings live = testSettings();
  // The same settings with test mode off give a second router, and the difference between the two
  // is the set of test-only routes. A test route must be missing from it, and every other row's
  // route must be present.
  live.testMode = false;
  Service production(live);
  std::set<std::string> outsideTests;
  for (const Route& r : production.router().routes()) outsideTests.insert(r.method + " " + r.pattern);
  for (const Row& row : kRows) {
    const std::string name = std::string(row.method) + " " + row.pattern;
    if (row.sort == Sort::TestOnly) {
      EXPECT_FALSE(outsideTests.count(name)) << name << " is served outside tests";
    } else if (routes.count(name)) {
      EXPECT_TRUE(outsideTests.count(name)) << name << " is served only in tests: list it as test-only";
    }
    auto it = byName.find(name);
    // A row without a route has already been reported above, and there is no auth mode to look at.
    if (it == byName.end()) continue;
    const AuthMode auth = it->second->auth;
    // A public row may be served as Public or Optional, since neither needs a session. A row that
    // expects different answers from different callers must not be Public, or the session would
    // play no part in it.
    if (row.sort == Sort::Public) {
      EXPECT_TRUE(auth == AuthMode::Public || auth == AuthMode::Optional)
          << name << " is listed as public but needs a session";
    } else if (row.sort != Sort::TestOnly) {
      EXPECT_NE(auth, AuthMode::Public) << name << " answers without a session";
    }
  }
}

// The contract names every route served outside tests, and nothing the service does not serve; its
// error codes are the service's closed table.
TEST(RouteReachTable, TheContractHasEveryRouteAndTheErrorTable) {
  const Contract& contract = Contract::instance();
  // Stops here when the document could not be read; otherwise each route would be reported as
  // missing from it.
  ASSERT_TRUE(contract.loaded()) << "cloud/openapi.json is missing or not JSON";
  Settings live = testSettings();
  live.testMode = false;
  Service production(live);
  std::set<std::string> served;
  for (const Route& r : production.router().routes()) {
    // Method and path are brought to the contract's own spelling, so that the loop below can look
    // its entries up directly.
    served.insert(Contract::lower(r.method) + " " + Contract::pathOf(r.pattern));
    EXPECT_NE(contract.operation(r.method, r.pattern), nullptr)
        << r.method << " " << r.pattern << " has no contract entry";
  }
  for (const auto& [path, item] : contract.document()["paths"].items())
    for (const auto& [method, op] : item.items()) {
      // In an OpenAPI path item, `parameters` stands beside the methods and holds what they share;
      // it is not an operation.
      if (method == "parameters") continue;
      EXPECT_TRUE(served.count(method + " " + path)) << method << " " << path << " is in the contract but not served";
    }

  // Compared as sets, so order does not matter and a difference shows in both directions: a code
  // the contract lacks, or one the service does not have.
  std::set<std::string> table, listed;
  for (const auto& e : kErrorTable) table.insert(std::string(e.code));
  for (const auto& c : contract.document()["components"]["schemas"]["ErrorCode"]["enum"])
    listed.insert(c.get<std::string>());
  EXPECT_EQ(listed, table) << "the contract's ErrorCode is not the service's error table";
}

}  // namespace
}  // namespace zcloud::testing
