// The product import: the parser's reading of separators, quotes, decimals and the template's
// exemption cell; a report per row in Portuguese; a dry run that writes nothing and reports what
// the import then does.
#include "core/text.h"
#include "domain/product_import.h"
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

// The template the page offers, byte for byte.
const std::string kTemplate =
    "\xEF\xBB\xBFnome;tipo;sku;descrição;preço;iva;motivo de isenção;stock;alerta de stock;categoria\r\n"
    "Arroz agulha 25 kg;Físico;FIS-001;Saco de arroz agulha;12500,00;14;;50;10;\r\n"
    "Consultoria fiscal (hora);Serviço;SRV-001;Hora de consultoria;15000,00;14;;;;\r\n"
    "Livro escolar;Físico;FIS-002;Produto isento de IVA;3500,50;0;M00 - Regime Simplificado;20;5;\r\n";

// A point followed by exactly three digits groups thousands when one to three digits, not a lone
// zero, precede it: "12.500" is 12500, but "12.50" is 12.5, "0.500" is 0.5 and "1234.567" keeps
// its fraction. A single comma is decimal, so "12,500" is 12.5. With both signs present the last
// one is the decimal mark, and a space between digits is dropped.
TEST(ProductCsvTest, DecimalsAreReadWithACommaOrAPoint) {
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"1500,50", 1500.5},
      {"1500.50", 1500.5},
      {"1 500,50", 1500.5},
      {"1.500,50", 1500.5},
      {"1,500.50", 1500.5},
      {"1.500.000", 1500000},
      {"12.500", 12500},
      {"1.500", 1500},
      {"999.999", 999999},
      {"12.5", 12.5},
      {"12.50", 12.5},
      {"0.500", 0.5},
      {"1234.567", 1234.567},
      {"12,500", 12.5},
      {"12.500,75", 12500.75},
      {"12", 12},
      {"0,5", 0.5},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"1,5,5", std::nullopt},
      {"1.50.0", std::nullopt},
      {"-3", std::nullopt},
      {"1,", std::nullopt},
  };
  // An empty optional equals only another empty one, so a refused text must give no value, not
  // zero. The text is streamed to tell which case failed.
  for (const auto& c : cases) EXPECT_EQ(parseDecimal(c.text), c.value) << c.text;
}

// The template starts with a byte order mark and ends its lines with CRLF. If either leaked into a
// cell, the first heading or the last column would not be recognised.
TEST(ProductCsvTest, TheTemplateReadsAsThreeGoodProducts) {
  auto rows = parseProductCsv(kTemplate, {});
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 3u);
  const auto& book = (*rows)[2];
  EXPECT_TRUE(book.errors.empty());
  EXPECT_EQ(book.line, 4);
  // The cell reads "M00 - Regime Simplificado"; the body keeps just the code before the dash.
  EXPECT_EQ(book.body["scheme"], "M00");
  EXPECT_DOUBLE_EQ(book.body["price"], 3500.5);
  EXPECT_DOUBLE_EQ(book.body["stock"], 20);
  EXPECT_EQ((*rows)[1].type, "servico");
  // The service's stock cell is empty, and the body then has no stock key at all, not a zero.
  EXPECT_FALSE((*rows)[1].body.contains("stock"));
}

// Here the comma separates, the columns come in another order and several are absent, so cells
// must be found by heading and not by position.
TEST(ProductCsvTest, CommasQuotesAndLineBreaksInsideQuotes) {
  const std::string text =
      "Nome,Preço,IVA,Descrição\n"
      "\"Caneta, azul\",\"1.250,00\",14,\"Diz \"\"boa\"\"\nem duas linhas\"\n"
      "\n"
      "Lápis,50.5,7,\n";
  auto rows = parseProductCsv(text, {});
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].name, "Caneta, azul");
  EXPECT_DOUBLE_EQ((*rows)[0].body["price"], 1250);
  EXPECT_EQ((*rows)[0].body["description"], "Diz \"boa\"\nem duas linhas");
  EXPECT_EQ((*rows)[1].line, 5);  // counted from where it starts in the file
  EXPECT_DOUBLE_EQ((*rows)[1].body["price"], 50.5);
}

