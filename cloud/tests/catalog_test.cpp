// Catalogue over HTTP: codes and barcodes unique per company, replayed creates, refusals that
// write nothing, search, categories in use, customers' tax ids, pictures checked by their bytes
// and the one-file, short-lived upload address of digital files.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "image_fixture.h"
#include "raw_http.h"
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

// Drives the service over HTTP as a signed-in owner and compares status, JSON body and database
// rows. The fixtures build on one another: the first makes a company and its bearer header, the
// next adds a digital product, and the last adds half-sent uploads over raw sockets plus a look at
// slot states and the uploads folder. Refusals are checked twice, by their answer and by reading
// the tables or the stored record afterwards. A digital file goes through a fixed order: ask for a
// slot, PUT the bytes to its address, then complete it with the slot's path. The closing demo
// tests use no fixture; each starts its own service with the demo setting on and reads what was
// seeded.
class CatalogTest : public ServiceTest {
 protected:
  // Order matters: auth is built from the token that makeOwner returns, and derived fixtures run
  // this before they create anything, because send needs auth.
  void SetUp() override {
    ServiceTest::SetUp();
    owner = makeOwner("dona@catalogo.ao");
    auth = bearer(owner.idToken);
  }
  // A null body, which is the default, means a request without one; an empty object or array is
  // still sent. The request carries the first owner's token, so a test that acts for another
  // company uses call directly.
  Answer send(const std::string& method, const std::string& path, const json& body = json()) {
    return call(method, path, body.is_null() ? nullptr : &body, auth);
  }
  // Sends bytes as they are under a content type of the caller's choice. Any method other than
  // "PUT" goes out as a POST. The headers are passed in rather than taken from auth, because
  // uploads to a slot address go without a token.
  Answer raw(const std::string& method, const std::string& path, const std::string& bytes, const std::string& type,
             httplib::Headers headers) {
    httplib::Client cli("127.0.0.1", port);
    cli.set_read_timeout(60, 0);
    auto r = method == "PUT" ? cli.Put(path, headers, bytes, type) : cli.Post(path, headers, bytes, type);
    Answer a;
    // Without a response there is nothing to dereference, so the Answer goes back as constructed
    // and the caller's status check reports the failure.
    if (!r) return a;
    a.status = r->status;
    a.headers = r->headers;
    // Parsing with exceptions off marks a body that is not JSON as discarded; it is then kept as a
    // JSON string, so a failing check can still print it.
    a.body = json::parse(r->body, nullptr, false);
    if (a.body.is_discarded()) a.body = r->body;
    return a;
  }
  // A valid physical product with single fields replaced. update overwrites top-level keys and
  // keeps nulls, so {"price": null} sends an explicit null instead of dropping the key; the "no
  // price" case depends on that.
  json product(json fields = json::object()) {
    json p{{"name", "Arroz agulha 25 kg"}, {"type", "fisico"}, {"price", 18500}, {"iva", 14}};
    p.update(fields);
    return p;
  }
  // Uses EXPECT because gtest's ASSERT macros need a function returning void. The id it returns is
  // the one the service answered with.
  std::string newProduct(json fields = json::object()) {
    Answer a = send("POST", "/api/products", product(fields));
    EXPECT_EQ(a.status, 201) << a.body.dump();
    return a.body["item"].value("id", "");
  }
  // The table name is joined into the SQL, so pass a literal from the test. The count has no
  // company filter: it takes in the rows of all companies in the database.
  int64_t rows(const std::string& table) {
    Stmt q(svc->db(), "SELECT COUNT(*) FROM " + table);
    q.step();
    return q.integer(0);
  }
  Owner owner;
  httplib::Headers auth;
};

TEST_F(CatalogTest, CodesAndBarcodesAreUniqueWithinTheCompanyOnly) {
  newProduct({{"code", "SKU-001"}, {"barcode", "5601234567890"}});
  // Each case collides in one field only, so the error code tells which of the two uniqueness
  // rules answered. The second case shows that spaces around a code are dropped before it is
  // compared.
  struct Case {
    json fields;
    const char* code;
  } cases[] = {
      {{{"code", "sku-001"}}, "CODE_TAKEN"},  // case does not make another code
      {{{"code", " SKU-001 "}}, "CODE_TAKEN"},
      {{{"barcode", "5601234567890"}}, "BARCODE_TAKEN"},
  };
  for (const auto& c : cases) {
    Answer a = send("POST", "/api/products", product(c.fields));
    EXPECT_EQ(a.status, 409) << c.fields.dump();
    EXPECT_EQ(a.body["code"], c.code);
  }
  // Has to come before the second company creates its product, since that row would be counted
  // too.
  EXPECT_EQ(rows("products"), 1);
  // A second product may not take the code by an update either; its own stays.
  const std::string other = newProduct({{"code", "SKU-002"}});
  EXPECT_EQ(send("PUT", "/api/products/" + other, product({{"code", "SKU-001"}})).body["code"], "CODE_TAKEN");
  EXPECT_EQ(send("GET", "/api/products/" + other).body["item"]["code"], "SKU-002");
  // Another company has codes of its own.
  Owner b = makeOwner("outra@catalogo.ao");
  // The same code and barcode as the first company's product, so a uniqueness check that forgot
  // the company would answer 409 here.
  json body = product({{"code", "SKU-001"}, {"barcode", "5601234567890"}});
  Answer theirs = call("POST", "/api/products", &body, bearer(b.idToken));
  EXPECT_EQ(theirs.status, 201) << theirs.body.dump();
}

