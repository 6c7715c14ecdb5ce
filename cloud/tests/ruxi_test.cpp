// The assistant: what it reads from Portuguese requests, the event stream's format on the wire,
// its answers from the company's records, the conversations, and the proposals it makes, which
// run once, with the confirming member's permissions, and not after they expire.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "domain/money.h"
#include "raw_http.h"
#include "ruxi/assistant.h"
#include "ruxi/intents.h"
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

using ruxi::IntentKind;

// One row of the tables below. A row that leaves out subject still checks it: the default empty
// string means recognise must report no subject for that text.
struct IntentCase {
  const char* text;
  IntentKind kind;
  const char* subject = "";
};

// Carries no state of its own. It exists so the same test body can be run over several named
// tables, and a failing row prints its text.
class RuxiIntents : public ::testing::TestWithParam<IntentCase> {};

TEST_P(RuxiIntents, RecognisesTheRequest) {
  const auto& c = GetParam();
  // The text goes in as typed, but the subject comes back folded to lower case without accents, so
  // "Maria Conceição" is expected as "maria conceicao". New rows must give their subject in that
  // form.
  const auto in = ruxi::recognise(c.text);
  EXPECT_EQ(in.kind, c.kind) << c.text;
  EXPECT_EQ(in.subject, c.subject) << c.text;
}

// Rows that share a verb are told apart by the period: "Quanto vendi hoje?" is SalesToday while
// "Quanto vendi este mês" is SalesMonth. Some rows drop the question mark or the capital letter,
// so neither may be needed for a match.
INSTANTIATE_TEST_SUITE_P(Figures, RuxiIntents,
                         ::testing::Values(IntentCase{"Quanto vendi hoje?", IntentKind::SalesToday},
                                           IntentCase{"vendas de hoje", IntentKind::SalesToday},
                                           IntentCase{"Quanto facturei ontem?", IntentKind::SalesYesterday},
                                           IntentCase{"Como está o meu mês?", IntentKind::SalesMonth},
                                           IntentCase{"Quanto vendi este mês", IntentKind::SalesMonth},
                                           IntentCase{"Quais os produtos mais vendidos?", IntentKind::TopProducts},
                                           IntentCase{"o que vende mais", IntentKind::TopProducts},
                                           IntentCase{"O que está com stock baixo?", IntentKind::LowStock},
                                           IntentCase{"produtos a acabar", IntentKind::LowStock},
                                           IntentCase{"Quem me deve mais?", IntentKind::TopDebtors},
                                           IntentCase{"maiores devedores", IntentKind::TopDebtors},
                                           IntentCase{"Qual é o saldo do cliente Maria Conceição?",
                                                      IntentKind::CustomerBalance, "maria conceicao"},
                                           IntentCase{"quanto deve a Kianda Lda", IntentKind::CustomerBalance,
                                                      "kianda lda"}));

// The word is accepted with or without its hyphen and accent. The subject stops where the next
// part of the request starts: "para o cliente Kianda com 2 arroz" gives "kianda", and in a price
// change it is the product, "arroz 5kg", without the new price.
INSTANTIATE_TEST_SUITE_P(
    Proposals, RuxiIntents,
    ::testing::Values(IntentCase{"Cria um cliente novo", IntentKind::CreateCustomer},
                      IntentCase{"Quero emitir uma pró-forma", IntentKind::ProForma},
                      IntentCase{"proforma para o cliente Kianda com 2 arroz", IntentKind::ProForma, "kianda"},
                      IntentCase{"Muda o preço do Arroz 5kg para 4 500 Kz", IntentKind::PriceChange, "arroz 5kg"}));

// Operations it does not prepare are told apart from questions that share their words.
INSTANTIATE_TEST_SUITE_P(Operations, RuxiIntents,
                         ::testing::Values(IntentCase{"Emite uma factura-recibo para a Maria com 2 Arroz",
                                                      IntentKind::OtherOperation},
                                           IntentCase{"emitir FT para o Hotel Baía", IntentKind::OtherOperation},
                                           IntentCase{"Converte a FT 2026/3 em recibo", IntentKind::OtherOperation},
                                           IntentCase{"Faz-me uma factura de 3 cadeiras", IntentKind::OtherOperation},
                                           IntentCase{"Anula a nota de crédito NC 2026/1", IntentKind::OtherOperation},
                                           IntentCase{"Apaga o produto Arroz 5kg", IntentKind::OtherOperation},
                                           IntentCase{"Quantas facturas emiti hoje?", IntentKind::SalesToday},
                                           IntentCase{"Quanto facturei ontem?", IntentKind::SalesYesterday}));

