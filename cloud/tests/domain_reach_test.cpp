// The domain itself holds the reach: called straight, without a route before it, each entry point
// refuses a member of the first store what belongs to the second, and a member without the
// permission what the permission gates, while the owner's reach gets it.
#include <gtest/gtest.h>

#include <functional>

#include "service_fixture.h"

namespace zcloud::testing {
namespace {

// One company with two stores; in the second, "Loja Dois": an invoice, the station "Caixa Dois"
// and an open till.
class DomainReach : public ServiceTest {
 public:
  void SetUp() override {
    ServiceTest::SetUp();
    owner = makeOwner("dona@dominio.ao", json::array({"Loja Dois"}));
    tenant = owner.user["tenantId"];
    one = owner.user["stores"][0]["id"];
    two = owner.user["stores"][1]["id"];
    (void)svc->tenants().setFeKey(Reach::wholeCompany(tenant), std::string("selada"));
    rice = send("POST", "/api/products", {{"name", "Arroz 5 kg"}, {"type", "fisico"}, {"price", 100}, {"iva", 14}}, one)
               .body["item"]
               .value("id", "");
    ASSERT_FALSE(rice.empty());
    Answer a = send("POST", "/api/stock/adjust",
                    {{"warehouseId", two}, {"productId", rice}, {"qty", 20}, {"reason", "contagem"}}, two);
    ASSERT_EQ(a.status, 200) << a.body.dump();
    json sale{
        {"invoiceType", "FR"},
        {"customer", {{"name", "Cliente Um"}, {"nif", "5000000000"}}},
        {"items", {{{"productId", rice}, {"description", "Arroz"}, {"quantity", 1}, {"unitPrice", 100}, {"iva", 0}}}},
        {"scheme", "M02"},
        {"paymentMethod", "Dinheiro"},
        {"format", "A4"}};
    Answer s = send("POST", "/api/invoices", sale, two);
    ASSERT_EQ(s.status, 201) << s.body.dump();
    number = s.body["invoice"]["invoiceNumber"];
    saleKey = "k" + std::to_string(keys);
    Answer p = send("POST", "/api/team/postos", {{"storeId", two}, {"name", "Caixa Dois"}}, two);
    ASSERT_EQ(p.status, 201) << p.body.dump();
    posto = p.body["posto"]["id"];
    Answer c = send("POST", "/api/cash/open", {{"postoId", posto}, {"openingFloat", 1000}}, two);
    ASSERT_EQ(c.status, 201) << c.body.dump();
    till = c.body["session"]["id"];
  }

  // A member of the first store with every permission but the owner's whole reach.
  Reach storeOne() const {
    Access a;
    a.owner = false;
    a.role = "gerente";
    a.storeIds = std::vector<std::string>{one};
    a.memberId = "mb_um";
    return Reach::of(tenant, a);
  }
  // A member of both stores who holds `sell` alone, with no discount.
  Reach sellerOnly() const {
    Access a;
    a.owner = false;
    a.role = "caixa";
    a.perms = {"sell"};
    a.discountLimit = 0;
    a.storeIds = std::vector<std::string>{one, two};
    a.memberId = "mb_caixa";
    return Reach::of(tenant, a);
  }

  Answer send(const std::string& method, const std::string& path, const json& body, const std::string& store) {
    return call(method, path, &body,
                bearer(owner.idToken, {{"X-Store-Id", store}, {"Idempotency-Key", "k" + std::to_string(++keys)}}));
  }