TEST_F(CatalogTest, ARepeatedCreateAnswersTheStoredRecord) {
  // Each body brings its own id, and that id is what makes a second POST a replay. Every case
  // needs one: without it the repeat would be an ordinary create.
  struct Case {
    const char* path;
    json body;
    const char* table;
  } cases[] = {
      {"/api/products", product({{"id", "pd_0123456789abcdef0123456789abcdef"}, {"stock", 5}}), "products"},
      {"/api/categories", {{"id", "ct_0123456789abcdef0123456789abcdef"}, {"name", "Bebidas"}}, "categories"},
      {"/api/customers",
       {{"id", "cu_0123456789abcdef0123456789abcdef"}, {"name", "Hotel Baía"}, {"nif", "5000123987"}},
       "customers"},
  };
  for (const auto& c : cases) {
    Answer first = send("POST", c.path, c.body);
    ASSERT_EQ(first.status, 201) << first.body.dump();
    json changed = c.body;
    // The name differs on purpose. An answer equal to the first item shows that the stored record
    // came back and the new name was neither saved nor echoed; the status drops from 201 to 200.
    changed["name"] = "Outro nome";
    Answer again = send("POST", c.path, changed);
    EXPECT_EQ(again.status, 200) << c.path;
    EXPECT_EQ(again.body["item"], first.body["item"]) << c.path;
    EXPECT_EQ(rows(c.table), 1) << c.path;
  }
  // The opening stock of the product entered once.
  EXPECT_EQ(rows("stock_moves"), 1);
  EXPECT_EQ(send("GET", "/api/products/pd_0123456789abcdef0123456789abcdef").body["item"]["stock"], 5);
}

TEST_F(CatalogTest, BadInputIsRefusedInPortugueseAndWritesNothing) {
  // Each case spoils one field of an otherwise valid product, so the expected code can be put down
  // to that field. 1e12 + 1 is exact in a double and therefore really lies above 1e12.
  struct Case {
    const char* name;
    json fields;
    const char* code;
    const char* text;  // nullptr: any
  } cases[] = {
      {"price as text", {{"price", "12"}}, "INVALID_FIELD", "O campo «price» tem de ser um número."},
      {"negative price", {{"price", -1}}, "INVALID_VALUE", nullptr},
      {"no price", {{"price", nullptr}}, "INVALID_VALUE", "Indique o preço."},
      {"price over the limit", {{"price", 1e12 + 1}}, "INVALID_VALUE", nullptr},
      {"no name", {{"name", "   "}}, "INVALID_NAME", "Indique o nome do produto."},
      {"name too long", {{"name", std::string(201, 'a')}}, "INVALID_VALUE", nullptr},
      {"code too long", {{"code", std::string(41, '1')}}, "INVALID_VALUE", nullptr},
      {"unknown type", {{"type", "outro"}}, "INVALID_VALUE", nullptr},
      {"unknown rate", {{"iva", 3}}, "INVALID_VALUE", nullptr},
      {"rate 0 without reason", {{"iva", 0}}, "INVALID_VALUE", "Com IVA 0% indique o motivo de isenção."},
      {"negative opening stock", {{"stock", -2}}, "INVALID_VALUE", nullptr},
      {"unknown category",
       {{"categoryId", "ct_ffffffffffffffffffffffffffffffff"}},
       "UNKNOWN_CATEGORY",
       "Categoria desconhecida."},
      {"bad id", {{"id", "../x"}}, "INVALID_ID", nullptr},
  };
  for (const auto& c : cases) {
    Answer a = send("POST", "/api/products", product(c.fields));
    EXPECT_EQ(a.status, 400) << c.name << " " << a.body.dump();
    EXPECT_EQ(a.body["code"], c.code) << c.name;
    if (c.text) {
      EXPECT_EQ(a.body["error"], c.text) << c.name;
    }
  }
  // The search table is counted as well, because an entry left there by a refused create would
  // point to no product. These zero counts must stay ahead of the newProduct call below.
  EXPECT_EQ(rows("products"), 0);
  EXPECT_EQ(rows("products_search"), 0);
  EXPECT_EQ(rows("stock_moves"), 0);
  // A refused update leaves the stored product as it was.
  const std::string id = newProduct();
  Answer a = send("PUT", "/api/products/" + id, product({{"price", -5}}));
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(send("GET", "/api/products/" + id).body["item"]["price"], 18500);
}