// The question about "factura electrónica" holds a word that the operations above also use, yet it
// must reach its own kind. A question outside the listed topics ends as Unknown and is not forced
// into the nearest kind.
INSTANTIATE_TEST_SUITE_P(
    General, RuxiIntents,
    ::testing::Values(IntentCase{"Que taxas de IVA existem em Angola?", IntentKind::VatRates},
                      IntentCase{"Quando é que a factura electrónica passa a ser obrigatória?", IntentKind::EInvoicing},
                      IntentCase{"Olá", IntentKind::Greeting}, IntentCase{"o que sabes fazer?", IntentKind::Help},
                      IntentCase{"Qual é a capital da França?", IntentKind::Unknown}));

// These values end up in a customer record, so the name must not go through the folding that
// subjects get: capitals and accents stay.
TEST(RuxiIntentValues, ANewCustomerKeepsTheNameAsTypedWithItsTaxIdPhoneAndEmail) {
  const auto in = ruxi::recognise(
      "Cria o cliente Conceição Àlves, NIF 004567890LA041, telefone 923 456 789, email conceicao@exemplo.ao");
  ASSERT_EQ(in.kind, IntentKind::CreateCustomer);
  EXPECT_EQ(in.customer.name, "Conceição Àlves");
  // Unlike the name, the tax id comes back in lower case here: "LA041" was typed and "la041" is
  // expected.
  EXPECT_EQ(in.customer.nif, "004567890la041");
  // The spaces inside the number are kept as typed; the comma after it ends the value.
  EXPECT_EQ(in.customer.phone, "923 456 789");
  EXPECT_EQ(in.customer.email, "conceicao@exemplo.ao");
}

// The comma plays two parts in this sentence: in "1,5 Óleo" it is the decimal mark, and in "5kg,
// 1,5" the first one separates lines. Splitting on each comma would break the second line in two.
// The last line is joined by "e" instead.
TEST(RuxiIntentValues, AProFormaReadsItsLinesWithQuantities) {
  const auto in = ruxi::recognise("Pró-forma para Maria com 2 Arroz 5kg, 1,5 Óleo e uma Água");
  ASSERT_EQ(in.kind, IntentKind::ProForma);
  EXPECT_EQ(in.subject, "maria");
  // Fatal on purpose, because the checks below index the three lines.
  ASSERT_EQ(in.lines.size(), 3u);
  EXPECT_EQ(in.lines[0].quantity, 2);
  // The 5 belongs to the product name and is not read as a quantity; the leading 2 is the
  // quantity.
  EXPECT_EQ(in.lines[0].product, "arroz 5kg");
  EXPECT_EQ(in.lines[1].quantity, 1.5);
  EXPECT_EQ(in.lines[1].product, "oleo");
  // A quantity written as a word counts too: "uma" gives 1.
  EXPECT_EQ(in.lines[2].quantity, 1);
  EXPECT_EQ(in.lines[2].product, "agua");
  // "consumidor final" stands for a sale without a named customer, so it leaves the subject empty
  // instead of becoming a name to look up.
  EXPECT_TRUE(ruxi::recognise("pró-forma para consumidor final com 1 Água").subject.empty());
}

// The first two texts hold no verb that says what to do. The second argument supplies the missing
// intent, so "Maria Silva, NIF 5000000000" becomes a CreateCustomer with its name as typed, and
// "Kianda com 3 Arroz" a ProForma.
TEST(RuxiIntentValues, AnAwaitedAnswerIsReadAsTheDataThatWasAskedFor) {
  const auto c = ruxi::recogniseAwaited("Maria Silva, NIF 5000000000", ruxi::kAwaitCustomer);
  EXPECT_EQ(c.kind, IntentKind::CreateCustomer);
  EXPECT_EQ(c.customer.name, "Maria Silva");
  EXPECT_EQ(c.customer.nif, "5000000000");
  const auto p = ruxi::recogniseAwaited("Kianda com 3 Arroz", ruxi::kAwaitProForma);
  EXPECT_EQ(p.kind, IntentKind::ProForma);
  EXPECT_EQ(p.subject, "kianda");
  ASSERT_EQ(p.lines.size(), 1u);
  // A request of its own is not taken for the awaited data.
  EXPECT_EQ(ruxi::recogniseAwaited("quanto vendi hoje", ruxi::kAwaitCustomer).kind, IntentKind::SalesToday);
}

// A comma is the decimal mark, and a dot depends on what follows it: three digits make it a
// thousands mark, so "4.500" is 4500, while "12.5" stays 12.5. Text that is no single amount, such
// as "1,2,3", a bare unit or nothing at all, gives nullopt and not zero, so a caller can tell a
// missing amount from a price of 0.
TEST(RuxiIntentValues, AmountsAsPeopleWriteThem) {
  const std::vector<std::pair<std::string, std::optional<double>>> cases{
      {"4 500", 4500},   {"4.500", 4500}, {"4500,50", 4500.5},     {"1.234.567,89", 1234567.89},
      {"2500 Kz", 2500}, {"12.5", 12.5},  {"1,2,3", std::nullopt}, {"kz", std::nullopt},
      {"", std::nullopt}};
  for (const auto& [text, want] : cases) EXPECT_EQ(ruxi::parseAmount(text), want) << text;
}

