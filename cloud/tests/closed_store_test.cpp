// A closed store books nothing: a sale, a conversion, a credit note or a till movement sent into it
// by someone still signed in elsewhere is refused with 409 STORE_CLOSED and its own words, and
// nothing is written. What was issued before the close still answers its key; the other store sells.
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

// Closes one of a company's two stores and sends one write per parameter that would book into it,
// expecting a refusal and unchanged row counts. A parameter pairs the write with its exact refusal
// text. SetUp signs in an employee who may work in both stores; the test then issues documents and
// opens a till in store A, closes A as the owner, counts rows, sends the write and counts again.
// The order matters, since the documents and the till that later writes refer to must be made
// while A is open.
enum class Write { Sale, SaleInTheDefaultStore, Conversion, CreditNote, TillMovement };

struct ClosedCase {
  const char* name;
  Write write;
  const char* text;
};

// googletest finds this by overload and prints the case's name in failures instead of the raw
// bytes of the struct.
void PrintTo(const ClosedCase& c, std::ostream* os) { *os << c.name; }

// The texts are compared whole, so a new wording in the service has to be copied here.
const ClosedCase kClosed[] = {
    {"Sale", Write::Sale, "Esta loja está fechada: a venda não foi registada."},
    {"SaleInTheDefaultStore", Write::SaleInTheDefaultStore, "Esta loja está fechada: a venda não foi registada."},
    {"ConversionFromTheOpenStore", Write::Conversion, "Esta loja está fechada: a Factura-Recibo não foi emitida."},
    {"CreditNoteFromTheOpenStore", Write::CreditNote, "Esta loja está fechada: a nota de crédito não foi emitida."},
    {"TillMovement", Write::TillMovement, "Esta loja está fechada: o movimento não foi registado."},
};

class ClosedStore : public ServiceTest, public ::testing::WithParamInterface<ClosedCase> {
 protected:
  void SetUp() override {
    // The service is started here with changed settings, so the base SetUp is not called as well.
    Settings s = testSettings();
    s.agtDelaySeconds = 3600;
    start(s);
    owner = makeOwner("dona@fecho.ao", json::array({"Loja B"}));
    tenantId = owner.user["tenantId"];
    storeA = owner.user["stores"][0]["id"];
    storeB = owner.user["stores"][1]["id"];
    (void)svc->tenants().setFeKey(Reach::wholeCompany(tenantId), std::string("selada"));
    // Signed in by e-mail, not at a station of store A: closing store A ends no session of hers.
    makeUser({{"email", "gerente@fecho.ao"},
              {"owner", false},
              {"tenantId", tenantId},
              {"permissions", {"sell", "refund", "cash"}},
              {"storeIds", {storeA, storeB}}});
    token = signIn("gerente@fecho.ao")["idToken"];
  }
  // An empty store or key leaves its header out altogether. That is how the default-store case
  // sends a sale that names no store.
  httplib::Headers in(const std::string& store, const std::string& key = "") {
    httplib::Headers h;
    if (!store.empty()) h.emplace("X-Store-Id", store);
    if (!key.empty()) h.emplace("Idempotency-Key", key);
    return bearer(token, h);
  }
  static json sale(const std::string& type = "FR") {
    json b{{"invoiceType", type},
           {"customer", {{"name", "Consumidor Final"}, {"nif", "999999999"}}},
           {"items", {{{"description", "Pão"}, {"quantity", 1}, {"unitPrice", 100}, {"iva", 14}}}},
           {"paymentMethod", "Dinheiro"}};
    // Only the proforma carries a validity; the other fields are the same for both types.
    if (type == "PROFORMA") b["validityDays"] = 15;
    return b;
  }
  std::string issued(const std::string& type, const std::string& key) {
    Answer a = post("/api/invoices", sale(type), in(storeA, key));
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns a string.
    EXPECT_EQ(a.status, 201) << a.body.dump();
    return a.body["invoice"].value("invoiceNumber", "");
  }
  static std::string enc(std::string n) {
    // Document numbers go into a URL path, where a slash would split the segment: "FR A/1" becomes
    // "FR%20A%2F1". The loop ends because neither replacement contains a space or a slash.
    for (size_t at; (at = n.find_first_of(" /")) != std::string::npos;) n.replace(at, 1, n[at] == ' ' ? "%20" : "%2F");
    return n;
  }
  int64_t rows(const char* table) {
    // A table name cannot be a bound parameter, so it is joined into the text; callers pass
    // literals. The count covers the whole company, so a row booked under store B would show as
    // well.
    Stmt q(svc->db(), std::string("SELECT COUNT(*) FROM ") + table + " WHERE tenant_id = ?");
    q.bindAll(tenantId);
    q.step();
    return q.integer(0);
  }
  void closeStoreA() {
    json body{
        {"name", "Loja A"}, {"address", ""}, {"idleMinutes", 15}, {"scale", {{"mode", "off"}}}, {"active", false}};
    ASSERT_EQ(call("PUT", "/api/team/stores/" + storeA, &body, bearer(owner.idToken)).status, 200);
  }

