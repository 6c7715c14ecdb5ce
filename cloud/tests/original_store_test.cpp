// A credit note or a conversion is booked in the store of the document it comes from, whatever
// store the request names, and its stock moves in that store's warehouse; a caller who does not
// reach that store is refused and nothing is written.
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

// Tests that what is made from a document stays in that document's store. An owner with two stores
// issues the original in store A; a second user then acts on it while naming store B in the
// request. Depending on the case that user works in both stores or in B alone, and the test
// compares the stock of both stores and the number of documents with what they were before the
// act.
enum class Act { CreditNoteRestock, ProFormaConversion, InvoiceReceipt };

struct OriginalCase {
  const char* name;
  Act act;
  bool callerReachesOriginal;  // else the caller works in the other store only
};

// gtest uses this to print the case by name in a failure; without it the struct would come out as
// raw bytes.
void PrintTo(const OriginalCase& c, std::ostream* os) { *os << c.name; }

// Each act appears twice, once by a user who reaches store A and once by one who does not.
const OriginalCase kCases[] = {
    {"CreditNoteFromTheOtherStore", Act::CreditNoteRestock, true},
    {"CreditNoteByAnOutsider", Act::CreditNoteRestock, false},
    {"ProFormaConvertedFromTheOtherStore", Act::ProFormaConversion, true},
    {"ProFormaConvertedByAnOutsider", Act::ProFormaConversion, false},
    {"InvoiceReceiptFromTheOtherStore", Act::InvoiceReceipt, true},
    {"InvoiceReceiptByAnOutsider", Act::InvoiceReceipt, false},
};

// Prepares the owner, both stores and a product with 10 in stock in store A. Store B starts with
// none, so a movement booked there by mistake shows as a level other than 0.
class OriginalStore : public ServiceTest, public ::testing::WithParamInterface<OriginalCase> {
 protected:
  void SetUp() override {
    Settings s = testSettings();
    s.agtDelaySeconds = 3600;  // the original stays as it was read
    start(s);
    owner = makeOwner("dona@origem.ao", json::array({"Loja B"}));
    tenantId = owner.user["tenantId"];
    // The first store is the one made with the company; "Loja B" was asked for in addition and
    // comes second.
    storeA = owner.user["stores"][0]["id"];
    storeB = owner.user["stores"][1]["id"];
    (void)svc->tenants().setFeKey(Reach::wholeCompany(tenantId), std::string("selada"));
    json p{{"name", "Arroz 5 kg"}, {"type", "fisico"}, {"price", 100}, {"iva", 14}, {"stock", 10}};
    Answer made = post("/api/products", p, bearer(owner.idToken, {{"X-Store-Id", storeA}}));
    EXPECT_EQ(made.status, 201) << made.body.dump();
    product = made.body["item"]["id"];
  }
  // Sells 2 units of the product. A pro-forma carries a validity and the other types a payment
  // method, by bank transfer for FT and in cash otherwise.
  json document(const std::string& type) {
    json b{
        {"invoiceType", type},
        {"customer", {{"name", "Kianda Lda"}, {"nif", "5000000000"}}},
        {"items",
         {{{"description", "Arroz 5 kg"}, {"quantity", 2}, {"unitPrice", 100}, {"iva", 14}, {"productId", product}}}}};
    if (type == "PROFORMA")
      b["validityDays"] = 15;
    else
      b["paymentMethod"] = type == "FT" ? "Transferência Bancária" : "Dinheiro";
    return b;
  }
  // The type serves as the idempotency key, so a second call with the same type in one test would
  // repeat the request instead of issuing another document.
  std::string issuedInA(const std::string& type) {
    Answer a = post("/api/invoices", document(type),
                    bearer(owner.idToken, {{"X-Store-Id", storeA}, {"Idempotency-Key", type}}));
    EXPECT_EQ(a.status, 201) << a.body.dump();
    EXPECT_EQ(a.body["invoice"]["storeId"], storeA);
    return a.body["invoice"]["invoiceNumber"];
  }
  // Makes a user who is not an owner but may sell and refund, so a refusal can come only from the
  // stores and not from a missing permission.
  std::string member(bool reachesA) {
    makeUser({{"email", "gerente@origem.ao"},
              {"owner", false},
              {"tenantId", tenantId},
              {"permissions", {"sell", "refund"}},
              {"storeIds", reachesA ? json{storeA, storeB} : json{storeB}}});
    return signIn("gerente@origem.ao")["idToken"];
  }
  // Escapes the one space and the one slash of a document number, so that it stays a single path
  // segment. A number without either would make replace throw.
  static std::string enc(std::string n) {
    n.replace(n.find(' '), 1, "%20");
    n.replace(n.find('/'), 1, "%2F");
    return n;
  }
  double level(const std::string& store) {
    return svc->stock().level(tenantId, svc->stock().warehouseOfStore(tenantId, store), product);
  }
  // Counts straight in the database and over the whole company, so a document booked in either
  // store is seen.
  int documents() {
    Stmt q(svc->db(), "SELECT COUNT(*) FROM documents WHERE tenant_id = ?");
    q.bindAll(tenantId);
    q.step();
    return static_cast<int>(q.integer(0));
  }