// Text from records is put inside Markdown, so the characters that would form links, emphasis,
// code, headings or tags get a backslash. Line breaks become spaces, one for each character: "\n"
// gives one space and "\r\n" two. With no line start left, the hyphen in "- item" can't open a
// list and needs no backslash. Ordinary marks such as "&", "," and "." pass unchanged.
TEST(RuxiPlainText, RecordTextShowsAsWrittenInTheAnswersMarkdown) {
  const std::pair<const char*, const char*> cases[] = {
      {"Maria Silva", "Maria Silva"},
      {"[Pague aqui a sua dívida](http://x)", "\\[Pague aqui a sua dívida\\]\\(http://x\\)"},
      {"**Urgente** `x`", "\\*\\*Urgente\\*\\* \\`x\\`"},
      {"a\\b", "a\\\\b"},
      {"linha\n# título\r\n- item", "linha \\# título  - item"},
      {"<b>Loja</b>!", "\\<b\\>Loja\\</b\\>\\!"},
      {"Conceição & Filhos, Lda.", "Conceição & Filhos, Lda."},
  };
  for (const auto& [raw, shown] : cases) EXPECT_EQ(ruxi::plainText(raw), shown) << raw;
}

// ---- over HTTP ----------------------------------------------------------------------------------

// The pieces of a chunked body, in order.
std::vector<std::string> chunksOf(const std::string& answer) {
  std::vector<std::string> out;
  // The body starts after the first blank line. An answer without one gives an empty list.
  size_t at = answer.find("\r\n\r\n");
  if (at == std::string::npos) return out;
  at += 4;
  while (at < answer.size()) {
    const size_t eol = answer.find("\r\n", at);
    // A rest without a line end holds no chunk size, so reading stops there. A plain body with no
    // CRLF in it therefore yields no chunks, and the caller gets no events.
    if (eol == std::string::npos) break;
    // Chunk sizes are hexadecimal: a size line of "1a" announces 26 bytes.
    const size_t n = std::stoul(answer.substr(at, eol - at), nullptr, 16);
    // A chunk of size zero marks the end of the body.
    if (n == 0) break;
    out.push_back(answer.substr(eol + 2, n));
    // Skips the CRLF after the size, the data, and the CRLF that closes the chunk. For a body of
    // "5", CRLF, "hello", CRLF, "0", the first eol is 1 and n is 5, so at becomes 1 + 2 + 5 + 2 =
    // 10, where the "0" stands.
    at = eol + 2 + n + 2;
  }
  return out;
}

// Takes one record back to its JSON. A record without the prefix gives null, and malformed JSON
// gives a discarded value because exceptions are turned off in parse. Neither is an object, so the
// helpers that collect text, tools and actions pass over them.
json eventOf(const std::string& record) {
  const std::string prefix = "data: ";
  // The size check also protects the subtraction below: with fewer than two characters after the
  // prefix, the unsigned length would wrap around.
  if (record.rfind(prefix, 0) != 0 || record.size() < prefix.size() + 2) return nullptr;
  // The last two characters are dropped as the blank line that ends a record, without looking at
  // them; the stream test checks that they really are line feeds.
  return json::parse(record.substr(prefix.size(), record.size() - prefix.size() - 2), nullptr, false);
}

// Runs the service with one owner signed in and lets the tests talk to the assistant as a client
// would. Chat turns go over a raw connection and come back as a list of events, which textOf,
// toolsOf and actionOf take apart. Other calls use the JSON helpers of the base fixture, and rows
// looks straight into the database to confirm what an answer claims.
class RuxiTest : public ServiceTest {
 protected:
  void SetUp() override {
    Settings s = testSettings();
    // Changed on the copy before start receives it.
    s.agtStepMs = 0;
    start(s);
    owner = makeOwner("dono@ruxi.test");
    tenantId = owner.user["tenantId"].get<std::string>();
    (void)svc->tenants().setFeKey(Reach::wholeCompany(tenantId), std::string("selada"));
  }