  Owner owner;
  std::string tenantId, storeA, storeB, token;
};

TEST_P(ClosedStore, RefusesWhatWouldBookIntoIt) {
  // Every case gets all three: the receipt for the credit note, the proforma for the conversion
  // and the till for the movement.
  const std::string fr = issued("FR", "antes-fr");
  const std::string proforma = issued("PROFORMA", "antes-pf");
  Answer till = post("/api/cash/open", {{"openingFloat", 500}}, in(storeA, "antes-caixa"));
  ASSERT_EQ(till.status, 201) << till.body.dump();
  const std::string tillId = till.body["session"]["id"];
  closeStoreA();
  // Counted after the close and just before the write, so any difference later comes from the
  // write under test.
  const int64_t documents = rows("documents"), movements = rows("cash_movements");

  Answer a;
  switch (GetParam().write) {
    case Write::Sale:
      a = post("/api/invoices", sale(), in(storeA, "depois"));
      break;
    // With no store header the service has to pick a store itself, and the expected refusal shows
    // that it lands on the closed one.
    case Write::SaleInTheDefaultStore:
      a = post("/api/invoices", sale(), in("", "depois"));
      break;
    // Sent from open store B about a document of store A: the refusal must follow the document's
    // store, not the one in the header. The credit note below works the same way.
    case Write::Conversion:
      a = post("/api/invoices/" + enc(proforma) + "/convert-to-receipt", {{"paymentMethod", "Dinheiro"}},
               in(storeB, "depois"));
      break;
    case Write::CreditNote:
      a = post("/api/invoices/" + enc(fr) + "/credit-note", {{"mode", "full"}, {"reason", "devolvido"}},
               in(storeB, "depois"));
      break;
    case Write::TillMovement:
      a = post("/api/cash/" + tillId + "/movements", {{"type", "entrada"}, {"amount", 25}, {"reason", "troco"}},
               in(storeA, "depois"));
      break;
  }
  EXPECT_EQ(a.status, 409) << a.body.dump();
  EXPECT_EQ(a.body["code"], "STORE_CLOSED");
  EXPECT_EQ(a.body["error"], GetParam().text);
  EXPECT_EQ(rows("documents"), documents);
  EXPECT_EQ(rows("cash_movements"), movements);

  // The key of what was issued before the close answers it; the open store sells.
  Answer before = post("/api/invoices", sale(), in(storeA, "antes-fr"));
  EXPECT_EQ(before.status, 201) << before.body.dump();
  EXPECT_EQ(before.body["invoice"]["invoiceNumber"], fr);
  EXPECT_EQ(post("/api/invoices", sale(), in(storeB, "noutra")).status, 201);
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Writes, ClosedStore, ::testing::ValuesIn(kClosed),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace zcloud::testing
