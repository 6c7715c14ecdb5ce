// Discounts on every road that issues a sale: the editor's documents, the counter, a sale queued
// offline and sent later, and the conversion of a pro-forma. Any discount needs the `discount`
// permission and stays within the member's limit (percent of the total with VAT); a refusal
// writes nothing.
#include "domain/money.h"
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

// Drives discounted sales through the service's HTTP routes and checks both the answer and the
// number of stored documents. Each row of `kCases` picks a road, a member's rights and a discount;
// the fixture makes an owner and a seller with those rights, and the parameterized test sends the
// sale down that road. Because each sale totals 1000 Kz before its discount, 10 Kz off is one
// percent. A last test covers the owner and the receipt of an invoice already issued.
json line(const std::string& d, double q, double p, int iva) {
  return {{"description", d}, {"quantity", q}, {"unitPrice", p}, {"iva", iva}};
}

// One line of 1000 Kz with VAT (877.19 at 14 % gives 1000.00 gross).
json sale(const std::string& type, double discount) {
  json b{{"invoiceType", type},
         {"customer", {{"name", "Kianda Lda"}, {"nif", "5000000000"}}},
         {"items", {line("Cadeira", 1, 877.19, 14)}}};
  if (type == "PROFORMA")
    b["validityDays"] = 15;
  else
    b["paymentMethod"] = "Dinheiro";
  // Replaces the cash method set just above, so only the FR keeps `Dinheiro`.
  if (type == "FT") b["paymentMethod"] = "Transferência Bancária";
  // A zero discount leaves the field out, so the row without a discount sends a body that never
  // mentions one.
  if (discount != 0) b["discount"] = discount;
  return b;
}

enum class Road { Editor, EditorProForma, Counter, CounterQueuedOffline, ProFormaConversion };

struct DiscountCase {
  const char* name;
  Road road;
  bool mayDiscount;  // the member holds `discount`
  double limit;      // the member's discountLimit
  double discount;   // Kz off 1000.00
  bool issued;
  // Read only for refused rows, so issued rows leave it empty.
  const char* refusal = "";
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `DiscountCase`; without it a failure would print the raw bytes of the row.
void PrintTo(const DiscountCase& c, std::ostream* os) { *os << c.name; }

// Compared word for word with the answer's `error`, so a change of wording in the service must be
// made here too.
const char* kNoPermission = "Não tem permissão para dar descontos.";
// Names the 10 % limit, so it fits only rows whose `limit` is 10; the row with limit 0 spells out
// its own text.
const char* kOverTen = "O desconto passa o seu limite: no máximo 10% do total.";

// The limit is inclusive: at 10 % of 1000.00, a discount of 100 is issued and 100.01 is refused.
// Names become test names, so they must be unique and hold only letters, digits and underscores.
const DiscountCase kCases[] = {
    {"SellOnlyLimitZeroAt70PercentRefused", Road::Editor, false, 0, 700, false, kNoPermission},
    {"SellOnlyLimitZeroAt98PercentRefused", Road::Editor, false, 0, 980, false, kNoPermission},
    {"SellOnlyOneKwanzaRefused", Road::Editor, false, 0, 1, false, kNoPermission},
    {"SellOnlyNoDiscountIssued", Road::Editor, false, 0, 0, true},
    {"LimitWithoutThePermissionRefused", Road::Editor, false, 50, 100, false, kNoPermission},
    {"AtTheLimitIssued", Road::Editor, true, 10, 100, true},
    {"ACentOverTheLimitRefused", Road::Editor, true, 10, 100.01, false, kOverTen},
    {"PermissionWithLimitZeroRefused", Road::Editor, true, 0, 1, false,
     "O desconto passa o seu limite: no máximo 0% do total."},
    {"ProFormaOverTheLimitRefused", Road::EditorProForma, true, 10, 200, false, kOverTen},
    {"CounterOverTheLimitRefused", Road::Counter, true, 10, 150, false, kOverTen},
    {"CounterSellOnlyRefused", Road::Counter, false, 0, 700, false, kNoPermission},
    {"CounterWithinTheLimitIssued", Road::Counter, true, 10, 50, true},
    {"QueuedOfflineSellOnlyRefused", Road::CounterQueuedOffline, false, 0, 980, false, kNoPermission},
    {"QueuedOfflineWithinTheLimitIssued", Road::CounterQueuedOffline, true, 10, 100, true},
    {"ConvertingAProFormaOverTheLimitRefused", Road::ProFormaConversion, true, 10, 300, false, kOverTen},
    {"ConvertingAProFormaWithoutThePermissionRefused", Road::ProFormaConversion, false, 0, 300, false, kNoPermission},
    {"ConvertingAProFormaWithinTheLimitIssued", Road::ProFormaConversion, true, 30, 300, true},
};

// Serves both `TEST_P` and `TEST_F`; `GetParam()` may be called only in the former, as a plain
// test has no row.
class Discounts : public ServiceTest, public ::testing::WithParamInterface<DiscountCase> {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    owner = makeOwner("dono@descontos.ao");
    tenantId = owner.user["tenantId"];
    storeId = owner.user["stores"][0]["id"];
    (void)svc->tenants().setFeKey(Reach::wholeCompany(tenantId), std::string("selada"));
  }
  // A seller of the store with `sell` and `cash`, plus `discount` when asked, at that limit.
  std::string seller(bool mayDiscount, double limit) {
    json perms{"sell", "cash"};
    if (mayDiscount) perms.push_back("discount");
    json m = makeUser({{"email", "caixa@descontos.ao"},
                       {"owner", false},
                       {"tenantId", tenantId},
                       {"permissions", perms},
                       {"storeIds", {storeId}}});
    // The limit is written straight into the member's row, before the sign-in that yields the
    // token.
    Stmt up(svc->db(), "UPDATE members SET discount_limit = ? WHERE id = ?");
    up.bind(1, limit).bind(2, m["memberId"].get<std::string>()).run();
    return signIn("caixa@descontos.ao")["idToken"];
  }
  // Each sale within a test gets its own key, so none can be taken for a repeat of an earlier one.
  Answer emit(const std::string& token, const json& body, const std::string& key) {
    return post("/api/invoices", body, bearer(token, {{"Idempotency-Key", key}}));
  }
  // Counts the whole company's documents, of any type and store, so a stray write of another type
  // would show as well.
  int documents() {
    Stmt q(svc->db(), "SELECT COUNT(*) FROM documents WHERE tenant_id = ?");
    q.bindAll(tenantId);
    q.step();
    return static_cast<int>(q.integer(0));
  }
  Owner owner;
  std::string tenantId, storeId;
};