TEST_F(CatalogTest, SearchFindsNameWithoutAccentsCodeBarcodeAndDescriptionWithinTheFilters) {
  const std::string water = newProduct({{"name", "Água Pura 1,5 L"},
                                        {"code", "BEB-001"},
                                        {"barcode", "5601234000011"},
                                        {"description", "Garrafa de vidro retornável"}});
  // A decoy that none of the queries may return; its code differs from the first product's in the
  // last digit only.
  newProduct({{"name", "Sumo de manga"}, {"code", "BEB-002"}});
  const std::string service = newProduct({{"name", "Entrega de água"}, {"type", "servico"}});
  // The ids are compared in order. "Água Pura" has to come before "Entrega de água", which a sort
  // by raw UTF-8 bytes would reverse, as the first byte of Á is above E. The short "ag" finds the
  // first alone: the second has a word starting so, but its name does not.
  struct Case {
    const char* query;
    std::vector<std::string> ids;
  } cases[] = {
      {"q=agua", {water, service}},  // ordered by name
      {"q=%C3%81GUA%20PURA", {water}},    {"q=BEB-001", {water}},
      {"q=5601234000011", {water}},       {"q=ag", {water}},  // short: the beginning of the name
      {"q=agua&type=servico", {service}}, {"q=nada", {}},
      {"q=VIDRO%20RETORNAVEL", {water}},  // the description
  };
  for (const auto& c : cases) {
    Answer a = send("GET", std::string("/api/products?") + c.query);
    ASSERT_EQ(a.status, 200) << c.query;
    std::vector<std::string> got;
    for (const auto& p : a.body["items"]) got.push_back(p["id"]);
    EXPECT_EQ(got, c.ids) << c.query;
    // total counts the matches under the same filters as the items, so here, with everything on
    // one page, the two agree.
    EXPECT_EQ(a.body["total"], c.ids.size()) << c.query;
  }
  // The by-code lookup takes a barcode or a code, the latter in any case, and answers one item. No
  // match is a 404, whereas the search answers an empty list.
  EXPECT_EQ(send("GET", "/api/products/by-code?code=5601234000011").body["item"]["id"], water);
  EXPECT_EQ(send("GET", "/api/products/by-code?code=beb-001").body["item"]["id"], water);
  EXPECT_EQ(send("GET", "/api/products/by-code?code=000").status, 404);
}

TEST_F(CatalogTest, ACategoryWithProductsIsNotDeletedAndSuggestionsAreAddedOnce) {
  Answer cat = send("POST", "/api/categories", {{"name", "Bebidas"}, {"description", ""}});
  const std::string id = cat.body["item"]["id"];
  newProduct({{"categoryId", id}});
  Answer list = send("GET", "/api/categories?page=1&pageSize=500");
  // The company has a single category at this point, so the first item is the one just created.
  EXPECT_EQ(list.body["items"][0]["productCount"], 1);
  Answer del = send("DELETE", "/api/categories/" + id);
  EXPECT_EQ(del.status, 409);
  EXPECT_EQ(del.body["error"], "Só se apaga uma categoria sem produtos. Mude primeiro os produtos dela de categoria.");
  EXPECT_EQ(rows("categories"), 1);

  Answer sugg = send("GET", "/api/categories/suggestions");
  // Every suggestion is checked both ways: exists must be true for Bebidas and false for all the
  // others.
  for (const auto& s : sugg.body["items"]) EXPECT_EQ(s["exists"], s["name"] == "Bebidas") << s.dump();
  // Three names lead to one creation: "bebidas" matches the stored "Bebidas" whatever its case,
  // and the repeated "Alimentação" counts once.
  Answer added = send("POST", "/api/categories/defaults", {{"names", {"bebidas", "Alimentação", "Alimentação"}}});
  ASSERT_EQ(added.status, 200) << added.body.dump();
  ASSERT_EQ(added.body["created"].size(), 1u);
  EXPECT_EQ(added.body["created"][0]["name"], "Alimentação");
  // Asking again is no error: it answers 200-style content with an empty created list. A name
  // outside the suggestions is refused instead, which keeps the final count at two.
  EXPECT_EQ(send("POST", "/api/categories/defaults", {{"names", {"Alimentação"}}}).body["created"], json::array());
  EXPECT_EQ(send("POST", "/api/categories/defaults", {{"names", {"Inventada"}}}).status, 400);
  EXPECT_EQ(rows("categories"), 2);
}