// Each bad row breaks one rule. The last two rows show what is tolerated: a percent sign after the
// rate, and types, categories and exemption codes in another letter case.
TEST(ProductCsvTest, EachBadRowSaysWhatIsWrongInPortuguese) {
  // The parser knows just the categories it is handed, so "mercearia" matches this one and
  // "Bebidas" does not.
  const std::vector<ImportCategory> categories{{"ct_1", "Mercearia"}};
  struct Case {
    const char* row;
    const char* error;  // empty: a good row
  } cases[] = {
      {";Físico;;;100;14;;;;", "Linha 2: falta o nome."},
      {"Sal;Mineral;;;100;14;;;;", "Linha 2: tipo «Mineral» desconhecido: use Físico, Digital ou Serviço."},
      {"Sal;;;;cem;14;;;;", "Linha 2: preço «cem» inválido: escreva como 1500,50 ou 1500.50."},
      {"Sal;;;;;14;;;;", "Linha 2: falta o preço."},
      {"Sal;;;;100;10;;;;", "Linha 2: IVA «10» inválido: use 14, 7, 5 ou 0."},
      {"Sal;;;;100;0;;;;", "Linha 2: com IVA 0% indique o motivo de isenção (ex.: M00)."},
      {"Sal;;;;100;0;M99 - Nada;;;", "Linha 2: motivo de isenção «M99 - Nada» desconhecido (ex.: M00)."},
      {"Sal;;;;100;14;;-1;;", "Linha 2: stock «-1» inválido: um número de 0 a 999 999 999."},
      {"Sal;;;;100;14;;;;Bebidas", "Linha 2: a categoria «Bebidas» não existe. Crie-a primeiro em Categorias."},
      {"Sal;;;;100;14%;;;;mercearia", ""},
      {"Sal;digital;;;100;0;m12;;;", ""},
  };
  const std::string header = "nome;tipo;sku;descrição;preço;iva;motivo de isenção;stock;alerta de stock;categoria\n";
  for (const auto& c : cases) {
    auto rows = parseProductCsv(header + c.row + "\n", categories);
    ASSERT_TRUE(rows) << c.row;
    ASSERT_EQ(rows->size(), 1u);
    if (*c.error) {
      // Exactly one error is required, so a single fault must not bring on a second message; an
      // empty price, for example, is reported as missing and not also as invalid. The check also
      // guards the index on the next line.
      ASSERT_EQ((*rows)[0].errors.size(), 1u) << c.row;
      EXPECT_EQ((*rows)[0].errors[0], c.error);
    } else {
      // The streamed part runs only when the check fails, and then the list has a first error to
      // show.
      EXPECT_TRUE((*rows)[0].errors.empty()) << c.row << (*rows)[0].errors[0];
    }
  }
}

// A UTF-16 file (little endian, with or without its byte order mark) as the page reads a file
// that is not UTF-8: each byte as its windows-1252 letter (0x00 stays a NUL, ç's 0xE7 is "ç").
std::string utf16ReadAs1252(const std::string& ascii, bool bom) {
  std::string bytes = bom ? std::string("\xFF\xFE", 2) : std::string();
  // The braces build a two-character string, the letter and its zero high byte, so "n" becomes 6E
  // 00. Parentheses would call the count-and-character constructor instead.
  for (char c : ascii) bytes += std::string{c, '\0'};
  std::string text;
  // The byte must be unsigned: as a signed char, 0xFF would be negative, pass the test below 0x80
  // and be copied unencoded.
  for (unsigned char b : bytes) {
    if (b < 0x80) {
      text.push_back(static_cast<char>(b));
    } else {
      // Two-byte UTF-8: 0xFF becomes C3 BF and 0xFE becomes C3 BE. This equals windows-1252 from
      // 0xA0 up, which is enough here, since with ASCII input just the two mark bytes reach this
      // branch.
      text.push_back(static_cast<char>(0xC0 | (b >> 6)));
      text.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return text;
}

// These faults concern the file as a whole, so the parser returns an error in place of rows,
// unlike a bad row, which carries its own errors.
TEST(ProductCsvTest, FilesThatCannotBeImportedAtAllAreRefused) {
  std::string many = "nome;preço;iva\n";
  // One product over the limit of 1000.
  for (int i = 0; i < 1001; ++i) many += "P" + std::to_string(i) + ";1;14\n";
  struct Case {
    // A std::string and not a char pointer, because the UTF-16 cases contain NUL bytes that would
    // cut a C string short.
    std::string text;
    std::string starts;
  } cases[] = {
      {"", "O ficheiro está vazio"},
      {"nome;iva\nSal;14\n", "Faltam colunas obrigatórias na primeira linha: preço."},
      {"nome;preço;iva\n", "O ficheiro não tem produtos"},
      {"nome;preço;iva\n\"Sal;1;14\n", "O ficheiro tem aspas por fechar (linha 2)."},
      {many, "O ficheiro tem 1001 produtos. Importe no máximo 1000 produtos de cada vez."},
      {utf16ReadAs1252("nome;preco;iva\r\nSal;1;14\r\n", true), "O ficheiro está em UTF-16"},
      {utf16ReadAs1252("nome;preco;iva\r\nSal;1;14\r\n", false), "O ficheiro está em UTF-16"},
      {"nome\tpreço\tiva\r\nSal\t1\t14\r\n", "O ficheiro está separado por tabulações"},
  };
  for (const auto& c : cases) {
    auto rows = parseProductCsv(c.text, {});
    ASSERT_FALSE(rows) << c.text.substr(0, 40);
    EXPECT_EQ(rows.error().code, "INVALID_CSV");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and the rest of the message is free to change.
    EXPECT_EQ(rows.error().message.rfind(c.starts, 0), 0u) << rows.error().message;
  }
}

class ProductImportTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    owner = makeOwner("dona@importa.ao");
    auth = bearer(owner.idToken);
  }
  Answer import(const std::string& csv, bool dryRun) {
    json body{{"csv", csv}, {"dryRun", dryRun}};
    return call("POST", "/api/products/import", &body, auth);
  }
  // Reads the service's own database directly, so a test can check what was written without
  // trusting the answer. The query must yield a row; the first column of that row is returned.
  int64_t count(const std::string& sql) {
    Stmt q(svc->db(), sql);
    q.step();
    return q.integer(0);
  }
  Owner owner;
  httplib::Headers auth;
};