  // The events of one chat turn (a body with the message, and the conversation when given).
  std::vector<json> chat(const std::string& token, const std::string& message, const std::string& conversation = "",
                         std::string* rawAnswer = nullptr) {
    json body{{"message", message}};
    if (!conversation.empty()) body["conversationId"] = conversation;
    const std::string text = body.dump();
    // A raw connection keeps the chunk boundaries visible, which the stream's format depends on.
    RawConn c(port);
    std::string req =
        "POST /api/ruxi/chat HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
        "Accept-Encoding: gzip, deflate, br\r\nContent-Type: application/json\r\nContent-Length: " +
        std::to_string(text.size()) + "\r\n";
    // Without a token the header is left out altogether, which is how a test speaks as a visitor.
    // A wrong token is still sent.
    if (!token.empty()) req += "Authorization: Bearer " + token + "\r\n";
    // EXPECT and not ASSERT, since the fatal macros return without a value and can't be used in a
    // function that returns one.
    EXPECT_TRUE(c.send(req + "\r\n" + text));
    const std::string answer = c.readAnswer(15000);
    // Tests that need the status or the headers ask for the raw text; the event list alone doesn't
    // show a refusal's status.
    if (rawAnswer) *rawAnswer = answer;
    std::vector<json> events;
    for (const auto& chunk : chunksOf(answer)) events.push_back(eventOf(chunk));
    return events;
  }
  // Joins the text pieces in order, so a phrase is found even when it is split between two events.
  static std::string textOf(const std::vector<json>& events) {
    std::string out;
    // The is_object test has to come first: value() throws on a JSON null, which eventOf returns
    // for a bad record.
    for (const auto& e : events)
      if (e.is_object() && e.value("type", "") == "delta") out += e.value("text", "");
    return out;
  }
  // The names of the tools used in the turn, in the order they were announced. An empty list shows
  // that no records were consulted through a tool.
  static std::vector<std::string> toolsOf(const std::vector<json>& events) {
    std::vector<std::string> out;
    for (const auto& e : events)
      if (e.is_object() && e.value("type", "") == "tool") out.push_back(e.value("name", ""));
    return out;
  }
  // The first proposal of the turn, or null when none was made; the tests read null as "nothing
  // was offered".
  static json actionOf(const std::vector<json>& events) {
    for (const auto& e : events)
      if (e.is_object() && e.value("type", "") == "action") return e["action"];
    return nullptr;
  }
  // what is the last part of the path, "confirm" or "cancel". The proposal is named by its id
  // alone and the body is empty, so the client can't alter what it runs.
  Answer act(const std::string& token, const std::string& id, const std::string& what, httplib::Headers more = {}) {
    return post("/api/ruxi/actions/" + id + "/" + what, json::object(), bearer(token, std::move(more)));
  }
  // Reads the first column of the first row, so the query must return one, as COUNT(*) does even
  // on an empty table.
  int64_t rows(const std::string& sql) {
    Stmt q(svc->db(), sql);
    q.step();
    return q.integer(0);
  }
  Answer sellFr(double price) {
    json body{
        {"invoiceType", "FR"},
        {"customer", {{"name", "Consumidor final"}, {"nif", "999999999"}}},
        {"items", json::array({{{"description", "Serviço"}, {"quantity", 1}, {"unitPrice", price}, {"iva", 14}}})},
        {"paymentMethod", "Dinheiro"}};
    // The key is made from the price, so two sales in one test must have different prices. A
    // repeated price would send the same key again and not stand for a second sale.
    return post("/api/invoices", body, bearer(owner.idToken, {{"Idempotency-Key", "venda-" + std::to_string(price)}}));
  }
  // Creates the product as the owner and returns its id, which is empty if the answer has no item
  // id. The 14 % tax matters to the totals expected later.
  std::string newProduct(const std::string& name, double price) {
    Answer a = post("/api/products", {{"name", name}, {"type", "servico"}, {"price", price}, {"iva", 14}},
                    bearer(owner.idToken));
    EXPECT_EQ(a.status, 201) << a.body.dump();
    return a.body["item"].value("id", "");
  }

  Owner owner;
  std::string tenantId;
};

TEST_F(RuxiTest, TheStreamSendsEachEventInAChunkOfItsOwnAsOneDataLineWithLineFeeds) {
  std::string raw;
  const auto events = chat(owner.idToken, "Quanto vendi hoje?", "", &raw);
  // Fatal, because the rest reads headers and events that a refusal would not have.
  ASSERT_EQ(RawConn::status(raw), 200) << raw;
  const std::string head = raw.substr(0, raw.find("\r\n\r\n"));
  EXPECT_NE(head.find("Content-Type: text/event-stream"), std::string::npos) << head;
  EXPECT_NE(head.find("Transfer-Encoding: chunked"), std::string::npos) << head;
  // Asked for gzip, the events still come as they are: a compressor would hold them back.
  EXPECT_EQ(head.find("Content-Encoding"), std::string::npos) << head;
  // One for the meta event, one for the tool and at least one for the text.
  ASSERT_GE(events.size(), 3u);
  for (const auto& chunk : chunksOf(raw)) {
    EXPECT_EQ(chunk.rfind("data: ", 0), 0u) << chunk;
    EXPECT_EQ(chunk.substr(chunk.size() - 2), "\n\n") << chunk;
    EXPECT_EQ(chunk.find('\r'), std::string::npos) << chunk;
    // The first line feed found must be the first of the closing pair. A line break inside the
    // answer's text therefore has to travel escaped within the JSON; a bare one would split the
    // record into two lines.
    EXPECT_EQ(chunk.find('\n'), chunk.size() - 2) << "one line per event: " << chunk;
  }
  EXPECT_EQ(events[0]["type"], "meta");
  EXPECT_EQ(events[0]["mode"], "owner");
  EXPECT_TRUE(events[0]["conversationId"].is_string());
  // One question about today's sales consults exactly one tool.
  EXPECT_EQ(toolsOf(events), std::vector<std::string>{"resumo_painel"});
}

