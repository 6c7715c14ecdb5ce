// Average costs reach only members who may see costs: a purchase drafted from the stock alerts
// starts at each product's average cost for them, at 0 for anyone else (who types the cost on
// the line), and the stored draft keeps what its maker could see.
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

struct CostCase {
  const char* name;
  std::vector<std::string> perms;
  double unitCost;
};

void PrintTo(const CostCase& c, std::ostream* os) { *os << c.name; }

const CostCase kCases[] = {
    {"WithSeeCost", {"purchases", "seeCost"}, 900},
    {"WithoutSeeCost", {"purchases"}, 0},
    {"WithoutSeeCostButStock", {"purchases", "stock", "reports"}, 0},
};

class AlertDraftCost : public ServiceTest, public ::testing::WithParamInterface<CostCase> {};

TEST_P(AlertDraftCost, IsTheAverageCostOnlyForWhoSeesCosts) {
  const CostCase& c = GetParam();
  Owner owner = makeOwner("dono@custos.ao");
  const std::string store = owner.user["stores"][0]["id"];
  json p{{"name", "Açúcar"}, {"type", "fisico"}, {"price", 1200}, {"iva", 14},
         {"stock", 2},       {"stockAlert", 5},  {"cost", 900}};
  ASSERT_EQ(post("/api/products", p, bearer(owner.idToken)).status, 201);
  makeUser({{"email", "compras@custos.ao"},
            {"owner", false},
            {"tenantId", owner.user["tenantId"]},
            {"permissions", c.perms}});
  const std::string token = signIn("compras@custos.ao")["idToken"];

  Answer a = post("/api/purchases/from-alerts", {{"warehouseId", store}}, bearer(token));
  ASSERT_EQ(a.status, 201) << a.body.dump();
  ASSERT_EQ(a.body["item"]["items"].size(), 1u);
  EXPECT_DOUBLE_EQ(a.body["item"]["items"][0]["unitCost"], c.unitCost);
  Answer stored = get("/api/purchases/" + a.body["item"]["id"].get<std::string>(), bearer(owner.idToken));
  ASSERT_EQ(stored.status, 200) << stored.body.dump();
  EXPECT_DOUBLE_EQ(stored.body["item"]["items"][0]["unitCost"], c.unitCost);
}

INSTANTIATE_TEST_SUITE_P(Members, AlertDraftCost, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace zcloud::testing