  Owner owner;
  std::string tenant, one, two, rice, number, saleKey, posto, till;
  int keys = 0;
};

StoreInput storeTwoClosed() {
  StoreInput s;
  s.name = "Loja Dois";
  s.active = false;
  return s;
}

// What a call answered: whether it was let through, and the refusal's status when not.
struct Outcome {
  bool done = false;
  int status = 0;
};
template <typename T>
Outcome outcomeOf(const Result<T>& r) {
  return r ? Outcome{true, 0} : Outcome{false, r.error().status};
}
Outcome outcomeOf(const std::optional<ApiError>& refusal) {
  return refusal ? Outcome{false, refusal->status} : Outcome{true, 0};
}
template <typename T>
Outcome presence(const std::optional<T>& found) {
  return found ? Outcome{true, 0} : Outcome{false, 404};
}
// A lookup that tells a refusal from finding nothing: nothing found is not let through either.
template <typename T>
Outcome presence(const Result<std::optional<T>>& found) {
  return found ? presence(found.value()) : Outcome{false, found.error().status};
}

struct DomainCase {
  const char* name;
  bool seller;  // the call is made with sellerOnly(), else with storeOne()
  int refusal;  // the status it answers (404 for "absent")
  std::function<Outcome(Service&, const Reach&, DomainReach&)> act;
};

void PrintTo(const DomainCase& c, std::ostream* os) { *os << c.name; }

const DomainCase kCases[] = {
    {"TillOfStoreTwo", false, 404,
     [](Service& s, const Reach& r, DomainReach& f) { return presence(s.cash().get(r, f.till)); }},
    {"CurrentTillOfStoreTwo", false, 404,
     [](Service& s, const Reach& r, DomainReach& f) {
       return presence(s.cash().current(r, Till{f.two, f.posto}));
     }},
    {"StationOfStoreTwo", false, 404,
     [](Service& s, const Reach& r, DomainReach& f) { return presence(s.stations().posto(r, f.posto)); }},
    {"StationForATillOfStoreTwo", false, 403,
     [](Service& s, const Reach& r, DomainReach& f) { return outcomeOf(s.stations().reachedPosto(r, f.posto)); }},
    {"NewSecretOfStationTwo", false, 404,
     [](Service& s, const Reach& r, DomainReach& f) { return outcomeOf(s.stations().registration(r, f.posto)); }},
    {"NewStationInStoreTwo", false, 404,
     [](Service& s, const Reach& r, DomainReach& f) {
       return outcomeOf(s.tenants().createPosto(r, f.two, "Caixa 3"));
     }},
    {"ClosingStoreTwo", false, 404,
     [](Service& s, const Reach& r, DomainReach& f) {
       return outcomeOf(s.team().updateStore(r, f.two, storeTwoClosed()));
     }},
    {"SwitchingStationTwoOff", false, 404,
     [](Service& s, const Reach& r, DomainReach& f) { return outcomeOf(s.team().setPostoActive(r, f.posto, false)); }},
    {"AdjustingStockOfStoreTwo", false, 403,
     [](Service& s, const Reach& r, DomainReach& f) {
       return outcomeOf(s.stock().adjust(r, {"ad_x", f.two, f.rice, 0, std::nullopt, "contagem", "Ana"}));
     }},
    {"ReadingASaleOfStoreTwoByNumber", false, 404,
     [](Service& s, const Reach& r, DomainReach& f) { return presence(s.documents().byNumber(r, f.number)); }},
    {"ReadingTheStoreOfASaleOfStoreTwo", false, 404,
     [](Service& s, const Reach& r, DomainReach& f) { return presence(s.documents().storeOf(r, f.number)); }},
    {"ReadingASaleOfStoreTwoByItsKey", false, 404,
     [](Service& s, const Reach& r, DomainReach& f) { return presence(s.documents().byKey(r, f.saleKey)); }},
    {"CountingAPrintOfASaleOfStoreTwo", false, 404,
     [](Service& s, const Reach& r, DomainReach& f) {
       s.documents().markPrinted(r, f.number);
       const auto printed = s.documents().byNumber(Reach::wholeCompany(f.tenant), f.number);
       return printed && printed->value("printCount", 0) > 0 ? Outcome{true, 0} : Outcome{false, 404};
     }},
    {"BindingAKeyToASaleOfStoreTwo", false, 404,
     [](Service& s, const Reach& r, DomainReach& f) {
       s.documents().bindKey(r, f.number, "outra-chave");
       return presence(s.documents().byKey(Reach::wholeCompany(f.tenant), "outra-chave"));
     }},
    {"LookingUpASaleOfStoreTwo", false, 404,
     [](Service& s, const Reach& r, DomainReach& f) { return outcomeOf(s.sales().lookup(r, f.number)); }},
    {"PrintingASaleOfStoreTwo", false, 404,
     [](Service& s, const Reach& r, DomainReach& f) { return outcomeOf(s.sales().printed(r, f.number)); }},
    {"CheckingASaleOfStoreTwo", false, 404,
     [](Service& s, const Reach& r, DomainReach& f) { return outcomeOf(s.sales().checkStatus(r, f.number)); }},
    {"CreditingASaleOfStoreTwoFromStoreOne", false, 404,
     [](Service& s, const Reach& r, DomainReach& f) {
       return outcomeOf(s.sales().creditNote(r, {f.tenant, f.one, "Ana"}, f.number, {{"reason", "Devolução"}}));
     }},
    {"SellingInStoreTwo", false, 403,
     [](Service& s, const Reach& r, DomainReach& f) {
       EmitDraft d;
       d.type = "FR";
       d.lines = {DocLine{}};
       return outcomeOf(s.sales().draftSale(r, {f.tenant, f.two, "Ana"}, d));
     }},
    // Permissions the seller does not hold.
    {"ChangingTheCompany", true, 403,
     [](Service& s, const Reach& r, DomainReach&) {
       return outcomeOf(s.tenants().setCompany(r, CompanyInfo{"Outra"}));
     }},
    {"RemovingTheTaxKey", true, 403,
     [](Service& s, const Reach& r, DomainReach&) { return outcomeOf(s.tenants().setFeKey(r, std::nullopt)); }},
    {"MakingAWarehouse", true, 403,
     [](Service& s, const Reach& r, DomainReach&) { return outcomeOf(s.stock().createWarehouse(r, "Depósito")); }},
    {"ChangingTheStockSettings", true, 403,
     [](Service& s, const Reach& r, DomainReach&) { return outcomeOf(s.stock().setSettings(r, true, std::nullopt)); }},
    {"MakingAStore", true, 403,
     [](Service& s, const Reach& r, DomainReach&) {
       StoreInput in;
       in.name = "Loja Três";
       return outcomeOf(s.team().createStore(r, in));
     }},
    {"CreditingWithoutRefund", true, 403,
     [](Service& s, const Reach& r, DomainReach& f) {
       return outcomeOf(s.sales().creditNote(r, {f.tenant, f.two, "Ana"}, f.number, {{"reason", "Devolução"}}));
     }},
};

class DomainReachOf : public DomainReach, public ::testing::WithParamInterface<DomainCase> {};

TEST_P(DomainReachOf, IsRefusedOutsideAndLetThroughForTheOwner) {
  const DomainCase& c = GetParam();
  const Reach member = c.seller ? sellerOnly() : storeOne();
  // A call that writes runs in a transaction that is rolled back, as a refused request's would be.
  {
    Transaction tx(svc->db());
    const Outcome refused = c.act(*svc, member, *this);
    EXPECT_FALSE(refused.done);
    EXPECT_EQ(refused.status, c.refusal);
  }
  Transaction tx(svc->db());
  const Outcome let = c.act(*svc, Reach::wholeCompany(tenant), *this);
  // The owner may still meet a rule of the record (an empty sale line): never the reach's refusal.
  EXPECT_TRUE(let.done || (let.status != 403 && let.status != 404)) << let.status;
}

INSTANTIATE_TEST_SUITE_P(EntryPoints, DomainReachOf, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

// A seller with `sell` alone and no discount: the domain refuses the discount whatever route
// (or none) drafts the sale.
TEST_F(DomainReach, ADiscountBeyondTheSellersLimitIsRefusedByTheDomain) {
  auto draft = readEmitRequest(
      {{"invoiceType", "FR"},
       {"customer", {{"name", "Cliente Um"}, {"nif", "5000000000"}}},
       {"items", {{{"productId", rice}, {"description", "Arroz"}, {"quantity", 1}, {"unitPrice", 100}, {"iva", 0}}}},
       {"scheme", "M02"},
       {"discount", 70},
       {"paymentMethod", "Dinheiro"},
       {"format", "A4"}});
  ASSERT_TRUE(draft) << draft.error().message;
  auto refused = svc->sales().draftSale(sellerOnly(), {tenant, one, "Caixa"}, *draft);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 403);
  EXPECT_TRUE(svc->sales().draftSale(Reach::wholeCompany(tenant), {tenant, one, "Dona"}, *draft));
}

}  // namespace
}  // namespace zcloud::testing
