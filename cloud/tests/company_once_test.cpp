// One account, one company: creations sent at once from the same new account make exactly one
// company, the others answer it, and no tax id stays held by a company nobody owns.
#include <latch>
#include <set>
#include <thread>

#include "service_fixture.h"

namespace zcloud::testing {
namespace {

struct Burst {
  const char* name;
  int requests;
  bool sameTaxId;  // false: each request names a tax id of its own
  bool keyed;      // each request with an Idempotency-Key of its own
};

void PrintTo(const Burst& c, std::ostream* os) { *os << c.name; }

const Burst kBursts[] = {
    {"SameBodyTwice", 2, true, false},
    {"SameBodyEightTimes", 8, true, false},
    {"EightTaxIds", 8, false, false},
    {"EightTaxIdsEachWithAKey", 8, false, true},
};

class CompanyOnce : public ServiceTest, public ::testing::WithParamInterface<Burst> {
 protected:
  static std::string nif(int i) { return "54170000" + std::to_string(10 + i); }
  static json body(const std::string& nif) {
    return {{"nif", nif},
            {"taxpayerType", "colectiva"},
            {"company", {{"name", "Joana Comércio, Lda"}, {"address", "Talatona, Luanda"}}}};
  }
  int companiesOwnedBy(const std::string& uid) {
    Stmt q(svc->db(), "SELECT COUNT(*) FROM tenants WHERE owner_uid = ?");
    q.bindAll(uid);
    q.step();
    return static_cast<int>(q.integer(0));
  }
};

TEST_P(CompanyOnce, FromOneAccountMakesOneCompany) {
  const Burst& c = GetParam();
  json user = makeUser({{"email", "nova@corrida.ao"}});
  const std::string token = signIn("nova@corrida.ao")["idToken"];

  std::vector<Answer> out(c.requests);
  std::latch ready(c.requests);
  std::vector<std::thread> threads;
  for (int i = 0; i < c.requests; ++i)
    threads.emplace_back([&, i] {
      httplib::Headers h = bearer(token);
      if (c.keyed) h.emplace("Idempotency-Key", "criar-" + std::to_string(i));
      const json b = body(c.sameTaxId ? nif(0) : nif(i));
      ready.arrive_and_wait();
      for (int attempt = 0; attempt < 5 && out[i].status == 0; ++attempt) out[i] = post("/api/tenant", b, h);
    });
  for (auto& t : threads) t.join();

  std::set<std::string> ids;
  int created = 0;
  for (const auto& a : out) {
    ASSERT_TRUE(a.status == 201 || a.status == 200) << a.body.dump();
    created += a.status == 201;
    ids.insert(a.body["tenant"]["id"].get<std::string>());
  }
  EXPECT_EQ(created, 1);
  EXPECT_EQ(ids.size(), 1u) << "every answer names the one company";
  EXPECT_EQ(companiesOwnedBy(user["uid"]), 1);
  Answer mine = get("/api/tenant", bearer(token));
  ASSERT_EQ(mine.status, 200);
  EXPECT_EQ(mine.body["tenant"]["id"], *ids.begin());

  // The tax ids the losers named are still free for their real companies.
  const std::string kept = mine.body["tenant"]["nif"];
  for (int i = 0; i < c.requests; ++i) {
    if (nif(i) == kept || (c.sameTaxId && i > 0)) continue;
    const std::string email = "real" + std::to_string(i) + "@corrida.ao";
    makeUser({{"email", email}});
    Answer real = post("/api/tenant", body(nif(i)), bearer(signIn(email)["idToken"]));
    EXPECT_EQ(real.status, 201) << nif(i) << " " << real.body.dump();
  }
}

INSTANTIATE_TEST_SUITE_P(Creations, CompanyOnce, ::testing::ValuesIn(kBursts),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace zcloud::testing
