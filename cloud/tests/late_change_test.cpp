// A write is judged on the facts as they stand when it commits, not as the request's gate read them:
// each row commits a change in the gap between the request's preparation and its write transaction
// (where a real request waits for the write lock), and the request must then answer exactly what
// the same request sent afresh answers.
#include <atomic>
#include <functional>

#include "service_fixture.h"

namespace zcloud::testing {
namespace {

json line(double unitPrice, const std::string& productId = "") {
  json l{{"description", "Cadeira"}, {"quantity", 1}, {"unitPrice", unitPrice}, {"iva", 14}};
  if (!productId.empty()) l["productId"] = productId;
  return l;
}

// 1000.00 Kz with VAT, with a discount in Kz.
json saleOf(double discount, const std::string& productId = "") {
  json b{{"invoiceType", "FR"},
         {"customer", {{"name", "Kianda Lda"}, {"nif", "5000000000"}}},
         {"items", {line(877.19, productId)}},
         {"paymentMethod", "Dinheiro"}};
  if (discount != 0) b["discount"] = discount;
  return b;
}

class LateChange;

enum class Request { Sale, DiscountedSale, CounterSale, StockedSale, CreditNote };

struct LateCase {
  const char* name;
  Request request;
  std::function<void(LateChange&)> change;  // committed between the request's prepare and its write
  int status;                               // what the request and a fresh one answer
  const char* code = "";                    // the refusal's code; for 201, the sale's agtStatus
  friend void PrintTo(const LateCase& c, std::ostream* os) { *os << c.name; }
};

class LateChange : public ServiceTest, public ::testing::WithParamInterface<LateCase> {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    owner = makeOwner("dona@tarde.ao", json::array({"Loja 2"}));
    tenantId = owner.user["tenantId"];
    store1 = owner.user["stores"][0]["id"];
    store2 = owner.user["stores"][1]["id"];
    (void)svc->tenants().setFeKey(Reach::wholeCompany(tenantId), std::string("selada"));
    json m = makeUser({{"email", "ana@tarde.ao"},
                       {"owner", false},
                       {"tenantId", tenantId},
                       {"permissions", {"sell", "discount", "refund", "cash"}},
                       {"storeIds", {store1}}});
    memberId = m["memberId"];
    sql("UPDATE members SET discount_limit = 50 WHERE id = ?", memberId);
    token = signIn("ana@tarde.ao")["idToken"];
  }
  void TearDown() override {
    svc->router().setBeforeWrite(nullptr);
    ServiceTest::TearDown();
  }

 public:
  using ServiceTest::svc;
  void sql(const std::string& statement, const std::string& arg) {
    Stmt s(svc->db(), statement);
    s.bindAll(arg).run();
  }
  Reach company() { return Reach::wholeCompany(tenantId); }
  Answer asOwner(const std::string& method, const std::string& path, const json& body) {
    return call(method, path, &body, bearer(owner.idToken, {{"Idempotency-Key", "dono-" + path}}));
  }