TEST_P(Discounts, AreWithinTheMembersPermissionAndLimit) {
  const DiscountCase& c = GetParam();
  const std::string token = seller(c.mayDiscount, c.limit);
  Answer a;
  int before = 0;
  switch (c.road) {
    case Road::Editor:
    case Road::EditorProForma:
      a = emit(token, sale(c.road == Road::Editor ? "FR" : "PROFORMA", c.discount), "venda");
      break;
    case Road::Counter:
    case Road::CounterQueuedOffline: {
      // The till is opened first because the sale's `pos` block must carry the id of its cash
      // session.
      Answer till = post("/api/cash/open", {{"openingFloat", 0}}, bearer(token));
      ASSERT_EQ(till.status, 201) << till.body.dump();
      json body = sale("FR", c.discount);
      // The payment matches the discounted total, for example 950.00 after 50 off, so a refused
      // row is not refused for a sum that doesn't add up.
      const double total = round2(1000.00 - c.discount);
      body["pos"] = {{"cashSessionId", till.body["session"]["id"]},
                     {"payments", {{{"method", "Dinheiro"}, {"amount", total}}}}};
      // The only difference between the two counter roads: the sale is sent at once, but marked as
      // made offline.
      if (c.road == Road::CounterQueuedOffline) body["pos"]["soldOfflineAt"] = svc->clock().nowIso();
      a = emit(token, body, "balcao");
      break;
    }
    case Road::ProFormaConversion: {
      // The owner's quotation, converted by the seller when the customer pays.
      Answer pf = emit(owner.idToken, sale("PROFORMA", c.discount), "pf");
      // The owner must be able to issue the 300 Kz discount, or the conversion under test would
      // never be reached.
      ASSERT_EQ(pf.status, 201) << pf.body.dump();
      std::string number = pf.body["invoice"]["invoiceNumber"];
      // The number goes into the URL as one path segment: `PF 2026/1` becomes `PF%202026%2F1`. A
      // bare slash would split it in two.
      number.replace(number.find(' '), 1, "%20");
      number.replace(number.find('/'), 1, "%2F");
      // Taken after the pro-forma is stored, so that only what the conversion writes counts as
      // new.
      before = documents();
      a = post("/api/invoices/" + number + "/convert-to-receipt", {{"paymentMethod", "Dinheiro"}},
               bearer(token, {{"Idempotency-Key", "conv"}}));
      break;
    }
  }
  if (c.road != Road::ProFormaConversion) before = 0;
  if (c.issued) {
    // Accepts either status, since the roads differ in which one they answer with.
    EXPECT_TRUE(a.status == 201 || a.status == 200) << a.body.dump();
    EXPECT_NEAR(a.body["invoice"]["total"].get<double>(), round2(1000.00 - c.discount), 1e-9);
    EXPECT_EQ(documents(), before + 1);
  } else {
    EXPECT_EQ(a.status, 403) << a.body.dump();
    EXPECT_EQ(a.body["code"], "FORBIDDEN");
    EXPECT_EQ(a.body["error"], c.refusal);
    EXPECT_EQ(documents(), before) << "a refused sale writes nothing";
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, Discounts, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The owner gives any discount up to the whole total; an invoice's receipt records the payment of
// a sale already made, whatever discount it carried.
TEST_F(Discounts, TheOwnerGivesAnyAndAnInvoicesReceiptIsNoNewDiscount) {
  EXPECT_EQ(emit(owner.idToken, sale("FR", 990), "quase-tudo").status, 201);
  Answer ft = emit(owner.idToken, sale("FT", 500), "ft");
  // Stops here on failure, because the invoice's number is read from this answer next.
  ASSERT_EQ(ft.status, 201) << ft.body.dump();
  // This seller may give no discount at all, so the 50 % on the invoice would be refused if the
  // receipt counted as a new sale.
  const std::string token = seller(false, 0);
  std::string number = ft.body["invoice"]["invoiceNumber"];
  number.replace(number.find(' '), 1, "%20");
  number.replace(number.find('/'), 1, "%2F");
  Answer fr = post("/api/invoices/" + number + "/convert-to-receipt", json::object(),
                   bearer(token, {{"Idempotency-Key", "recibo"}}));
  EXPECT_EQ(fr.status, 200) << fr.body.dump();
}

}  // namespace
}  // namespace zcloud::testing