  Owner owner;
  std::string tenantId, storeA, storeB, product;
};

TEST_P(OriginalStore, HoldsForWhatComesFromTheDocument) {
  const OriginalCase& c = GetParam();
  std::string number, path;
  json body = json::object();
  // With 10 in stock and 2 sold, a full credit note with restock brings the level back to 10. A
  // converted pro-forma takes it to 8, and an invoice with its receipt also ends at 8, because the
  // goods leave once and not twice.
  double levelAAfter = 0;  // store A's stock once the act is booked
  switch (c.act) {
    case Act::CreditNoteRestock:
      number = issuedInA("FR");
      path = "/credit-note";
      body = {{"mode", "full"}, {"reason", "devolução"}, {"restock", true}};
      levelAAfter = 10;
      break;
    case Act::ProFormaConversion:
      number = issuedInA("PROFORMA");
      path = "/convert-to-receipt";
      body = {{"paymentMethod", "Dinheiro"}};
      levelAAfter = 8;
      break;
    case Act::InvoiceReceipt:
      number = issuedInA("FT");
      path = "/convert-to-receipt";
      levelAAfter = 8;
      break;
  }
  // The starting figures are taken after the original was issued and before the act, so the
  // differences belong to the act alone.
  const double levelABefore = level(storeA);
  const json original = get("/api/invoices/" + enc(number), bearer(owner.idToken)).body["local"];
  const int before = documents();
  const std::string token = member(c.callerReachesOriginal);

  Answer a = post("/api/invoices/" + enc(number) + path, body,
                  bearer(token, {{"X-Store-Id", storeB}, {"Idempotency-Key", "acto"}}));
  if (c.callerReachesOriginal) {
    ASSERT_TRUE(a.status == 200 || a.status == 201) << a.body.dump();
    EXPECT_EQ(a.body["invoice"]["storeId"], storeA) << "booked in the original's store";
    EXPECT_EQ(documents(), before + 1);
    EXPECT_DOUBLE_EQ(level(storeA), levelAAfter);
    EXPECT_DOUBLE_EQ(level(storeB), 0) << "nothing moves in the store the request named";
  } else {
    // The outsider gets the answer of a document that is not found, which does not reveal that the
    // number exists in another store.
    EXPECT_EQ(a.status, 404) << a.body.dump();
    EXPECT_EQ(a.body["error"], "Documento não encontrado.");
    EXPECT_EQ(documents(), before) << "nothing is written";
    EXPECT_DOUBLE_EQ(level(storeA), levelABefore);
    EXPECT_DOUBLE_EQ(level(storeB), 0);
    // The owner reads the original again and the whole record must be equal. This holds only while
    // no delayed status change arrives, hence the long delay in SetUp.
    EXPECT_EQ(get("/api/invoices/" + enc(number), bearer(owner.idToken)).body["local"], original);
  }
}

INSTANTIATE_TEST_SUITE_P(Acts, OriginalStore, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace zcloud::testing