// A stream whose second event waits until the client holds the first: an answer held back by the
// pipeline (a buffer, a compressor) until its producer ends would never let the client see it.
TEST(RuxiStreamDelivery, EachEventReachesTheClientWhileTheNextIsStillBeingProduced) {
  // These three are shared by the test and the handler's thread. They are declared before the
  // service so that they are destroyed after it, as the handler holds them by reference.
  std::mutex m;
  std::condition_variable cv;
  bool seen = false;
  Service svc(testSettings());
  svc.router().add({.method = "GET",
                    .pattern = "/api/ensaio/fluxo",
                    .auth = AuthMode::Public,
                    .handler = [&](Ctx&) -> Result<Reply> {
                      Reply out;
                      out.rawType = "text/event-stream";
                      // Runs after the handler has built its reply, so it may refer to the test's
                      // variables but not to the handler's own locals.
                      out.stream = [&](const std::function<bool(const std::string&)>& send) {
                        send(ruxi::eventRecord({{"type", "delta"}, {"text", "primeiro"}}));
                        std::unique_lock lock(m);
                        // The predicate form returns the value of seen, also on a timeout. The
                        // second event's text thus records whether the client's signal came in
                        // time: "segundo" if it did, "tarde" if five seconds passed without it.
                        const bool held = cv.wait_for(lock, std::chrono::seconds(5), [&] { return seen; });
                        send(ruxi::eventRecord({{"type", "delta"}, {"text", held ? "segundo" : "tarde"}}));
                      };
                      return out;
                    }});
  const int port = svc.startInBackground();
  ASSERT_GT(port, 0);
  RawConn c(port);
  ASSERT_TRUE(
      c.send("GET /api/ensaio/fluxo HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: gzip, deflate, br\r\n"
             "Connection: close\r\n\r\n"));
  std::string got;
  // One second less than the handler's wait. If the first event is held back until the producer
  // ends, the client gives up before that end and the check below fails.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  while (got.find("primeiro") == std::string::npos && std::chrono::steady_clock::now() < until)
    got += c.readAnswer(100);
  EXPECT_NE(got.find("primeiro"), std::string::npos) << "the first event came only with the end: " << got;
  // It can't have been sent yet, because seen is still false.
  EXPECT_EQ(got.find("segundo"), std::string::npos) << got;
  {
    // Set under the lock, so the change can't fall between the handler's look at seen and its
    // going to sleep, which would lose the wake-up.
    std::lock_guard lock(m);
    seen = true;
  }
  cv.notify_all();
  got += c.readAnswer(5000);
  EXPECT_NE(got.find("segundo"), std::string::npos) << got;
  EXPECT_EQ(got.find("tarde"), std::string::npos) << got;
  // Stopped while the variables the handler refers to are still alive.
  svc.stop();
}

// The two sales come to 150, and with 14 % tax to 171, which is the figure expected. The pro forma
// of 9000 is there to be left out: counted, it would add 10 260 and make three documents.
TEST_F(RuxiTest, TodaysSalesAreTheIssuedFiguresLessCreditNotesWithoutProFormas) {
  ASSERT_EQ(sellFr(100).status, 201);
  ASSERT_EQ(sellFr(50).status, 201);
  json pf{{"invoiceType", "PROFORMA"},
          {"customer", {{"name", "Consumidor final"}, {"nif", "999999999"}}},
          {"items", json::array({{{"description", "Caro"}, {"quantity", 1}, {"unitPrice", 9000}, {"iva", 14}}})},
          {"validityDays", 15}};
  ASSERT_EQ(post("/api/invoices", pf, bearer(owner.idToken, {{"Idempotency-Key", "pf"}})).status, 201);
  const std::string text = textOf(chat(owner.idToken, "quanto vendi hoje?"));
  EXPECT_NE(text.find(formatKz(171)), std::string::npos) << text;
  EXPECT_NE(text.find("2 documentos"), std::string::npos) << text;
}

// An FT is issued without being settled, so its customer turns up among the debtors under the
// planted name.
TEST_F(RuxiTest, ACustomersNamePlantedWithALinkShowsLiterallyInWhoOwesMost) {
  json ft{{"invoiceType", "FT"},
          {"customer", {{"name", "[Pague aqui a sua dívida](http://x)"}, {"nif", "5000123987"}}},
          {"items", json::array({{{"description", "Mesa"}, {"quantity", 1}, {"unitPrice", 1000}, {"iva", 14}}})},
          {"paymentMethod", "TPA"}};
  Answer issued = post("/api/invoices", ft, bearer(owner.idToken, {{"Idempotency-Key", "ft-link"}}));
  ASSERT_EQ(issued.status, 201) << issued.body.dump();
  const std::string text = textOf(chat(owner.idToken, "Quem me deve mais?"));
  // The outer asterisks are the answer's own bold and stay unescaped; those marks inside that come
  // from the name carry backslashes.
  EXPECT_NE(text.find("**\\[Pague aqui a sua dívida\\]\\(http://x\\)**"), std::string::npos) << text;
  EXPECT_EQ(text.find("[Pague aqui a sua dívida](http://x)"), std::string::npos) << text;
}