TEST_F(ProductImportTest, AUtf16OrTabSeparatedFileIsToldWhatItIs) {
  // Both pairs need the same type for the list to be deduced, hence the explicit std::string
  // around the second text.
  for (const auto& [text, starts] :
       {std::pair{utf16ReadAs1252("nome;preco;iva\r\nSal;1;14\r\n", true), "O ficheiro está em UTF-16"},
        std::pair{std::string("nome\tpreço\tiva\r\nSal\t1\t14\r\n"), "O ficheiro está separado por tabulações"}}) {
    Answer a = import(text, true);
    EXPECT_EQ(a.status, 400) << a.body.dump();
    EXPECT_EQ(a.body.value("error", "").rfind(starts, 0), 0u) << a.body.dump();
  }
}

TEST_F(ProductImportTest, ADryRunWritesNothingAndReportsWhatTheImportDoes) {
  json existing{{"name", "Já existe"}, {"code", "FIS-002"}, {"price", 1}, {"iva", 14}};
  ASSERT_EQ(call("POST", "/api/products", &existing, auth).status, 201);
  const std::string csv = kTemplate + "Outro;Físico;FIS-001;;10;14;;;;\r\n";
  // Counted after the existing product is created, so that it belongs to the baseline.
  const int64_t productsBefore = count("SELECT COUNT(*) FROM products");
  const int64_t movesBefore = count("SELECT COUNT(*) FROM stock_moves");
  Answer dry = import(csv, true);
  ASSERT_EQ(dry.status, 200) << dry.body.dump();
  EXPECT_EQ(count("SELECT COUNT(*) FROM products"), productsBefore);
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_moves"), movesBefore);
  // The kept total is checked too: it still counts just the product created above.
  EXPECT_EQ(count("SELECT products FROM stock_totals"), 1);
  // The clash with the catalogue (FIS-002) and within the file (FIS-001) are both found.
  EXPECT_EQ(dry.body["valid"], 2);
  EXPECT_EQ(dry.body["invalid"], 2);
  EXPECT_EQ(dry.body["total"], 4);
  EXPECT_EQ(dry.body["rows"][2]["errors"][0], "Linha 4: Já existe um produto com o código FIS-002.");
  EXPECT_EQ(dry.body["rows"][3]["errors"][0], "Linha 5: o SKU FIS-001 já está na linha 2.");

  Answer real = import(csv, false);
  ASSERT_EQ(real.status, 200) << real.body.dump();
  EXPECT_EQ(real.body["created"], dry.body["valid"]);
  EXPECT_EQ(real.body["invalid"], dry.body["invalid"]);
  EXPECT_EQ(real.body["rows"], dry.body["rows"]);
  // Bad rows do not stop the good ones: two products are created although two rows were refused.
  EXPECT_EQ(count("SELECT COUNT(*) FROM products"), productsBefore + 2);
  // The opening stock entered the store's warehouse.
  Answer rice = call("GET", "/api/products?q=FIS-001", nullptr, auth);
  EXPECT_DOUBLE_EQ(rice.body["items"][0]["stock"], 50);
}