TEST_F(CatalogTest, CustomersTaxIdIsNormalisedAndChecked) {
  // A null stored value goes with a refusal. " 500-000 0000 " loses its spaces and dash and leaves
  // ten digits; the lower-case letters of an identity card number are raised. "00000000LA0000" has
  // the right 14 characters but 8 digits, 2 letters and 4 digits, so length alone is not enough.
  // "123456789" has nine digits and is not the final consumer's number.
  struct Case {
    const char* nif;
    int status;
    const char* stored;
  } cases[] = {
      {" 500-000 0000 ", 201, "5000000000"}, {"000000000la000", 201, "000000000LA000"}, {"999999999", 201, "999999999"},
      {"123456789", 400, nullptr},           {"00000000LA0000", 400, nullptr},          {"", 400, nullptr},
  };
  for (const auto& c : cases) {
    Answer a = send("POST", "/api/customers", {{"name", "Cliente"}, {"nif", c.nif}, {"phone", "00244 923 456 789"}});
    EXPECT_EQ(a.status, c.status) << c.nif << a.body.dump();
    if (c.stored) {
      EXPECT_EQ(a.body["item"]["nif"], c.stored);
      // The leading 00 of the international form becomes a plus sign, so 00244 is stored as +244.
      EXPECT_EQ(a.body["item"]["phone"], "+244 923 456 789");
    } else {
      EXPECT_EQ(a.body["code"], "INVALID_NIF");
    }
  }
  EXPECT_EQ(send("POST", "/api/customers", {{"name", "X"}, {"nif", "123456789"}}).body["error"],
            "NIF inválido: 10 dígitos (empresa), BI (9 dígitos, 2 letras, 3 dígitos) ou 999999999 (consumidor final).");
  // One row for each of the three accepted numbers; the refused ones, including the extra request
  // just above, left none.
  EXPECT_EQ(rows("customers"), 3);
  // Part of a tax id is enough to find the customer, and the term fits just one of the three
  // stored.
  Answer found = send("GET", "/api/customers?q=LA000");
  ASSERT_EQ(found.body["items"].size(), 1u);
  Answer st = send("GET", "/api/customers/" + found.body["items"][0]["id"].get<std::string>() + "/statement");
  EXPECT_EQ(st.status, 200);
  EXPECT_EQ(st.body["owed"], 0);
  EXPECT_EQ(st.body["open"], json::array());
  EXPECT_EQ(st.body["available"], nullptr);
}

// A signature followed by something that is no picture of its format.
std::string fakeImage(const std::string& kind, const std::string& rest) {
  // The lengths are given because the WebP head contains zero bytes, at which a string built from
  // a plain literal would end. Any kind other than png or jpeg gets the WebP head.
  const std::string head = kind == "png"    ? std::string("\x89PNG\r\n\x1A\n", 8)
                           : kind == "jpeg" ? std::string("\xFF\xD8\xFF\xE0", 4)
                                            : std::string("RIFF\x10\0\0\0WEBPVP8 ", 16);
  return head + rest;
}

TEST_F(CatalogTest, PicturesAreCheckedByTheirBytesAndSizeAndServedBack) {
  const std::string id = newProduct();
  const std::string path = "/api/products/" + id + "/image";
  // The type column is what the request claims, and the status follows from the bytes. A real
  // picture under another of the three types is taken, while a right signature with junk behind
  // it, or a picture cut off after 60 bytes, is refused.
  struct Case {
    const char* name;
    std::string bytes;
    const char* type;
    int status;
  } cases[] = {
      {"exactly 5 MiB", paddedPicture("image/png", 5 * 1024 * 1024), "image/png", 200},
      {"JPEG bytes named PNG, kept as the JPEG they are", logoBytes("image/jpeg"), "image/png", 200},
      {"a PNG named JPEG, kept as the PNG it is", logoBytes("image/png"), "image/jpeg", 200},
      {"text named JPEG", std::string(1000, 'a'), "image/jpeg", 400},
      {"a PNG signature before HTML", fakeImage("png", "<html><body>ola</body></html>"), "image/png", 400},
      {"a PNG signature before noise", fakeImage("png", std::string(2000, '\x5a')), "image/png", 400},
      {"a JPEG signature before HTML", fakeImage("jpeg", "<html></html>" + std::string(100, ' ')), "image/jpeg", 400},
      {"a WebP signature before noise", fakeImage("webp", std::string(500, '\x11')), "image/webp", 400},
      {"a PNG cut short", logoBytes("image/png").substr(0, 60), "image/png", 400},
      {"a GIF", "GIF89a" + std::string(100, '\0'), "image/gif", 400},
      {"WebP", logoBytes("image/webp"), "image/webp", 200},
  };
  // All cases go to the same product, so each accepted picture replaces the one before. The WebP
  // row must stay last, because the download below expects that picture.
  for (const auto& c : cases) {
    Answer a = raw("POST", path, c.bytes, c.type, auth);
    EXPECT_EQ(a.status, c.status) << c.name << " " << a.body.dump().substr(0, 200);
  }
  // One byte over the limit is refused before the body is read.
  RawConn over(port);
  ASSERT_TRUE(over.send("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + owner.idToken +
                        "\r\nContent-Type: image/png\r\nContent-Length: " + std::to_string(kMaxProductImageBytes + 1) +
                        "\r\n\r\n"));
  EXPECT_EQ(RawConn::status(over.readAnswer(3000)), 413);
  Answer item = send("GET", "/api/products/" + id);
  const std::string url = item.body["item"]["image"]["url"];
  httplib::Client cli("127.0.0.1", port);
  // The stored address is absolute; cutting it at "/api/" sends the request to the test's own
  // port. It carries no token, so the picture has to be readable without signing in.
  auto img = cli.Get(url.substr(url.find("/api/")));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->status, 200);
  EXPECT_EQ(img->get_header_value("Content-Type"), "image/webp");
  EXPECT_EQ(img->body, logoBytes("image/webp"));
  // A picture sent under another of the three types is served as what its bytes are.
  ASSERT_EQ(raw("POST", path, logoBytes("image/png"), "image/jpeg", auth).status, 200);
  // The address is read anew after the replacement rather than reusing the earlier one.
  const std::string again = send("GET", "/api/products/" + id).body["item"]["image"]["url"];
  auto png = cli.Get(again.substr(again.find("/api/")));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->get_header_value("Content-Type"), "image/png");
}