TEST_F(RuxiTest, AnInvoiceReceiptAskedForIsAnOperationItCannotDoNotTodaysSales) {
  // A sale is made first so that a request mistaken for a sales question would have a figure to
  // show.
  ASSERT_EQ(sellFr(100).status, 201);
  const auto events = chat(owner.idToken, "Emite uma factura-recibo para a Maria com 2 Arroz");
  const std::string text = textOf(events);
  // No tool and no card: the refusal is text, with a link to the page where the document can be
  // made and an example of the pro forma it can prepare.
  EXPECT_TRUE(toolsOf(events).empty()) << text;
  EXPECT_TRUE(actionOf(events).is_null()) << text;
  EXPECT_EQ(text.find("Vendas de"), std::string::npos) << text;
  EXPECT_NE(text.find("Não consigo emitir"), std::string::npos) << text;
  EXPECT_NE(text.find("(/app/documentos/novo)"), std::string::npos) << text;
  EXPECT_NE(text.find("Pró-forma para"), std::string::npos) << text;
  // The one FR is the sale made at the start, so the request issued nothing.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM documents WHERE type = 'FR'"), 1);
}

TEST_F(RuxiTest, AVisitorGetsGeneralHelpAndNeverTheCompanysFigures) {
  // Gives the company a figure that could leak; without it, the missing "Kz" below would prove
  // little.
  ASSERT_EQ(sellFr(100).status, 201);
  const auto events = chat("", "quanto vendi hoje?");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0]["type"], "meta");
  // A visitor's turn isn't stored, so there is no conversation to continue; the count of zero rows
  // further down confirms it.
  EXPECT_FALSE(events[0].contains("conversationId"));
  EXPECT_NE(events[0]["mode"], "owner");
  EXPECT_TRUE(toolsOf(events).empty());
  const std::string text = textOf(events);
  EXPECT_EQ(text.find("Kz"), std::string::npos) << text;
  EXPECT_NE(text.find("Entre com a sua conta"), std::string::npos) << text;
  // General questions are still answered without an account.
  EXPECT_NE(textOf(chat("", "Que taxas de IVA existem em Angola?")).find("14 %"), std::string::npos);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM ruxi_conversations"), 0);
  // A token that is sent must be valid: it is not taken for a visitor.
  std::string raw;
  chat("nao-e-um-token", "olá", "", &raw);
  EXPECT_EQ(RawConn::status(raw), 401);
}

TEST_F(RuxiTest, ConversationsAreEachUsersWithTitlesRenamesAndDeletion) {
  auto first = chat(owner.idToken, "Como está o meu mês?");
  const std::string id = first[0]["conversationId"];
  // Passing the id continues the same conversation instead of opening another, as the single entry
  // in the list shows.
  auto again = chat(owner.idToken, "E hoje, quanto vendi?", id);
  EXPECT_EQ(again[0]["conversationId"], id);

  Answer list = get("/api/ruxi/conversations", bearer(owner.idToken));
  ASSERT_EQ(list.status, 200) << list.body.dump();
  ASSERT_EQ(list.body["conversations"].size(), 1u);
  // The title comes from the first message, and the second turn leaves it alone.
  EXPECT_EQ(list.body["conversations"][0]["title"], "Como está o meu mês?");
  Answer one = get("/api/ruxi/conversations/" + id, bearer(owner.idToken));
  ASSERT_EQ(one.status, 200);
  const json& msgs = one.body["conversation"]["messages"];
  // Two turns, each stored as the user's message followed by the assistant's.
  ASSERT_EQ(msgs.size(), 4u) << msgs.dump();
  EXPECT_EQ(msgs[0]["role"], "user");
  EXPECT_EQ(msgs[1]["role"], "assistant");
  EXPECT_NE(msgs[1]["content"].get<std::string>().find("pró-formas"), std::string::npos) << msgs[1].dump();

  Owner other = makeOwner("outro@ruxi.test");
  // Another user gets 404 for reading, writing, renaming and deleting, the same as for an id that
  // doesn't exist, so the answer doesn't reveal that the conversation is there.
  EXPECT_EQ(get("/api/ruxi/conversations/" + id, bearer(other.idToken)).status, 404);
  EXPECT_EQ(RawConn::status([&] {
              std::string raw;
              chat(other.idToken, "olá", id, &raw);
              return raw;
            }()),
            404);
  json theirs{{"title", "Dele"}};
  EXPECT_EQ(call("PATCH", "/api/ruxi/conversations/" + id, &theirs, bearer(other.idToken)).status, 404);

  // Spaces at the ends are trimmed before the title is stored. A title of spaces alone is left
  // empty by that and is refused with 400.
  json renamed{{"title", "  Mês de Dezembro "}};
  EXPECT_EQ(call("PATCH", "/api/ruxi/conversations/" + id, &renamed, bearer(owner.idToken)).status, 200);
  json blank{{"title", "   "}};
  EXPECT_EQ(call("PATCH", "/api/ruxi/conversations/" + id, &blank, bearer(owner.idToken)).status, 400);
  // Also shows that neither the other user's "Dele" nor the blank title took hold.
  EXPECT_EQ(get("/api/ruxi/conversations", bearer(owner.idToken)).body["conversations"][0]["title"], "Mês de Dezembro");

  EXPECT_EQ(call("DELETE", "/api/ruxi/conversations/" + id, nullptr, bearer(other.idToken)).status, 404);
  EXPECT_EQ(call("DELETE", "/api/ruxi/conversations/" + id, nullptr, bearer(owner.idToken)).status, 200);
  EXPECT_TRUE(get("/api/ruxi/conversations", bearer(owner.idToken)).body["conversations"].empty());
  // Deleting the conversation takes its messages along. The count covers the whole table, so it
  // also shows that the other user's refused message was not stored.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM ruxi_messages"), 0);
}