// One folding rule: the file's own duplicate check and the catalogue's uniqueness agree, for
// the letters of Portuguese and beyond plain ASCII.
TEST_F(ProductImportTest, TheFileAndTheCatalogueFoldCodesAlike) {
  struct Case {
    const char* first;
    const char* second;
    bool same;
  } cases[] = {
      {"FIS-001", "fis-001", true},
      {"AÇO-1", "aço-1", true},
      {"ÉLAN", "élan", true},
      {"ŁÓDŹ", "łódź", true},
      {"AÇO-1", "ACO-1", false},
      {"café", "cafe", false},
      {"A1", "A2", false},
      {"AÇO-2", "AC\u0327O-2", true},
      {"ação", "ac\u0327a\u0303o", true},  // a letter and its combining mark
  };
  const std::string header = "nome;tipo;sku;descrição;preço;iva;motivo de isenção;stock;alerta de stock;categoria\n";
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " / " + c.second);
    // Letter case is ignored and a letter with its combining mark equals the composed letter, but
    // accents still count: "AÇO-1" and "ACO-1" are different codes.
    EXPECT_EQ(foldCode(c.first) == foldCode(c.second), c.same);
    auto rows = parseProductCsv(header + "Um;;" + c.first + ";;1;14;;;;\nDois;;" + c.second + ";;1;14;;;;\n", {});
    ASSERT_TRUE(rows);
    // A clash is reported on the later row, here the second.
    EXPECT_EQ((*rows)[1].errors.size(), c.same ? 1u : 0u);
    // The number keeps the cases apart in the shared catalogue. "AÇO-1" occurs in two of them and
    // becomes "AÇO-12" and "AÇO-15"; without it the later first product would be refused as a
    // duplicate.
    const std::string tag = std::to_string(++n);
    json a{{"name", "Um " + tag}, {"code", std::string(c.first) + tag}, {"price", 1}, {"iva", 14}};
    json b{{"name", "Dois " + tag}, {"code", std::string(c.second) + tag}, {"price", 1}, {"iva", 14}};
    ASSERT_EQ(call("POST", "/api/products", &a, auth).status, 201);
    Answer second = call("POST", "/api/products", &b, auth);
    if (c.same)
      EXPECT_EQ(second.body.value("code", ""), "CODE_TAKEN") << second.body.dump();
    else
      EXPECT_EQ(second.status, 201) << second.body.dump();
  }
}

// "12.500" could be meant as twelve and a half but is read as thousands, so the report carries
// both the text and the number for the user to compare.
TEST_F(ProductImportTest, TheDryRunShowsThePriceAsWrittenAndAsRead) {
  const std::string csv =
      "nome;tipo;sku;descrição;preço;iva;motivo de isenção;stock;alerta de stock;categoria\nSal;;;;12.500;14;;;;\n";
  Answer dry = import(csv, true);
  ASSERT_EQ(dry.status, 200) << dry.body.dump();
  EXPECT_EQ(dry.body["rows"][0]["priceText"], "12.500");
  EXPECT_DOUBLE_EQ(dry.body["rows"][0]["price"].get<double>(), 12500);
}

TEST_F(ProductImportTest, AProductsStockIsNotChangedByAnUpdate) {
  ASSERT_EQ(import(kTemplate, false).status, 200);
  Answer rice = call("GET", "/api/products?q=FIS-001", nullptr, auth);
  json item = rice.body["items"][0];
  // The whole item is sent back with a changed stock. The update is accepted, yet the imported
  // opening stock of 50 stays.
  item["stock"] = 999;
  item["name"] = "Arroz agulha";
  Answer up = call("PUT", "/api/products/" + item["id"].get<std::string>(), &item, auth);
  ASSERT_EQ(up.status, 200) << up.body.dump();
  EXPECT_DOUBLE_EQ(up.body["item"]["stock"], 50);
}

TEST_F(ProductImportTest, AMalformedFileIsRefusedWhole) {
  Answer a = import("nome;iva\nSal;14\n", true);
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.body["code"], "INVALID_CSV");
  // A csv of the wrong JSON type is refused with a different code from a text that cannot be
  // parsed.
  json wrong{{"csv", 12}, {"dryRun", true}};
  EXPECT_EQ(call("POST", "/api/products/import", &wrong, auth).body["code"], "INVALID_FIELD");
  EXPECT_EQ(count("SELECT COUNT(*) FROM products"), 0);
}

}  // namespace
}  // namespace zcloud::testing