class DigitalFileTest : public CatalogTest {
 protected:
  // The parent's set-up goes first because newProduct posts with its auth. The type has to be
  // digital: a physical product is refused an upload address.
  void SetUp() override {
    CatalogTest::SetUp();
    id = newProduct({{"type", "digital"}, {"name", "Guia (PDF)"}});
  }
  // Asks for an upload address for a file of the declared size and type. The answer's uploadUrl is
  // for the PUT and its path for the complete call; the PUT must then match both declared values.
  json slot(const std::string& product, size_t size, const std::string& type = "application/pdf") {
    Answer a = send("POST", "/api/products/" + product + "/file/upload-url",
                    {{"name", "guia.pdf"}, {"size", size}, {"contentType", type}});
    EXPECT_EQ(a.status, 200) << a.body.dump();
    return a.body;
  }
  // Sends no Authorization header: the address itself is what permits the upload.
  Answer put(const json& s, const std::string& bytes, const std::string& type = "application/pdf") {
    const std::string url = s["uploadUrl"];
    return raw("PUT", url.substr(url.find("/api/")), bytes, type, {});
  }
  std::string id;
};

TEST_F(DigitalFileTest, TheUploadAddressServesOneFileOnceAndExpires) {
  // size() counts bytes, not characters: the ú takes two, so these 25 characters declare a size of
  // 26.
  const std::string bytes = "%PDF-1.7 conteúdo do guia";
  json s = slot(id, bytes.size());
  // rfind with position 0 can match only at the start, so this checks that the address begins with
  // the site's origin.
  EXPECT_EQ(s["uploadUrl"].get<std::string>().rfind(svc->siteOrigin() + "/api/uploads/", 0), 0u);
  // The order of the next four uploads is the point: the two mismatched ones must not use the
  // address up, the third succeeds, and the fourth, identical to it, is refused because the
  // success closed the slot.
  EXPECT_EQ(put(s, bytes + "x").body["code"], "UPLOAD_INVALID") << "another size";
  EXPECT_EQ(put(s, bytes, "text/plain").body["code"], "UPLOAD_INVALID") << "another type";
  ASSERT_EQ(put(s, bytes).status, 200);
  EXPECT_EQ(put(s, bytes).body["code"], "UPLOAD_INVALID") << "used twice";

  // The received file belongs to its product only.
  const std::string other = newProduct({{"type", "digital"}, {"name", "Outro"}});
  // The refusal for the wrong product must leave the received file in place, since the next call
  // completes the right product with the same path.
  Answer wrong = send("POST", "/api/products/" + other + "/file/complete", {{"path", s["path"]}, {"name", "guia.pdf"}});
  EXPECT_EQ(wrong.body["code"], "UPLOAD_INVALID");
  Answer done = send("POST", "/api/products/" + id + "/file/complete", {{"path", s["path"]}, {"name", "guia.pdf"}});
  ASSERT_EQ(done.status, 200) << done.body.dump();
  EXPECT_EQ(done.body["item"]["file"]["size"], bytes.size());
  const std::string url = done.body["item"]["file"]["url"];
  httplib::Client cli("127.0.0.1", port);
  auto file = cli.Get(url.substr(url.find("/api/")));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->body, bytes);
  EXPECT_NE(file->get_header_value("Content-Disposition").find("guia.pdf"), std::string::npos);

  // An address not used within its time is refused.
  json late = slot(id, 3);
  // Moves the service's clock instead of waiting, one second past the slot's life. The upload
  // carries no token, so an expired sign-in cannot be what refuses it.
  svc->clock().advanceSeconds(kUploadSlotSeconds + 1);
  EXPECT_EQ(put(late, "abc").body["code"], "UPLOAD_INVALID");
  // An address that was not issued gets the same code as one that was used or has expired.
  EXPECT_EQ(raw("PUT", "/api/uploads/0000", "abc", "application/pdf", {}).body["code"], "UPLOAD_INVALID");
}

TEST_F(DigitalFileTest, SizeLimitsOfTheDigitalFile) {
  // Exactly the limit is still accepted, which slot checks itself. Just the size is declared; no
  // bytes are sent.
  slot(id, kMaxDigitalFileBytes);
  Answer over = send("POST", "/api/products/" + id + "/file/upload-url",
                     {{"name", "grande.zip"}, {"size", kMaxDigitalFileBytes + 1}});
  EXPECT_EQ(over.status, 400);
  EXPECT_EQ(over.body["error"], "O arquivo excede 500 MB.");
  // A body longer than the slot's size is refused before it is read.
  json s = slot(id, 10);
  httplib::Client cli("127.0.0.1", port);
  const std::string url = s["uploadUrl"];
  auto r = cli.Put(url.substr(url.find("/api/")), std::string(11, 'x'), "application/pdf");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  // The default product type is physical, and the size of 1 is harmless, so the refusal comes from
  // the type.
  const std::string physical = newProduct({{"name", "Caixa"}});
  EXPECT_EQ(send("POST", "/api/products/" + physical + "/file/upload-url", {{"name", "a"}, {"size", 1}}).status, 400);
}