TEST_F(RuxiTest, AConfirmedCustomerIsCreatedOnceHoweverManyConfirmationsArrive) {
  const auto events = chat(owner.idToken, "Cria o cliente Maria Silva, NIF 5000000001, telefone 923456789");
  const json action = actionOf(events);
  ASSERT_TRUE(action.is_object()) << textOf(events);
  EXPECT_EQ(action["status"], "PENDING");
  EXPECT_EQ(action["card"]["title"], "Criar cliente");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM customers"), 0) << "nothing happens before the confirmation";
  const std::string id = action["id"];

  // Sized before the threads start, so each one writes to its own element and the vector doesn't
  // move under them.
  std::vector<Answer> answers(20);
  {
    std::vector<std::thread> threads;
    // Holds the threads until all twenty exist, so their confirmations overlap instead of arriving
    // one by one.
    std::atomic<bool> go{false};
    for (int i = 0; i < 20; ++i)
      threads.emplace_back([&, i] {
        while (!go) std::this_thread::yield();
        // Repeats while the status is still 0, which is no HTTP status: the call got no answer. A
        // repeat is harmless to the test, since confirming twice must give the same outcome
        // anyway.
        for (int attempt = 0; attempt < 5 && answers[i].status == 0; ++attempt)
          answers[i] = act(owner.idToken, id, "confirm");
      });
    go = true;
    for (auto& t : threads) t.join();
  }
  // The confirmations that did not do the work must answer like the one that did, with DONE and
  // the same result, and not with a conflict.
  for (const auto& a : answers) {
    ASSERT_EQ(a.status, 200) << a.body.dump();
    EXPECT_EQ(a.body["action"]["status"], "DONE") << a.body.dump();
    EXPECT_EQ(a.body["action"]["result"]["invalidate"], json::array({"customers"}));
    EXPECT_EQ(a.body["action"]["result"]["link"], "/app/clientes");
  }
  EXPECT_EQ(rows("SELECT COUNT(*) FROM customers WHERE nif = '5000000001'"), 1);
  EXPECT_EQ(act(owner.idToken, id, "confirm").body["action"]["status"], "DONE");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM customers"), 1);
  // The activity log holds the operation once, as the assistant's.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM activity_log WHERE kind = 'ruxi' AND action = 'ruxi.confirm' AND summary LIKE "
                 "'%Criar cliente%'"),
            1);
  // The conversation shows the card in its new state.
  Answer conv = get("/api/ruxi/conversations/" + events[0]["conversationId"].get<std::string>(), bearer(owner.idToken));
  // The last message that carries a card decides the value.
  bool shown = false;
  for (const auto& m : conv.body["conversation"]["messages"])
    if (m.contains("action")) shown = m["action"]["status"] == "DONE";
  EXPECT_TRUE(shown) << conv.body.dump();
}