  Owner owner;
  std::string tenantId, store1, store2, memberId, token;
  std::string till, product, credited;
};

int documentsOf(Service& svc, const std::string& tenantId) {
  Stmt q(svc.db(), "SELECT COUNT(*) FROM documents WHERE tenant_id = ?");
  q.bindAll(tenantId);
  q.step();
  return static_cast<int>(q.integer(0));
}

const LateCase kCases[] = {
    {"DiscountPermissionRemoved", Request::DiscountedSale,
     [](LateChange& t) {
       t.sql("UPDATE members SET perms = '[\"sell\",\"refund\",\"cash\"]', discount_limit = 0 WHERE id = ?",
             t.memberId);
     },
     403, "FORBIDDEN"},
    {"DiscountLimitFiftyToFive", Request::DiscountedSale,
     [](LateChange& t) { t.sql("UPDATE members SET discount_limit = 5 WHERE id = ?", t.memberId); }, 403, "FORBIDDEN"},
    {"MemberSwitchedOff", Request::Sale,
     [](LateChange& t) { t.sql("UPDATE members SET active = 0 WHERE id = ?", t.memberId); }, 403, "ACCESS_REVOKED"},
    {"MemberRemoved", Request::Sale,
     [](LateChange& t) {
       EXPECT_EQ(t.asOwner("DELETE", "/api/team/members/" + t.memberId, json::object()).status, 200);
     },
     401, "UNAUTHENTICATED"},
    {"MemberMovedToAnotherStore", Request::Sale,
     [](LateChange& t) {
       Stmt s(t.svc->db(), "UPDATE members SET store_ids = ? WHERE id = ?");
       s.bindAll(json::array({t.store2}).dump(), t.memberId).run();
     },
     403, "STORE_FORBIDDEN"},
    {"RefundPermissionRemoved", Request::CreditNote,
     [](LateChange& t) {
       t.sql("UPDATE members SET perms = '[\"sell\",\"discount\",\"cash\"]' WHERE id = ?", t.memberId);
     },
     403, "FORBIDDEN"},
    {"InternalModeToTaxAuthority", Request::Sale,
     [](LateChange& t) { (void)t.svc->tenants().setFeMode(t.company(), "agt"); }, 201, "PENDING"},
    {"TaxAuthorityToInternalMode", Request::Sale,
     [](LateChange& t) { (void)t.svc->tenants().setFeMode(t.company(), "interno"); }, 201, "INTERNO"},
    {"TaxKeyRemovedInTaxAuthorityMode", Request::Sale,
     [](LateChange& t) { (void)t.svc->tenants().setFeKey(t.company(), std::nullopt); }, 403, "FISCAL_NOT_ENABLED"},
    {"StoreClosed", Request::Sale, [](LateChange& t) { t.sql("UPDATE stores SET active = 0 WHERE id = ?", t.store1); },
     409, "STORE_CLOSED"},
    {"TillClosed", Request::CounterSale,
     [](LateChange& t) { ASSERT_TRUE(t.svc->cash().close(t.company(), t.till, CashClose{})); }, 409,
     "NO_OPEN_CASH_SESSION"},
    {"StockSoldMeanwhile", Request::StockedSale,
     [](LateChange& t) { t.sql("UPDATE stock_levels SET qty_milli = 0 WHERE product_id = ?", t.product); }, 409,
     "STOCK_SHORT"},
};

TEST_P(LateChange, AnswersWhatAFreshRequestAnswers) {
  const LateCase& c = GetParam();
  const bool modeRow = c.status == 201;
  // The mode rows start from the other mode.
  if (std::string(c.code) == "PENDING") (void)svc->tenants().setFeMode(company(), "interno");

  json body;
  std::string path = "/api/invoices";
  switch (c.request) {
    case Request::Sale:
      body = saleOf(0);
      break;
    case Request::DiscountedSale:
      body = saleOf(400);  // 40 %
      break;
    case Request::CounterSale: {
      Answer open = post("/api/cash/open", {{"openingFloat", 0}}, bearer(token));
      ASSERT_EQ(open.status, 201) << open.body.dump();
      till = open.body["session"]["id"];
      body = saleOf(0);
      body["pos"] = {{"cashSessionId", till}, {"payments", {{{"method", "Dinheiro"}, {"amount", 1000}}}}};
      break;
    }
    case Request::StockedSale: {
      Answer p = post("/api/products",
                      {{"name", "Cadeira"}, {"type", "fisico"}, {"price", 877.19}, {"iva", 14}, {"stock", 1}},
                      bearer(owner.idToken, {{"X-Store-Id", store1}}));
      ASSERT_TRUE(p.status == 201 || p.status == 200) << p.body.dump();
      product = p.body["item"]["id"];
      body = saleOf(0, product);
      break;
    }
    case Request::CreditNote: {
      Answer fr = post("/api/invoices", saleOf(0), bearer(owner.idToken, {{"Idempotency-Key", "original"}}));
      ASSERT_EQ(fr.status, 201) << fr.body.dump();
      credited = fr.body["invoice"]["invoiceNumber"];
      path = "/api/invoices/" + uriComponent(credited) + "/credit-note";
      body = {{"mode", "full"}, {"reason", "o cliente devolveu"}, {"restock", false}};
      break;
    }
  }
  const int before = documentsOf(*svc, tenantId);

  std::atomic<bool> armed{true}, changed{false};
  svc->router().setBeforeWrite([&](const Ctx& ctx) {
    // The path as the router decodes it: a document's number holds a space and a slash.
    const std::string& at = ctx.req.path;
    const std::string tail = c.request == Request::CreditNote ? "/credit-note" : "/api/invoices";
    if (at.size() < tail.size() || at.compare(at.size() - tail.size(), tail.size(), tail) != 0 ||
        !armed.exchange(false))
      return;
    c.change(*this);
    changed = true;
  });
  Answer late = post(path, body, bearer(token, {{"Idempotency-Key", "tarde"}, {"X-Store-Id", store1}}));
  ASSERT_TRUE(changed) << "the request never reached its write";
  svc->router().setBeforeWrite(nullptr);
  Answer fresh = post(path, body, bearer(token, {{"Idempotency-Key", "de-novo"}, {"X-Store-Id", store1}}));

  EXPECT_EQ(late.status, c.status) << late.body.dump();
  EXPECT_EQ(fresh.status, c.status) << fresh.body.dump();
  if (modeRow) {
    EXPECT_EQ(late.body["invoice"]["agtStatus"], c.code) << late.body.dump();
    EXPECT_EQ(fresh.body["invoice"]["agtStatus"], c.code);
    EXPECT_EQ(late.body["invoice"].value("internal", false), std::string(c.code) == "INTERNO");
    EXPECT_EQ(documentsOf(*svc, tenantId), before + 2);
  } else {
    EXPECT_EQ(late.body["code"], c.code) << late.body.dump();
    EXPECT_EQ(late.body["code"], fresh.body["code"]);
    EXPECT_EQ(late.body["error"], fresh.body["error"]);
    EXPECT_EQ(documentsOf(*svc, tenantId), before) << "a refused write leaves no document";
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, LateChange, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace zcloud::testing