// What the uploads folder holds (stored files and any temporary one).
std::vector<std::string> filesIn(const std::string& dir) {
  // With an error_code the iterator does not throw on a folder that cannot be opened; the list is
  // then empty, the same as for an empty folder. The order of the names is not fixed.
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& f : std::filesystem::directory_iterator(dir, ec)) out.push_back(f.path().filename().string());
  return out;
}

// Follows a slot through its states: issued when handed out, receiving while a body arrives, and
// issued again if the upload breaks off.
class UploadStreamTest : public DigitalFileTest {
 protected:
  // A PUT whose headers and first `sent` bytes of `size` are on their way, the rest held back.
  std::unique_ptr<RawConn> startPut(const json& s, size_t size, size_t sent) {
    auto c = std::make_unique<RawConn>(port);
    const std::string url = s["uploadUrl"];
    c->send("PUT " + url.substr(url.find("/api/")) +
            " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/pdf\r\n" +
            "Content-Length: " + std::to_string(size) + "\r\n\r\n" + std::string(sent, 'a'));
    return c;
  }
  // Reads the slot's row directly, as the state is not part of the answers used here. A path
  // without a row gives an empty string.
  std::string state(const json& s) {
    Stmt q(svc->db(), "SELECT state FROM uploads WHERE path = ?");
    q.bindAll(s["path"].get<std::string>());
    return q.step() ? q.text(0) : "";
  }
  // Waits (bounded) until the slot is in the state.
  bool reaches(const json& s, const std::string& wanted) {
    for (int i = 0; i < 200 && state(s) != wanted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return state(s) == wanted;
  }
  Answer complete(const json& s) {
    return send("POST", "/api/products/" + id + "/file/complete", {{"path", s["path"]}, {"name", "guia.pdf"}});
  }
};

TEST_F(UploadStreamTest, ALargeFileArrivesWholeAndOneOverTheLimitIsRefusedWithNothingStored) {
  // The odd length, 6291463 bytes, ends in a partial block at any even buffer size. The pattern
  // repeats every 251 bytes, which is no power of two, so a lost or swapped block changes the
  // content.
  std::string bytes(6 * 1024 * 1024 + 7, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
  json s = slot(id, bytes.size());
  // Over the limit of a digital file: refused before a byte is read.
  auto over = startPut(s, kMaxDigitalFileBytes + 1, 0);
  const std::string answer = over->readAnswer();
  EXPECT_EQ(RawConn::status(answer), 413) << answer;
  EXPECT_EQ(RawConn::body(answer)["code"], "PAYLOAD_TOO_LARGE");
  EXPECT_TRUE(filesIn(svc->productFiles().dir()).empty());
  EXPECT_EQ(state(s), "issued");

  ASSERT_EQ(put(s, bytes).status, 200);
  // substr(8) drops the leading part of the path and leaves the name used in the folder. Comparing
  // the whole list also proves that no temporary file stayed behind.
  EXPECT_EQ(filesIn(svc->productFiles().dir()), std::vector<std::string>{s["path"].get<std::string>().substr(8)});
  Answer done = complete(s);
  ASSERT_EQ(done.status, 200) << done.body.dump();
  const std::string url = done.body["item"]["file"]["url"];
  httplib::Client cli("127.0.0.1", port);
  auto file = cli.Get(url.substr(url.find("/api/")));
  ASSERT_TRUE(file);
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary data.
  EXPECT_TRUE(file->body == bytes);
}

TEST_F(UploadStreamTest, AnInterruptedUploadLeavesNothingAndItsAddressWorksAgain) {
  const size_t size = 2 * 1024 * 1024;
  json s = slot(id, size);
  auto half = startPut(s, size, size / 2);
  // Without this wait the checks below could run before the server had taken up the upload, and
  // would pass without testing a half-received file.
  ASSERT_TRUE(reaches(s, "receiving"));
  // Midway, nothing of it can be attached or downloaded.
  EXPECT_EQ(complete(s).body["code"], "UPLOAD_INVALID");
  httplib::Client cli("127.0.0.1", port);
  auto early = cli.Get("/api/public/files/" + s["path"].get<std::string>().substr(8));
  ASSERT_TRUE(early);
  EXPECT_EQ(early->status, 404);
  half.reset();  // the client goes away
  // The server notices the closed connection in its own time, hence the wait. The folder is read
  // straight after, so the temporary file has to be gone by the time the slot shows issued again.
  ASSERT_TRUE(reaches(s, "issued"));
  EXPECT_TRUE(filesIn(svc->productFiles().dir()).empty());
  EXPECT_EQ(complete(s).body["code"], "UPLOAD_INVALID");
  EXPECT_EQ(put(s, std::string(size, 'b')).status, 200);
  EXPECT_EQ(complete(s).status, 200);
}

TEST_F(UploadStreamTest, UploadsBeyondTheCapAtOnceAreRefusedAndTheirAddressesKept) {
  const size_t size = 64 * 1024;
  std::vector<json> slots;
  // Keeps the connections open: each has sent 100 of its 65536 bytes, so all four go on occupying
  // the server until the rest arrives.
  std::vector<std::unique_ptr<RawConn>> running;
  for (int i = 0; i < 4; ++i) {  // the test service's cap (Settings::uploadSlots)
    slots.push_back(slot(id, size));
    running.push_back(startPut(slots.back(), size, 100));
    // Each upload must be under way before the next begins; otherwise the fifth might find a free
    // place and not be refused.
    ASSERT_TRUE(reaches(slots.back(), "receiving")) << i;
  }
  json extra = slot(id, size);
  Answer busy = put(extra, std::string(size, 'c'));
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.body["code"], "UPLOADS_BUSY");
  EXPECT_EQ(busy.body["error"],
            "Há demasiados arquivos a ser enviados ao mesmo tempo. Tente de novo dentro de momentos.");
  // Being turned away for lack of room does not use the address up, so the same slot can succeed
  // at the end.
  EXPECT_EQ(state(extra), "issued");
  for (auto& c : running) {
    // The missing 65436 bytes complete each body. Reading every answer also makes sure the uploads
    // are finished before the extra one tries again.
    c->send(std::string(size - 100, 'a'));
    EXPECT_EQ(RawConn::status(c->readAnswer()), 200);
  }
  EXPECT_EQ(put(extra, std::string(size, 'c')).status, 200);
}

// A service stopped midway leaves a temporary file and a slot marked as receiving: the next start
// removes the one and opens the other again.
TEST_F(UploadStreamTest, WhatAStoppedServiceWasReceivingIsClearedAtStart) {
  // The interrupted state is built by hand: a temporary file under the final name plus ".part",
  // and the slot's row set to receiving.
  json s = slot(id, 3);
  const std::string part = svc->productFiles().dir() + "/" + s["path"].get<std::string>().substr(8) + ".part";
  // The unnamed stream closes at the end of the statement, so the file is written and released
  // before the recovery looks for it.
  std::ofstream(part) << "ab";
  {
    // The inner block ends the statement's life before the recovery works on the same table.
    Stmt mark(svc->db(), "UPDATE uploads SET state = 'receiving' WHERE path = ?");
    mark.bindAll(s["path"].get<std::string>()).run();
  }
  svc->productFiles().recoverInterrupted();
  EXPECT_TRUE(filesIn(svc->productFiles().dir()).empty());
  EXPECT_EQ(state(s), "issued");
  // The reopened slot still holds its declared size of 3, which "abc" meets.
  EXPECT_EQ(put(s, "abc").status, 200);
}

// Gives the first column of the first row, so it serves a plain value such as cost_cents as well
// as a COUNT. The service is a parameter because the demo tests run without a fixture.
int64_t countOf(Service& svc, const std::string& sql) {
  Stmt q(svc.db(), sql);
  q.step();
  return q.integer(0);
}

TEST(DemoCatalog, TheDemoCompanyHasCategoriesProductsOfEveryTypeStockAndCustomers) {
  Settings s = testSettings();
  // Must be set before the service is constructed: the data is expected as soon as the constructor
  // returns, with no request in between.
  s.demo = true;
  Service svc(s);
  auto count = [&](const std::string& sql) { return countOf(svc, sql); };
  EXPECT_GE(count("SELECT COUNT(*) FROM categories"), 3);
  EXPECT_GE(count("SELECT COUNT(*) FROM products"), 24);
  EXPECT_EQ(count("SELECT COUNT(DISTINCT type) FROM products"), 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM products WHERE type = 'fisico' AND (code = '' OR barcode = '')"), 0);
  // As many stock levels in the main store as there are physical products; a product seeded
  // without stock would make the two counts differ.
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_levels l JOIN stores s ON s.id = l.warehouse_id AND s.main = 1"),
            count("SELECT COUNT(*) FROM products WHERE type = 'fisico'"));
  EXPECT_GE(count("SELECT COUNT(*) FROM customers"), 3);
}

// The demo's purchases are at the products' costs, as a shop's would be: none at 0 Kz, the average
// costs where the catalogue put them, and every received one booked as expenses.
TEST(DemoCatalog, TheDemoPurchasesAreAtCostAndBookedAsExpenses) {
  Settings s = testSettings();
  s.demo = true;
  Service svc(s);
  auto count = [&](const std::string& sql) { return countOf(svc, sql); };
  ASSERT_GE(count("SELECT COUNT(*) FROM purchases"), 2);
  // json_each turns every purchase's items array into rows, so single lines are checked. A missing
  // cost counts as a failure just as zero or less does.
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchases, json_each(purchases.data, '$.items') i WHERE "
                  "json_extract(i.value, '$.unitCost') IS NULL OR json_extract(i.value, '$.unitCost') <= 0"),
            0);
  // In cents, so 15 000 Kz. Purchases at the catalogue's cost leave a weighted average unchanged,
  // while one at another price would shift it.
  EXPECT_EQ(count("SELECT cost_cents FROM products WHERE code = 'ALI-001'"), 1500000);
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchases WHERE status = 'RECEIVED' AND json_array_length(json_extract(data, "
                  "'$.expenseIds')) = 0"),
            0);
}