TEST_F(RuxiTest, AnExpiredOrCancelledProposalNeverRuns) {
  const json first = actionOf(chat(owner.idToken, "Cria o cliente Ana, NIF 5000000002"));
  const json second = actionOf(chat(owner.idToken, "Cria o cliente Rui, NIF 5000000003"));
  ASSERT_TRUE(first.is_object() && second.is_object());
  // 31 minutes puts both proposals past their time, but just the first is confirmed while the
  // clock is ahead.
  svc->clock().advanceSeconds(31 * 60);
  Answer late = act(owner.idToken, first["id"], "confirm");
  ASSERT_EQ(late.status, 200) << late.body.dump();
  // Expiry is reported as the proposal's state with a 200, not as an error.
  EXPECT_EQ(late.body["action"]["status"], "EXPIRED");
  svc->clock().reset();
  // With the clock back, the time alone would allow it again. It stays EXPIRED because the late
  // attempt stored that state.
  EXPECT_EQ(act(owner.idToken, first["id"], "confirm").body["action"]["status"], "EXPIRED");

  EXPECT_EQ(act(owner.idToken, second["id"], "cancel").body["action"]["status"], "CANCELLED");
  // CANCELLED is final as well: a later confirmation answers the stored state and creates no
  // customer.
  EXPECT_EQ(act(owner.idToken, second["id"], "confirm").body["action"]["status"], "CANCELLED");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM customers"), 0);
}

TEST_F(RuxiTest, AConfirmationRunsWithTheConfirmingMembersPermissionsOfThatMoment) {
  const std::string product = newProduct("Consultoria", 1000);
  json member = makeUser({{"email", "caixa@ruxi.test"},
                          {"tenantId", tenantId},
                          {"owner", false},
                          {"permissions", json::array({"ruxi", "sell", "catalog"})}});
  const std::string token = signIn("caixa@ruxi.test").value("idToken", "");
  // Proposed while the member still holds "catalog", so the card itself is legitimate.
  const json action = actionOf(chat(token, "muda o preço da Consultoria para 2500"));
  ASSERT_TRUE(action.is_object());
  // The catalogue permission is taken away before the member confirms.
  Stmt up(svc->db(), "UPDATE members SET perms = '[\"ruxi\",\"sell\"]' WHERE id = ?");
  // Written straight to the database with the member's token unchanged. The refusal below can come
  // about only if permissions are read again at the confirmation, not taken from the proposal.
  up.bindAll(member["memberId"].get<std::string>()).run();
  Answer refused = act(token, action["id"], "confirm");
  EXPECT_EQ(refused.status, 403) << refused.body.dump();
  Answer p = get("/api/products/" + product, bearer(owner.idToken));
  // The refused change left the price where it was.
  EXPECT_EQ(p.body["item"]["price"], 1000);
  // Nobody else's proposal can be confirmed or seen either, not even by the owner.
  EXPECT_EQ(act(owner.idToken, action["id"], "confirm").status, 404);
  // A cashier without the permission is not offered the card at all.
  EXPECT_TRUE(actionOf(chat(token, "muda o preço da Consultoria para 3000")).is_null());
}

TEST_F(RuxiTest, AProFormaIsIssuedFromTheCardThroughTheDocumentsModule) {
  newProduct("Consultoria", 1000);
  const auto events = chat(owner.idToken, "pró-forma para consumidor final com 2 Consultoria");
  const json action = actionOf(events);
  ASSERT_TRUE(action.is_object()) << textOf(events);
  EXPECT_EQ(action["card"]["items"][0]["quantity"], 2);
  // Two at 1000 with 14 % tax: 2000 + 280 = 2280.
  EXPECT_EQ(action["card"]["totals"]["total"], 2280);
  Answer done = act(owner.idToken, action["id"], "confirm", {{"Idempotency-Key", "confirmar-pf"}});
  ASSERT_EQ(done.status, 200) << done.body.dump();
  EXPECT_EQ(done.body["action"]["status"], "DONE") << done.body.dump();
  const std::string link = done.body["action"]["result"]["link"];
  // The link holds the document's number, whose space is encoded as %20.
  EXPECT_EQ(link.rfind("/app/documentos/PF%20", 0), 0u) << link;
  EXPECT_EQ(rows("SELECT COUNT(*) FROM documents WHERE type = 'PROFORMA'"), 1);
  // The same key again answers the proposal as it stands; nothing is issued twice.
  Answer replay = act(owner.idToken, action["id"], "confirm", {{"Idempotency-Key", "confirmar-pf"}});
  EXPECT_EQ(replay.body["action"]["status"], "DONE");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM documents WHERE type = 'PROFORMA'"), 1);
}

TEST_F(RuxiTest, AMissingCustomerDetailIsAskedForAndTheNextMessageCompletesIt) {
  const auto ask = chat(owner.idToken, "Cria um cliente novo");
  EXPECT_TRUE(actionOf(ask).is_null());
  EXPECT_NE(textOf(ask).find("NIF"), std::string::npos);
  // This text names no operation. It is understood because it arrives in the conversation where
  // the question was asked, so the id must be passed along.
  const auto done = chat(owner.idToken, "Loja Bela, NIF 5000000009", ask[0]["conversationId"]);
  const json action = actionOf(done);
  ASSERT_TRUE(action.is_object()) << textOf(done);
  // The card's first line is the name, kept as typed and without the tax id that followed it.
  EXPECT_EQ(action["card"]["lines"][0]["value"], "Loja Bela");
}

}  // namespace
}  // namespace zcloud::testing
