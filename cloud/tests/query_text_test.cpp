// Text in the address of a request (query members and path segments): a NUL byte or broken
// UTF-8 answers 400 with the error body on every route, before any handler reads it.
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

struct BadText {
  const char* name;
  const char* path;
};

void PrintTo(const BadText& c, std::ostream* os) { *os << c.name; }

const BadText kBadText[] = {
    {"ProductsSearchWithNul", "/api/products?q=ab%00cd"},
    {"CustomersSearchWithNul", "/api/customers?q=%00"},
    {"SuppliersSearchWithNul", "/api/suppliers?q=x%00"},
    {"PurchasesSearchWithNul", "/api/purchases?q=%00"},
    {"StockSearchWithNul", "/api/stock?q=a%00"},
    {"DocumentsSearchWithNul", "/api/documents?q=%00"},
    {"PurchasesSearchBrokenUtf8", "/api/purchases?q=Jo%E3o"},
    {"ProductsSearchBrokenUtf8", "/api/products?q=%C3"},
    {"StockSearchOverlongUtf8", "/api/stock?q=%C0%AF"},
    {"NulInAQueryName", "/api/products?q%00=a"},
    {"NulInAPathSegment", "/api/products/pr%00x"},
    {"BrokenUtf8InAPathSegment", "/api/invoices/FR%FF"},
};

class QueryText : public ServiceTest, public ::testing::WithParamInterface<BadText> {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    owner = makeOwner("dona@texto.ao");
  }
  Owner owner;
};

TEST_P(QueryText, IsRefusedWithTheErrorBody) {
  Answer a = get(GetParam().path, bearer(owner.idToken));
  EXPECT_EQ(a.status, 400) << a.body.dump();
  EXPECT_EQ(a.body["success"], false);
  EXPECT_EQ(a.body["code"], "INVALID_FIELD");
  EXPECT_EQ(a.body["error"], "O pedido tem texto inválido: um carácter nulo ou UTF-8 mal formado.");
}

INSTANTIATE_TEST_SUITE_P(Routes, QueryText, ::testing::ValuesIn(kBadText),
                         [](const auto& row) { return std::string(row.param.name); });

// The same searches with good text still answer, accents and all.
TEST_F(ServiceTest, SearchesWithAccentsStillAnswer) {
  Owner o = makeOwner("dono@texto.ao");
  for (const char* path : {"/api/products?q=Jo%C3%A3o", "/api/customers?q=%C3%81gua", "/api/suppliers?q=a",
                           "/api/purchases?q=%C3%A7", "/api/stock?q=caf%C3%A9"}) {
    Answer a = get(path, bearer(o.idToken));
    EXPECT_EQ(a.status, 200) << path << " " << a.body.dump();
  }
}

}  // namespace
}  // namespace zcloud::testing