// The demo's documents went through the documents module: numbered per type, settled by the
// tax authority, their physical lines out of the main store's stock and the credited beers back.
TEST(DemoCatalog, TheDemoCompanyHasIssuedDocumentsOfEveryTypeOneCredited) {
  Settings s = testSettings();
  s.demo = true;
  Service svc(s);
  std::string tenantId, store;
  {
    Stmt q(svc.db(), "SELECT tenant_id, id FROM stores WHERE main = 1");
    ASSERT_TRUE(q.step());
    tenantId = q.text(0);
    store = q.text(1);
  }
  const json page = svc.documents().list(Reach::wholeCompany(tenantId), {}, PageRequest{1, 1000});
  // The sums below are made by hand from this one page, so the test stops here if the page does
  // not hold every document.
  ASSERT_EQ(page["documents"].size(), page["total"].get<size_t>());
  std::map<std::string, int> byType;
  std::set<std::string> months;
  double fiscal = 0;
  for (const auto& d : page["documents"]) {
    // The first seven characters of the ISO date are the year and month.
    months.insert(d["issuedAt"].get<std::string>().substr(0, 7));
    const std::string type = d["invoiceType"];
    ++byType[type];
    if (type != "PROFORMA") {
      EXPECT_EQ(d["agtStatus"], "VALID") << d["invoiceNumber"];
      // Credit notes lower the fiscal total and proformas stay out of it: an FR of 1000 with an NC
      // of 200 gives 800.
      fiscal += type == "NC" ? -d["total"].get<double>() : d["total"].get<double>();
    }
  }
  EXPECT_GE(byType["FR"], 2);
  // Indexing the map with a type that did not occur yields 0, so a missing type fails the check
  // instead of throwing.
  for (const char* type : {"FT", "PROFORMA", "NC"}) EXPECT_GE(byType[type], 1) << type;
  EXPECT_NEAR(page["fiscalTotal"].get<double>(), fiscal, 1e-6);
  const std::string year = svc.clock().nowIso().substr(0, 4);
  // Looks for the first credit note of the clock's current year, then follows its creditedFrom
  // back to the original. The link is checked from both sides: the original must list this number
  // among its credits.
  auto nc = svc.documents().byNumber(Reach::wholeCompany(tenantId), "NC " + year + "/1");
  ASSERT_TRUE(nc);
  auto credited = svc.documents().byNumber(Reach::wholeCompany(tenantId), (*nc)["creditedFrom"].get<std::string>());
  ASSERT_TRUE(credited);
  EXPECT_EQ((*credited)["creditStatus"], "RECTIFICADA");
  EXPECT_EQ((*credited)["credits"], json::array({"NC " + year + "/1"}));
  auto beer = svc.products().byCode(Reach::wholeCompany(tenantId), "BEB-006", {});
  ASSERT_TRUE(beer);
  // 96 in stock, less 24 sold, plus 6 returned by the credit note, leaves 78.
  EXPECT_DOUBLE_EQ(svc.stock().level(tenantId, store, (*beer)["id"]), 96 - 24 + 6);
  Stmt moves(svc.db(), "SELECT COUNT(*) FROM stock_moves WHERE kind = 'sale' AND ref_number LIKE 'FR %'");
  moves.step();
  EXPECT_GE(moves.integer(0), 5);

  // A past for the dashboard, the accounts, the reports and the activity log: months of documents,
  // tills opened and closed, expenses, purchases received from suppliers and one still in draft.
  EXPECT_GE(months.size(), 5u);
  auto count = [&](const std::string& sql) { return countOf(svc, sql); };
  EXPECT_GE(count("SELECT COUNT(*) FROM documents WHERE type IN ('FR', 'FT')"), 60);
  // SQLite's substr counts from 1, so characters 12 and 13 of the ISO time are the hour: the
  // documents must spread over at least six different hours.
  EXPECT_GE(count("SELECT COUNT(DISTINCT substr(issued_at, 12, 2)) FROM documents"), 6);
  EXPECT_GE(count("SELECT COUNT(*) FROM cash_sessions WHERE status = 'CLOSED'"), 10);
  EXPECT_GE(count("SELECT COUNT(*) FROM cash_sales"), 10);
  EXPECT_GE(count("SELECT COUNT(DISTINCT substr(date, 1, 7)) FROM expenses"), 5);
  EXPECT_GE(count("SELECT COUNT(*) FROM suppliers"), 3);
  EXPECT_GE(count("SELECT COUNT(*) FROM purchases WHERE status = 'RECEIVED'"), 4);
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchases WHERE status = 'DRAFT'"), 1);
  EXPECT_GE(count("SELECT COUNT(*) FROM stock_moves WHERE kind = 'purchase'"), 8);
  // Nothing of it lies in the future, and the clock is back where it was.
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents WHERE issued_at > '" + svc.clock().nowIso() + "'"), 0);
  // Compares with the real system clock and allows 5 seconds, so a clock left in the seeded past
  // would fail.
  EXPECT_LT(std::abs(svc.clock().nowMs() - std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::system_clock::now().time_since_epoch())
                                               .count()),
            5000);
}

}  // namespace
}  // namespace zcloud::testing
