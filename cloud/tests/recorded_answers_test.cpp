// The answers of the lookup by key recorded from this service (tests/fixtures/invoice-by-key.json,
// made by tools/record-by-key.mjs), which the page's tests mock the lookup with: the service must
// still answer in their shape, or the page's tests pass against answers it no longer gets.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "domain/document_rules.h"
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

const json& recorded() {
  static const json all = [] {
    std::ifstream in(ZUV_BY_KEY_ANSWERS);
    return json::parse(in, nullptr, false);
  }();
  return all;
}

std::string kindOf(const json& v) {
  if (v.is_number()) return "number";
  return v.type_name();
}

// Where `got` leaves the shape of `want`: the same members, each of the same kind (null stands for
// a member that may also hold a value), lists of items of the first recorded item's shape.
void shapeDiff(const json& want, const json& got, const std::string& at, std::vector<std::string>& out) {
  if (want.is_null() || got.is_null()) return;
  if (kindOf(want) != kindOf(got)) {
    out.push_back(at + ": " + kindOf(got) + " instead of " + kindOf(want));
    return;
  }
  if (want.is_object()) {
    for (const auto& [k, v] : want.items()) {
      if (!got.contains(k))
        out.push_back(at + "." + k + ": missing");
      else
        shapeDiff(v, got[k], at + "." + k, out);
    }
    for (const auto& [k, v] : got.items())
      if (!want.contains(k)) out.push_back(at + "." + k + ": not in the recording");
  } else if (want.is_array() && !want.empty()) {
    for (size_t i = 0; i < got.size(); ++i) shapeDiff(want[0], got[i], at + "[" + std::to_string(i) + "]", out);
  }
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

TEST(ShapeDiff, TellsMissingExtraAndChangedMembers) {
  std::vector<std::string> out;
  shapeDiff(json{{"a", 1}, {"b", "x"}, {"c", nullptr}, {"l", {{{"n", 1}}}}},
            json{{"a", 2.5}, {"c", "now set"}, {"d", true}, {"l", {{{"n", "one"}}}}}, "$", out);
  EXPECT_EQ(joined(out), "$.b: missing\n$.l[0].n: string instead of number\n$.d: not in the recording\n");
}

class RecordedByKey : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    Owner o = makeOwner("gravacao@zuvarento.ao");
    token = o.idToken;
    ASSERT_EQ(send("PATCH", "/api/tenant/fe-mode", {{"mode", "interno"}}).status, 200);
  }
  Answer send(const std::string& method, const std::string& path, const json& body = json(),
              httplib::Headers extra = {}) {
    return call(method, path, body.is_null() ? nullptr : &body, bearer(token, extra));
  }
  std::string token;
};

TEST_F(RecordedByKey, TheServiceStillAnswersTheRecordedShapes) {
  ASSERT_TRUE(recorded().is_object()) << "cannot read " << ZUV_BY_KEY_ANSWERS;
  const json sale{{"invoiceType", "FR"},
                  {"customer", {{"name", "Hotel Baía Azul"}, {"nif", "5000123987"}}},
                  {"items", json::array({{{"description", "Mesa"}, {"quantity", 2}, {"unitPrice", 100}, {"iva", 14}}})},
                  {"paymentMethod", "Dinheiro"},
                  {"format", "A4"}};
  Answer fr = send("POST", "/api/invoices", sale, {{"Idempotency-Key", "chave-da-factura"}});
  ASSERT_EQ(fr.status, 201) << fr.body.dump();
  const std::string number = fr.body["invoice"]["invoiceNumber"];
  const json credit{{"mode", "lines"},
                    {"lines", json::array({{{"index", 0}, {"quantity", 1}}})},
                    {"reason", "Uma mesa devolvida"},
                    {"restock", true}};
  Answer nc = send("POST", "/api/invoices/" + uriComponent(number) + "/credit-note", credit,
                   {{"Idempotency-Key", "chave-da-nota"}});
  ASSERT_EQ(nc.status, 201) << nc.body.dump();

  const struct {
    const char* row;
    const char* key;
    int status;
  } rows[] = {{"invoiceReceipt", "chave-da-factura", 200},
              {"creditNote", "chave-da-nota", 200},
              {"none", "chave-sem-documento", 404}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    const json& want = recorded()[r.row];
    ASSERT_TRUE(want.is_object());
    EXPECT_EQ(want["status"], r.status) << "the recording";
    Answer got = send("GET", std::string("/api/invoices/by-key/") + r.key);
    EXPECT_EQ(got.status, r.status) << got.body.dump();
    std::vector<std::string> diff;
    shapeDiff(want["body"], got.body, "$", diff);
    EXPECT_TRUE(diff.empty()) << joined(diff) << "record again with tools/record-by-key.mjs if the change is meant";
  }
  // The number the page reads is where the recording has it.
  EXPECT_EQ(send("GET", "/api/invoices/by-key/chave-da-factura").body["local"]["invoiceNumber"], number);
  EXPECT_TRUE(recorded()["invoiceReceipt"]["body"]["local"]["invoiceNumber"].is_string());
}

}  // namespace
}  // namespace zcloud::testing
