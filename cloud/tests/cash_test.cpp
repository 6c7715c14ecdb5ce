// Cash sessions over HTTP: the expected cash of a closing, replays with the same client id, the
// second close, refused amounts that write nothing, counter sales tied to the open session, the
// reach of members and companies, refunds of credit notes out of an open till, and concurrent
// opens, movements, sales and closes.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "domain/document_rules.h"
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

// One item of quantity 1 with iva 0, so the document total is exactly `gross` and the tests can
// reckon change and closings from it without tax or rounding.
json line(double gross) { return {{"description", "Artigo"}, {"quantity", 1}, {"unitPrice", gross}, {"iva", 0}}; }

// One way of paying and its amount. "Dinheiro" is the cash method: only it can give change, take
// the float and movements, or leave the drawer as a refund.
json pay(const std::string& method, double amount) { return {{"method", method}, {"amount", amount}}; }

class CashTest : public ServiceTest {
 protected:
  // The order matters: the base set-up brings up the service, the owner's answer gives the company
  // and store ids, and the stations need both a store id and the owner's token.
  void SetUp() override {
    ServiceTest::SetUp();
    // The tests need two stores, read below as stores[0] and stores[1], to tell apart what belongs
    // to one and what to the other.
    owner = makeOwner("dona@caixa.ao", json::array({"Loja B"}));
    tenantId = owner.user["tenantId"].get<std::string>();
    storeA = owner.user["stores"][0]["id"].get<std::string>();
    storeB = owner.user["stores"][1]["id"].get<std::string>();
    (void)svc->tenants().setFeKey(Reach::wholeCompany(tenantId), std::string("selada"));
    // One station for each store. A test that needs a second station in the same store must create
    // it, as the refund table does with "Caixa 2".
    postoA = station(storeA, "Caixa 1");
    postoB = station(storeB, "Caixa B");
  }

  // EXPECT is used here and in the other helpers that return a value, because ASSERT can only
  // leave a void function. After a failed creation the missing id makes get<std::string>() throw,
  // which ends the test there.
  std::string station(const std::string& store, const std::string& name) {
    Answer a = post("/api/team/postos", {{"storeId", store}, {"name", name}}, bearer(owner.idToken));
    EXPECT_EQ(a.status, 201) << a.body.dump();
    return a.body["posto"]["id"].get<std::string>();
  }
  // A member of the company, signed in; storeIds null: every store.
  std::string member(const std::string& email, json perms, json storeIds = nullptr) {
    // The name given to the user is the e-mail itself, so a test can compare a "by name" field
    // with the address it signed in with.
    json spec{{"email", email}, {"owner", false}, {"tenantId", tenantId}, {"permissions", perms}, {"name", email}};
    if (!storeIds.is_null()) spec["storeIds"] = storeIds;
    makeUser(spec);
    return signIn(email)["idToken"].get<std::string>();
  }

  // Without a station it asks for the store's own till, the one opened with no postoId. An empty
  // token stands for the owner, here and in the helpers below.
  Answer current(const std::string& postoId = "", const std::string& token = "") {
    return get("/api/cash/current" + (postoId.empty() ? "" : "?postoId=" + postoId),
               bearer(token.empty() ? owner.idToken : token));
  }
  // Sends the body as it is and checks nothing, so that refusals can be tested. Tests that just
  // need an open till use opened(), which expects a 201.
  Answer open(json body, const std::string& token = "") {
    return post("/api/cash/open", body, bearer(token.empty() ? owner.idToken : token));
  }
  // Opens the station's till with a float; returns the session.
  json opened(const std::string& postoId, double openingFloat, const std::string& id = "") {
    json body{{"postoId", postoId}, {"openingFloat", openingFloat}};
    // The id is sent only when the caller picks one. Left out, the service gives the session its
    // id, and every opening is a new one rather than a replay.
    if (!id.empty()) body["id"] = id;
    Answer a = open(body);
    EXPECT_EQ(a.status, 201) << a.body.dump();
    return a.body["session"];
  }
  // An "id" in the body makes the movement repeatable: sent again to the same till, it is recorded
  // once. Without an id, each call is a new movement.
  Answer move(const std::string& sessionId, json body, const std::string& token = "") {
    return post("/api/cash/" + sessionId + "/movements", body, bearer(token.empty() ? owner.idToken : token));
  }
  Answer closeTill(const std::string& sessionId, json body, const std::string& token = "") {
    return post("/api/cash/" + sessionId + "/close", body, bearer(token.empty() ? owner.idToken : token));
  }
  // Builds a counter sale: an invoice-receipt with a "pos" part that names the till and the
  // payments. An empty postoId is left out, but an empty sessionId is still sent, so a test that
  // wants no session must erase the field. The document's own paymentMethod is that of the first
  // payment, or cash when there are none.
  json saleBody(const std::string& sessionId, double total, json payments, const std::string& postoId) {
    json pos{{"cashSessionId", sessionId}, {"payments", payments}};
    if (!postoId.empty()) pos["postoId"] = postoId;
    return {{"invoiceType", "FR"},
            {"customer", {{"name", "Consumidor final"}, {"nif", "999999999"}}},
            {"items", json::array({line(total)})},
            {"scheme", "M00"},
            {"paymentMethod", payments.empty() ? json("Dinheiro") : payments[0]["method"]},
            {"pos", pos}};
  }
  // Keeps the "pos" part and a full payment and changes the type alone, so a refusal can only come
  // from the invoice type.
  json invoiceOnCredit(const std::string& sessionId) {
    json body = saleBody(sessionId, 100, {pay("Dinheiro", 100)}, postoA);
    body["invoiceType"] = "FT";
    return body;
  }
  // The key ties retries to one document: a second call with the same key and body answers the
  // first sale. Tests that want several sales must therefore vary it. The store header is sent
  // only when a store is named.
  Answer sell(const json& body, const std::string& key, const std::string& store = "") {
    httplib::Headers h{{"Idempotency-Key", key}};
    if (!store.empty()) h.emplace("X-Store-Id", store);
    return post("/api/invoices", body, bearer(owner.idToken, h));
  }
  // An answer without "total" gives -1, which no expected count can equal, so a failed request is
  // not taken for an empty list.
  int64_t documents() { return get("/api/documents", bearer(owner.idToken)).body.value("total", -1); }
  // Counts in the database itself, over all companies and past any limit of reach, to prove that a
  // refusal wrote nothing. The table name is joined into the SQL because a bound parameter cannot
  // stand for one, so pass only literals.
  int64_t rows(const std::string& table) {
    Stmt q(svc->db(), "SELECT COUNT(*) FROM " + table);
    q.step();
    return q.integer(0);
  }

  // The helpers read owner.idToken at each call, so a test that moves the clock past the token's
  // life need only replace it here.
  Owner owner;
  std::string tenantId, storeA, storeB, postoA, postoB;
};

// ---- the expected cash of a closing ----

struct TillSale {
  // The total of the document. The payments may add up to more, and the excess is the change
  // handed back in cash.
  double total;
  json payments;
};
// The type is sent just as written, which lets the cases try both "sangria" and "Sangria".
struct TillMove {
  const char* type;
  double amount;
};
struct ClosingCase {
  // Becomes the last part of the test's name, so it must be unique in the list and hold only
  // letters, digits and underscores.
  const char* name;
  double openingFloat;
  std::vector<TillSale> sales;
  std::vector<TillMove> moves;
  // byMethod holds the sales net of change, without the float. expected adds the float and the
  // movements to the cash. difference is declared less expected, over the methods found in either:
  // with 1000 + 5000 + 500 - 2000 = 4500 expected and 4400 counted, it is -100.
  json declared, byMethod, expected, difference;
  // googletest finds this by its argument type and prints the case's name on a failure instead of
  // the raw bytes of the struct.
  friend void PrintTo(const ClosingCase& c, std::ostream* os) { *os << c.name; }
};

class Closing : public CashTest, public ::testing::WithParamInterface<ClosingCase> {};

// Runs a till's whole life for each case: open, sell, move, read while open, close, then compare
// the closing with figures worked out by hand.
TEST_P(Closing, ExpectsTheFloatTheSalesNetOfChangeAndTheMovements) {
  const ClosingCase& c = GetParam();
  json s = opened(postoA, c.openingFloat);
  const std::string id = s["id"].get<std::string>();
  int n = 0;
  for (const auto& sale : c.sales) {
    // Each sale gets its own key, "venda-0", "venda-1" and so on. With a shared key the second
    // sale would be answered as a replay of the first and never reach the till.
    Answer a = sell(saleBody(id, sale.total, sale.payments, postoA), "venda-" + std::to_string(n++));
    ASSERT_EQ(a.status, 201) << a.body.dump();
  }
  for (const auto& m : c.moves)
    ASSERT_EQ(move(id, {{"type", m.type}, {"amount", m.amount}, {"reason", "reforço"}}).status, 200);
  // Read before the close, because afterwards the station has no current till to show.
  Answer open = current(postoA);
  // Neither the float nor the movements may show up here: in the first case the till holds 4500 in
  // cash, but byMethod says 5000.
  EXPECT_EQ(open.body["session"]["sales"]["byMethod"], c.byMethod);
  EXPECT_EQ(open.body["session"]["sales"]["count"], c.sales.size());

  Answer closed = closeTill(id, {{"declared", c.declared}});
  ASSERT_EQ(closed.status, 200) << closed.body.dump();
  const json& r = closed.body["session"];
  EXPECT_EQ(r["status"], "CLOSED");
  EXPECT_EQ(r["expected"], c.expected);
  EXPECT_EQ(r["declared"], c.declared);
  EXPECT_EQ(r["difference"], c.difference);
  // A closed till is no longer the station's current one, which is what lets the next one open.
  EXPECT_TRUE(current(postoA).body["session"].is_null());
}

// In "change_comes_out_of_cash", 5000 paid for 4200 leaves 800 of change, so 1000 + 5000 - 800 =
// 5200 is expected. In "split_card_and_cash_with_change" the 800 comes off the cash and not off
// the card: 500 + 2000 - 800 = 1700, and TPA stays 3000. A method sold but not counted is wholly
// missing (-2200), and one counted but never sold is wholly over (+100). The cash is expected even
// without a sale, from the float alone.
INSTANTIATE_TEST_SUITE_P(
    Cash, Closing,
    ::testing::Values(ClosingCase{"float1000_cash5000_in500_out2000_counted4400",
                                  1000,
                                  {{5000, {pay("Dinheiro", 5000)}}},
                                  {{"entrada", 500}, {"sangria", 2000}},
                                  {{"Dinheiro", 4400}},
                                  {{"Dinheiro", 5000}},
                                  {{"Dinheiro", 4500}},
                                  {{"Dinheiro", -100}}},
                      ClosingCase{"the_same_counted4500_is_even",
                                  1000,
                                  {{5000, {pay("Dinheiro", 5000)}}},
                                  {{"Entrada", 500}, {"Sangria", 2000}},
                                  {{"Dinheiro", 4500}},
                                  {{"Dinheiro", 5000}},
                                  {{"Dinheiro", 4500}},
                                  {{"Dinheiro", 0}}},
                      ClosingCase{"change_comes_out_of_cash",
                                  1000,
                                  {{4200, {pay("Dinheiro", 5000)}}},
                                  {},
                                  {{"Dinheiro", 5200}},
                                  {{"Dinheiro", 4200}},
                                  {{"Dinheiro", 5200}},
                                  {{"Dinheiro", 0}}},
                      ClosingCase{"split_cash_and_mobile_only_cash_counted",
                                  0,
                                  {{4200, {pay("Dinheiro", 2000), pay("Multicaixa Express", 2200)}}},
                                  {},
                                  {{"Dinheiro", 2000}},
                                  {{"Dinheiro", 2000}, {"Multicaixa Express", 2200}},
                                  {{"Dinheiro", 2000}, {"Multicaixa Express", 2200}},
                                  {{"Dinheiro", 0}, {"Multicaixa Express", -2200}}},
                      ClosingCase{"split_card_and_cash_with_change",
                                  500,
                                  {{4200, {pay("TPA", 3000), pay("Dinheiro", 2000)}}},
                                  {},
                                  {{"Dinheiro", 1700}, {"TPA", 3000}},
                                  {{"Dinheiro", 1200}, {"TPA", 3000}},
                                  {{"Dinheiro", 1700}, {"TPA", 3000}},
                                  {{"Dinheiro", 0}, {"TPA", 0}}},
                      ClosingCase{"change_taken_from_cash_payments_in_order",
                                  0,
                                  {{4200, {pay("Dinheiro", 500), pay("Dinheiro", 5000)}}, {100.5, {pay("TPA", 100.5)}}},
                                  {},
                                  {{"Dinheiro", 4200}, {"TPA", 100.5}},
                                  {{"Dinheiro", 4200}, {"TPA", 100.5}},
                                  {{"Dinheiro", 4200}, {"TPA", 100.5}},
                                  {{"Dinheiro", 0}, {"TPA", 0}}},
                      ClosingCase{"a_method_only_declared_and_cash_not_counted",
                                  250,
                                  {},
                                  {},
                                  {{"TPA", 100}},
                                  json::object(),
                                  {{"Dinheiro", 250}},
                                  {{"Dinheiro", -250}, {"TPA", 100}}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(CashTest, ASaleRecordsItsChangeAndTimeOfSaleAndTheTillItsClientTimes) {
  // The clients' times are days chosen by the test, unrelated to the service's clock: they are
  // kept beside its own times and do not replace them.
  Answer o = open({{"postoId", postoA}, {"openingFloat", 0}, {"openedAtClient", "2026-12-15T08:00:00.000Z"}});
  ASSERT_EQ(o.status, 201) << o.body.dump();
  const json s = o.body["session"];
  EXPECT_EQ(s["openedAtClient"], "2026-12-15T08:00:00.000Z");
  EXPECT_EQ(s["postoId"], postoA);
  EXPECT_EQ(s["storeId"], storeA);
  json body = saleBody(s["id"], 4200, {pay("Dinheiro", 5000)}, postoA);
  // Written without milliseconds on purpose: the answer below has ".000Z", so the service reads
  // the time and writes it in its own form instead of echoing the text.
  body["pos"]["soldOfflineAt"] = "2026-12-15T09:30:00Z";
  Answer sale = sell(body, "offline-1");
  ASSERT_EQ(sale.status, 201) << sale.body.dump();
  // 5000 paid for 4200.
  EXPECT_EQ(sale.body["invoice"]["change"], 800);
  EXPECT_EQ(sale.body["invoice"]["cashSessionId"], s["id"]);
  EXPECT_EQ(sale.body["invoice"]["soldOfflineAt"], "2026-12-15T09:30:00.000Z");
  Answer closed = closeTill(s["id"],
                            {{"declared", {{"Dinheiro", 4200}}}, {"closedAtClient", "2026-12-15T18:00:00.000Z"}});
  EXPECT_EQ(closed.body["session"]["closedAtClient"], "2026-12-15T18:00:00.000Z");
  // The close writes its own client time and must leave the one of the opening as it was.
  EXPECT_EQ(closed.body["session"]["openedAtClient"], "2026-12-15T08:00:00.000Z");
  EXPECT_FALSE(closed.body["session"]["closedByName"].get<std::string>().empty());
}

// ---- replays and the second close ----

TEST_F(CashTest, AnOpenSentAgainWithItsIdAnswersTheStoredSessionAndAnotherIdIsRefused) {
  json first = opened(postoA, 1000, "cs_primeira");
  // The id alone decides that this is a replay. The float differs (2000 against 1000), yet the
  // stored session comes back whole with its 1000, and the status is 200 because nothing was
  // created.
  Answer again = open({{"id", "cs_primeira"}, {"postoId", postoA}, {"openingFloat", 2000}});
  ASSERT_EQ(again.status, 200) << again.body.dump();
  EXPECT_EQ(again.body["session"], first);
  // The same station with a new id is a real second opening, so it is refused while the first till
  // is open.
  Answer other = open({{"id", "cs_outra"}, {"postoId", postoA}, {"openingFloat", 2000}});
  EXPECT_EQ(other.status, 409);
  EXPECT_EQ(other.body["code"], "CASH_ALREADY_OPEN");
  EXPECT_NE(other.body["error"].get<std::string>().find("Já há uma caixa aberta neste posto"), std::string::npos);
  // Counted before the other tills are opened, so that a row left behind by the refused opening
  // would show.
  EXPECT_EQ(rows("cash_sessions"), 1);
  // Other tills are their own: another station, and the store without a station.
  EXPECT_EQ(open({{"postoId", postoB}, {"openingFloat", 0}}).status, 201);
  // No postoId: this is the store's own till, which does not clash with the one at station A even
  // though both are in play at once.
  EXPECT_EQ(open({{"openingFloat", 0}}).status, 201);
  EXPECT_EQ(current(postoA).body["session"]["id"], "cs_primeira");
  EXPECT_TRUE(current().body["session"]["postoId"].is_null());

  // Closed, the same open again still answers that session: no second one starts.
  ASSERT_EQ(closeTill("cs_primeira", {{"declared", {{"Dinheiro", 1000}}}}).status, 200);
  // This matters to a client whose first answer got lost: a late retry must not start a new till
  // after the day's closing.
  Answer late = open({{"id", "cs_primeira"}, {"postoId", postoA}, {"openingFloat", 1000}});
  EXPECT_EQ(late.status, 200);
  EXPECT_EQ(late.body["session"]["status"], "CLOSED");
  EXPECT_TRUE(current(postoA).body["session"].is_null());
}

TEST_F(CashTest, AMovementSentAgainWithItsIdIsRecordedOnce) {
  const std::string id = opened(postoA, 100)["id"];
  // The id comes from the client, which can then send the movement again when it does not know
  // whether the first call arrived.
  json m{{"id", "mv_1"}, {"type", "sangria"}, {"amount", 50}, {"reason", "depósito no banco"}};
  EXPECT_EQ(move(id, m).status, 200);
  Answer again = move(id, m);
  ASSERT_EQ(again.status, 200);
  ASSERT_EQ(again.body["session"]["movements"].size(), 1u);
  const json& mv = again.body["session"]["movements"][0];
  EXPECT_EQ(mv["id"], "mv_1");
  EXPECT_EQ(mv["type"], "sangria");
  EXPECT_EQ(mv["amount"], 50);
  EXPECT_EQ(mv["reason"], "depósito no banco");
  EXPECT_FALSE(mv["by"].get<std::string>().empty());
  // The same id on another till is not a second movement.
  const std::string other = opened(postoB, 0)["id"];
  // The movement's id is already bound to the first till. Answering it as a replay would show
  // another till's movement, and recording it would count the money twice, so it is refused as an
  // invalid id.
  Answer elsewhere = move(other, m);
  EXPECT_EQ(elsewhere.status, 400);
  EXPECT_EQ(elsewhere.body["code"], "INVALID_ID");
  EXPECT_EQ(rows("cash_movements"), 1);
  // Once closed, the replay still answers; a new movement is refused.
  ASSERT_EQ(closeTill(id, json::object()).status, 200);
  // The replay is recognised before the closed till is refused, so a client that retries late
  // learns that its movement was recorded.
  EXPECT_EQ(move(id, m).status, 200);
  // No id, so this is a new movement, and a closed till takes none: its expected cash has already
  // been settled.
  Answer late = move(id, {{"type", "entrada"}, {"amount", 10}, {"reason", "trocos"}});
  EXPECT_EQ(late.status, 409);
  EXPECT_EQ(late.body["code"], "CASH_SESSION_CLOSED");
  EXPECT_EQ(rows("cash_movements"), 1);
}

TEST_F(CashTest, ASecondCloseAnswersTheClosedSessionUnchanged) {
  const std::string id = opened(postoA, 1000)["id"];
  Answer first = closeTill(id, {{"declared", {{"Dinheiro", 900}}}, {"notes", "faltam 100"}});
  ASSERT_EQ(first.status, 200) << first.body.dump();
  // The new count of 5000 is ignored. The difference stays at 900 - 1000 = -100 and the notes stay
  // too, so a repeated close cannot rewrite a closing.
  Answer second = closeTill(id, {{"declared", {{"Dinheiro", 5000}}}});
  ASSERT_EQ(second.status, 200) << second.body.dump();
  EXPECT_EQ(second.body["session"], first.body["session"]);
  EXPECT_EQ(second.body["session"]["difference"]["Dinheiro"], -100);
  EXPECT_EQ(second.body["session"]["notes"], "faltam 100");
}

// ---- refused amounts ----

struct BadAmountCase {
  const char* name;
  // Chooses the call that receives the body. Any value other than "open" and "movement" goes to
  // the close.
  const char* route;  // open, movement, close
  json body;
  // The whole message, compared exactly, since it is shown to the user in these words.
  const char* text;
  friend void PrintTo(const BadAmountCase& c, std::ostream* os) { *os << c.name; }
};

class BadAmount : public CashTest, public ::testing::WithParamInterface<BadAmountCase> {};

TEST_P(BadAmount, IsRefusedWithItsTextAndWritesNothing) {
  const BadAmountCase& c = GetParam();
  const std::string route = c.route;
  std::string id;
  // Movements and closes need a till to act on. The cases for "open" start with none and send no
  // station, so they aim at the store's own till.
  if (route != "open") id = opened(postoA, 100)["id"];
  // Taken after the till was opened, so the later comparison shows only what the refused call
  // itself wrote.
  const int64_t sessions = rows("cash_sessions");
  Answer a = route == "open" ? open(c.body) : route == "movement" ? move(id, c.body) : closeTill(id, c.body);
  EXPECT_EQ(a.status, 400) << a.body.dump();
  EXPECT_EQ(a.body["code"], "INVALID_VALUE");
  EXPECT_EQ(a.body["error"], c.text);
  EXPECT_EQ(rows("cash_sessions"), sessions);
  EXPECT_EQ(rows("cash_movements"), 0);
  // A refused close must leave the till open, to be closed again with a proper count. The cases
  // for "open" have no till to look at.
  if (!id.empty()) {
    EXPECT_EQ(current(postoA).body["session"]["status"], "OPEN");
  }
}

// The cases sit close to the rules' edges: 1000000000.01 is just over the limit, and " a " has
// three characters but one letter once trimmed. Zero is refused for a movement, though a float or
// a count may be zero. Numbers sent as text and a JSON true are refused, not converted.
INSTANTIATE_TEST_SUITE_P(
    Cash, BadAmount,
    ::testing::Values(
        BadAmountCase{"negative_float", "open", {{"openingFloat", -1}}, "O fundo de maneio não pode ser negativo."},
        BadAmountCase{"float_as_text", "open", {{"openingFloat", "1000"}}, "O fundo de maneio tem de ser um número."},
        BadAmountCase{"float_over_1e9",
                      "open",
                      {{"openingFloat", 1000000000.01}},
                      "O fundo de maneio não pode passar de 1 000 000 000 Kz."},
        BadAmountCase{"float_as_true", "open", {{"openingFloat", true}}, "O fundo de maneio tem de ser um número."},
        BadAmountCase{"negative_movement",
                      "movement",
                      {{"type", "sangria"}, {"amount", -5}, {"reason", "banco"}},
                      "O valor não pode ser negativo."},
        BadAmountCase{"movement_as_text",
                      "movement",
                      {{"type", "entrada"}, {"amount", "cem"}, {"reason", "trocos"}},
                      "O valor tem de ser um número."},
        BadAmountCase{"movement_over_1e9",
                      "movement",
                      {{"type", "entrada"}, {"amount", 2e9}, {"reason", "trocos"}},
                      "O valor não pode passar de 1 000 000 000 Kz."},
        BadAmountCase{"movement_of_zero",
                      "movement",
                      {{"type", "entrada"}, {"amount", 0}, {"reason", "trocos"}},
                      "Indique o valor e o motivo."},
        BadAmountCase{"reason_of_one_letter",
                      "movement",
                      {{"type", "entrada"}, {"amount", 5}, {"reason", " a "}},
                      "Indique o valor e o motivo."},
        BadAmountCase{"unknown_movement_type",
                      "movement",
                      {{"type", "saida"}, {"amount", 5}, {"reason", "trocos"}},
                      "Tipo de movimento desconhecido: use entrada ou sangria."},
        BadAmountCase{"negative_count",
                      "close",
                      {{"declared", {{"Dinheiro", -1}}}},
                      "O valor contado em Dinheiro não pode ser negativo."},
        BadAmountCase{"count_as_text",
                      "close",
                      {{"declared", {{"TPA", "muito"}}}},
                      "O valor contado em TPA tem de ser um número."},
        BadAmountCase{"count_over_1e9",
                      "close",
                      {{"declared", {{"Dinheiro", 1e10}}}},
                      "O valor contado em Dinheiro não pode passar de 1 000 000 000 Kz."},
        BadAmountCase{"count_of_an_unknown_method",
                      "close",
                      {{"declared", {{"Cheque", 10}}}},
                      "Método de pagamento desconhecido: Cheque."},
        BadAmountCase{"counts_not_an_object",
                      "close",
                      {{"declared", 4400}},
                      "A contagem tem de indicar um valor por método de pagamento."},
        BadAmountCase{
            "bad_client_time", "close", {{"closedAtClient", "ontem"}}, "«closedAtClient» não é uma data válida."}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(CashTest, AnEmptiedFloatOpensWithNothingAndAReasonOfTwoLettersIsAccepted) {
  json s = opened(postoA, 0);
  // A missing openingFloat counts as 0, unlike one of the wrong type, which is refused.
  Answer a = open({{"postoId", postoB}});
  ASSERT_EQ(a.status, 201);
  EXPECT_EQ(a.body["session"]["openingFloat"], 0);
  // The accepted side of the reason rule: " ok " has two letters once trimmed, where " a " has
  // one. Half a kwanza is also enough of an amount.
  EXPECT_EQ(move(s["id"], {{"type", "entrada"}, {"amount", 0.5}, {"reason", " ok "}}).status, 200);
}

// ---- counter sales and their session ----

TEST_F(CashTest, ACounterSaleWithoutAnOpenSessionIsRefusedAndIssuesNothing) {
  const std::string closed = opened(postoA, 0)["id"];
  ASSERT_EQ(closeTill(closed, json::object()).status, 200);
  // saleBody writes the session field even when it is empty, so it has to be erased to test a sale
  // that names no session at all.
  json noSession = saleBody("", 100, {pay("Dinheiro", 100)}, postoA);
  noSession["pos"].erase("cashSessionId");
  struct Case {
    const char* name;
    json body;
    const char* text;
  };
  const std::vector<Case> cases{
      {"no session named", noSession, "Abra a caixa antes de vender no balcão."},
      {"unknown session", saleBody("cs_inexistente", 100, {pay("Dinheiro", 100)}, postoA),
       "A caixa desta venda não existe: abra a caixa e tente de novo."},
      {"closed session", saleBody(closed, 100, {pay("Dinheiro", 100)}, postoA),
       "A caixa desta venda já foi fechada: abra a caixa e tente de novo."},
  };
  for (const auto& c : cases) {
    // All the cases share one key on purpose, and it is used again below for the sale that
    // succeeds.
    Answer a = sell(c.body, "sem-caixa");
    EXPECT_EQ(a.status, 409) << c.name << a.body.dump();
    EXPECT_EQ(a.body["code"], "NO_OPEN_CASH_SESSION") << c.name;
    EXPECT_EQ(a.body["error"], c.text) << c.name;
  }
  // Checked after all the refusals: no document was issued, so no invoice number was used up
  // either.
  EXPECT_EQ(documents(), 0);
  EXPECT_EQ(rows("cash_sales"), 0);
  // The refusal bound no key: with a till open, the same key issues the sale.
  const std::string open = opened(postoA, 0)["id"];
  Answer ok = sell(saleBody(open, 100, {pay("Dinheiro", 100)}, postoA), "sem-caixa");
  ASSERT_EQ(ok.status, 201) << ok.body.dump();
  // The number starts with the document type and a space, which is why it must be encoded when it
  // goes into a URL.
  EXPECT_EQ(ok.body["invoice"]["invoiceNumber"].get<std::string>().substr(0, 3), "FR ");
  EXPECT_EQ(current(postoA).body["session"]["sales"]["count"], 1);
}

TEST_F(CashTest, ASaleCountsOnlyInItsOwnTillAndItsPaymentsMustPayIt) {
  const std::string tillA = opened(postoA, 0)["id"];
  const std::string tillB = opened(postoB, 0)["id"];
  struct Case {
    const char* name;
    json body;
    std::string store;
    const char* code;
    const char* text;
  };
  // Each case breaks one rule. The first till is of another store and another station, and the
  // message about the store comes first. The short payment is 4200 - 4000 = 200. The card payment
  // of 5000 would need 800 of change with no cash to give it from. The negative case adds up
  // exactly, 200 - 100 = 100, so only the sign can be at fault.
  const std::vector<Case> cases{
      {"another station's till", saleBody(tillB, 100, {pay("Dinheiro", 100)}, postoA), storeA, "NO_OPEN_CASH_SESSION",
       "A caixa desta venda é de outra loja."},
      {"a till of the same store, named by another station", saleBody(tillA, 100, {pay("Dinheiro", 100)}, ""), storeA,
       "NO_OPEN_CASH_SESSION", "A caixa desta venda é de outro posto."},
      {"paid short", saleBody(tillA, 4200, {pay("Dinheiro", 4000)}, postoA), storeA, "INVALID_DOCUMENT",
       "Falta 200,00 Kz."},
      {"change without cash", saleBody(tillA, 4200, {pay("TPA", 5000)}, postoA), storeA, "INVALID_DOCUMENT",
       "Só há troco de pagamentos em dinheiro."},
      {"a negative payment", saleBody(tillA, 100, {pay("Dinheiro", 200), pay("TPA", -100)}, postoA), storeA,
       "INVALID_DOCUMENT", "O valor pago não pode ser negativo."},
      {"an invoice on credit", invoiceOnCredit(tillA), storeA, "INVALID_DOCUMENT",
       "No balcão só se emitem facturas-recibo."},
  };
  for (const auto& c : cases) {
    // A key for each case, so no refusal can be mistaken for the answer to another body.
    Answer a = sell(c.body, std::string("k-") + c.name, c.store);
    // What is wrong in the sale itself is a 400. A till that cannot take it is a 409, since the
    // same sale may pass once the right till is open.
    EXPECT_EQ(a.status, c.code == std::string("INVALID_DOCUMENT") ? 400 : 409) << c.name << a.body.dump();
    EXPECT_EQ(a.body["code"], c.code) << c.name;
    EXPECT_EQ(a.body["error"], c.text) << c.name;
  }
  EXPECT_EQ(documents(), 0);
  // Station B sells into its own till, in its store.
  EXPECT_EQ(sell(saleBody(tillB, 100, {pay("TPA", 100)}, postoB), "b", storeB).status, 201);
  EXPECT_EQ(current(postoB).body["session"]["sales"]["byMethod"], json({{"TPA", 100}}));
  // The refused cases named till A four times, and none of them may have left a count in it.
  EXPECT_EQ(current(postoA).body["session"]["sales"]["count"], 0);
}

// ---- refunds: a credit note of an invoice-receipt hands the money back out of a till ----

// The table the page runs too (tests/fixtures/money-cases.json, "refunds"): which till pays the
// refund of an invoice-receipt of 1140 Kz, and how much of it leaves a drawer in cash. Tills:
// "caixa1" is station 1's till opened before the sale (the counter sale's own), "caixa1-again"
// station 1's opened after that one closed, "caixa2" another station's of the store, "store" the
// store's own; `refundFrom` is the station of the computer that issues the credit note.
std::vector<json> refundRows() {
  std::ifstream in(ZUV_MONEY_CASES);
  // With exceptions switched off, a missing or broken file gives a discarded value instead of
  // throwing while the tests are being registered, before any has run.
  const json all = json::parse(in, nullptr, false);
  // A discarded value is not an object, so it ends in an empty list, as does a file without
  // "refunds".
  return all.is_object() && all.contains("refunds") ? all["refunds"].get<std::vector<json>>() : std::vector<json>{};
}

class Refund : public CashTest, public ::testing::WithParamInterface<json> {
 protected:
  // Asks for the whole invoice back. An empty postoId is left out: the credit note then comes from
  // a computer that is not a station. No store header is sent either.
  Answer credit(const std::string& number, const std::string& key, const std::string& postoId) {
    json body{{"mode", "full"}, {"reason", "o cliente devolveu"}, {"restock", false}};
    if (!postoId.empty()) body["postoId"] = postoId;
    // The number is encoded because it holds a space, which cannot stand in a path as it is.
    return post("/api/invoices/" + uriComponent(number) + "/credit-note", body,
                bearer(owner.idToken, {{"Idempotency-Key", key}}));
  }
};

TEST_P(Refund, ComesOutOfTheTillThatPaysItAndOnlyInCash) {
  const json& c = GetParam();
  SCOPED_TRACE(c["name"].get<std::string>());
  // A second station in the same store: a refund may be issued from a station other than the one
  // that sold.
  const std::string posto2 = station(storeA, "Caixa 2");
  std::map<std::string, std::string> tills;  // name -> session id
  // This till gets a float of 2000 and the later ones 1500, so a closing reckoned on the wrong
  // till shows in the figures.
  tills["caixa1"] = opened(postoA, 2000)["id"];
  json body = saleBody(tills["caixa1"], 1140, c["payments"], postoA);
  // A sale made in the editor has no "pos" part. It belongs to no till, even with caixa1 open, and
  // carries a single payment method.
  if (c["sale"] == "editor") {
    body.erase("pos");
    body["paymentMethod"] = c["payments"][0]["method"];
  }
  Answer sale = sell(body, "venda", storeA);
  ASSERT_EQ(sale.status, 201) << sale.body.dump();
  const std::string number = sale.body["invoice"]["invoiceNumber"];
  // The till must be closed before the loop below: station 1 can only open "caixa1-again" when it
  // has no open till.
  if (!c["saleTillOpen"].get<bool>()) {
    ASSERT_EQ(closeTill(tills["caixa1"], json::object()).status, 200);
  }
  // Opened in the row's order, after the sale. "caixa1" itself matches none of the tests, as it is
  // already open.
  for (const auto& t : c["tills"]) {
    if (t == "caixa1-again") tills["caixa1-again"] = opened(postoA, 1500)["id"];
    if (t == "caixa2") tills["caixa2"] = opened(posto2, 1500)["id"];
    if (t == "store") tills["store"] = open({{"openingFloat", 1500}}).body["session"]["id"];
  }
  const std::string from = c["refundFrom"].is_null() ? "" : c["refundFrom"] == "caixa1" ? postoA : posto2;

  Answer nc = credit(number, "nc", from);
  ASSERT_EQ(nc.status, 201) << nc.body.dump();
  // Sent again with its key: the same credit note, counted once.
  ASSERT_EQ(credit(number, "nc", from).body["invoice"]["invoiceNumber"], nc.body["invoice"]["invoiceNumber"]);
  // What leaves a drawer, told with the note whether a till took it or not.
  EXPECT_EQ(nc.body["invoice"]["cashRefund"], c["cashRefund"]);
  // No till pays this refund, so the note names none and no money is recorded as leaving.
  // cashRefund above is still told, for whoever hands the cash over.
  if (c["refundedIn"].is_null()) {
    EXPECT_FALSE(nc.body["invoice"].contains("cashSessionId"));
    EXPECT_EQ(rows("cash_movements"), 0);
    return;
  }
  // at() throws on a name that was not opened, so a wrong row fails instead of comparing with an
  // empty id.
  const std::string till = tills.at(c["refundedIn"].get<std::string>());
  EXPECT_EQ(nc.body["invoice"]["cashSessionId"], till);
  // The cash part and the part paid by other means are two rows of their own. A refund of a mixed
  // sale writes both, and a part of zero writes none.
  EXPECT_EQ(rows("cash_movements"), (c["cash"] > 0 ? 1 : 0) + (c["other"] > 0 ? 1 : 0));
  // Read from the service and not through the current till, so that it also works for a till that
  // is no longer open.
  const json session = *svc->cash().get(Reach::wholeCompany(tenantId), till);
  // Only refunds in cash are counted here. One made wholly by card leaves the count at 0 and shows
  // in otherRefundsTotal alone.
  EXPECT_EQ(session["sales"]["refunds"], c["cash"] > 0 ? 1 : 0);
  // What a closing made without network takes out of the cash; the rest is counted apart.
  EXPECT_EQ(session["sales"]["refundsTotal"], c["cash"]);
  EXPECT_EQ(session["sales"]["otherRefundsTotal"], c["other"]);
  EXPECT_EQ(session["movements"], json::array());  // a refund is no entrada nor sangria
  // The blind close expects the cash the drawer holds: the float, the sale's cash net of change
  // when it went into this till, less the cash handed back.
  double cashIn = session["openingFloat"].get<double>();
  // Only caixa1 took the sale, and only when it was sold at the counter. value() gives 0 when
  // nothing was paid in cash, as the method is then absent from byMethod.
  if (c["sale"] == "counter" && till == tills["caixa1"]) cashIn += session["sales"]["byMethod"].value("Dinheiro", 0.0);
  // With a sale paid wholly in cash and refunded from its own till, this is 2000 + 1140 - 1140 =
  // 2000, the float again. Paid from a till opened later, it is 1500 - 1140 = 360.
  const double expected = cashIn - c["cash"].get<double>();
  // A till already closed would answer with its stored closing and ignore this count, so only an
  // open one is closed and compared.
  if (session["status"] == "OPEN") {
    Answer closed = closeTill(till, {{"declared", {{"Dinheiro", expected}}}});
    ASSERT_EQ(closed.status, 200) << closed.body.dump();
    EXPECT_EQ(closed.body["session"]["expected"]["Dinheiro"], expected);
    EXPECT_EQ(closed.body["session"]["difference"]["Dinheiro"], 0);
  }
}

// The rows have free text for names, and each sign other than a letter or digit becomes an
// underscore, as googletest requires. Two names that differ only in such signs would clash.
INSTANTIATE_TEST_SUITE_P(Table, Refund, ::testing::ValuesIn(refundRows()), [](const auto& p) {
  std::string n = p.param["name"].template get<std::string>();
  // The cast to unsigned char is needed for accented letters: their UTF-8 bytes may be negative as
  // char, and isalnum is undefined for those.
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// A till belongs to its Luanda day: past its midnight a sale or a movement finds it closed (closed
// automatically at that midnight, whether or not the timed job came by first) and is answered as
// a sale without an open till; the station opens today's till.
TEST_F(CashTest, ATillWhoseDayEndedTakesNoSaleNorMovement) {
  const std::string till = opened(postoA, 1000)["id"];
  ASSERT_EQ(sell(saleBody(till, 100, {pay("Dinheiro", 100)}, postoA), "antes", storeA).status, 201);
  constexpr int64_t kDay = 86400 * 1000;
  const int64_t now = svc->clock().nowMs();
  // Shifts the time to Luanda, rounds down to the start of that day, adds a day and shifts back to
  // UTC. Luanda is one hour ahead, so at 22:30 UTC it is 23:30 there and the till's day ends at
  // 23:00 UTC.
  const int64_t midnight = (now + kLuandaOffsetMs) / kDay * kDay + kDay - kLuandaOffsetMs;
  // The division drops the part of a second, less than the 60 seconds added, so the clock lands
  // about a minute past midnight and never before it.
  svc->clock().advanceSeconds((midnight - now) / 1000 + 60);
  owner.idToken = signIn("dona@caixa.ao")["idToken"];  // the id token of the day before has expired
  const int64_t before = documents();

  // The reading already finds no open till, though nothing in the test closed it or ran the timed
  // job.
  EXPECT_TRUE(current(postoA).body["session"].is_null());
  // The same till as before but a new key: with "antes" the first sale would be answered as a
  // replay and the closed till would go untested.
  Answer sale = sell(saleBody(till, 100, {pay("Dinheiro", 100)}, postoA), "depois", storeA);
  EXPECT_EQ(sale.status, 409) << sale.body.dump();
  EXPECT_EQ(sale.body["code"], "NO_OPEN_CASH_SESSION");
  EXPECT_EQ(sale.body["error"], "A caixa desta venda já foi fechada: abra a caixa e tente de novo.");
  EXPECT_EQ(documents(), before);
  Answer mv = move(till, {{"type", "sangria"}, {"amount", 50}, {"reason", "banco"}});
  EXPECT_EQ(mv.status, 409) << mv.body.dump();
  EXPECT_EQ(mv.body["code"], "CASH_SESSION_CLOSED");

  const json closed = *svc->cash().get(Reach::wholeCompany(tenantId), till);
  EXPECT_EQ(closed["status"], "CLOSED");
  EXPECT_EQ(closed["autoClosed"], true);
  // The closing time is the midnight itself and not the later moment at which the till was found
  // to be out of its day.
  EXPECT_EQ(closed["closedAt"], isoFromMs(midnight));
  EXPECT_EQ(closed["sales"]["count"], 1) << "nothing of the new day is counted in it";
  // The float of 1000 and the one sale of 100. Neither the refused sale nor the refused sangria
  // may change it.
  EXPECT_EQ(closed["expected"]["Dinheiro"], 1100);
  EXPECT_EQ(open({{"postoId", postoA}, {"openingFloat", 500}}).status, 201) << "today's till opens";
}

TEST_F(CashTest, ARefundNeverComesOutOfATillOfAnotherStoreNorForAnInvoice) {
  // The only till left open when the credit notes are issued. It is the wrong one for both: of
  // another store for the first, and for the second the document is an invoice that took no money.
  const std::string tillA = opened(postoA, 0)["id"];
  const std::string tillB = opened(postoB, 0)["id"];
  Answer sale = sell(saleBody(tillB, 100, {pay("Dinheiro", 100)}, postoB), "b", storeB);
  ASSERT_EQ(sale.status, 201) << sale.body.dump();
  ASSERT_EQ(closeTill(tillB, json::object()).status, 200);
  // Without payments the method falls back to cash, so the document does say "Dinheiro". Being an
  // FT is what keeps its credit note from handing cash back.
  json ftBody = saleBody("", 100, {}, "");
  ftBody.erase("pos");
  ftBody["invoiceType"] = "FT";
  Answer ft = sell(ftBody, "ft", storeA);
  ASSERT_EQ(ft.status, 201) << ft.body.dump();
  // Each number goes with the store that issued it, because the credit note is asked for in that
  // store through the header.
  for (const auto& [number, store] : {std::pair{sale.body["invoice"]["invoiceNumber"].get<std::string>(), storeB},
                                      std::pair{ft.body["invoice"]["invoiceNumber"].get<std::string>(), storeA}}) {
    Answer nc = post("/api/invoices/" + uriComponent(number) + "/credit-note",
                     {{"mode", "full"}, {"reason", "devolvido"}, {"restock", false}},
                     bearer(owner.idToken, {{"Idempotency-Key", "nc-" + number}, {"X-Store-Id", store}}));
    ASSERT_EQ(nc.status, 201) << number << nc.body.dump();
    // The credit note itself is issued in both cases. It just names no till.
    EXPECT_FALSE(nc.body["invoice"].contains("cashSessionId")) << number;
  }
  EXPECT_EQ(current(postoA).body["session"]["sales"]["refunds"], 0);
  EXPECT_EQ(current(postoA).body["session"]["id"], tillA);
}

TEST_F(CashTest, ASaleSentAgainWithItsKeyCountsOnce) {
  const std::string id = opened(postoA, 0)["id"];
  // 500 paid for 300, so the 300 expected below also shows that the change of 200 was taken off
  // once.
  json body = saleBody(id, 300, {pay("Dinheiro", 500)}, postoA);
  Answer first = sell(body, "mesma");
  Answer again = sell(body, "mesma");
  ASSERT_EQ(again.status, 201);
  // The status of a replay is again 201, so this header is the only sign that no new sale was
  // issued.
  EXPECT_EQ(again.header("Idempotent-Replayed"), "true");
  EXPECT_EQ(again.body, first.body);
  const json sales = current(postoA).body["session"]["sales"];
  EXPECT_EQ(sales["count"], 1);
  EXPECT_EQ(sales["total"], 300);
  EXPECT_EQ(sales["byMethod"], json({{"Dinheiro", 300}}));
}

// ---- the current till ----

TEST_F(CashTest, TheCurrentTillEchoesTheStockSettings) {
  // The settings are told even when no till is open, as the page needs them before it opens one.
  Answer a = current(postoA);
  ASSERT_EQ(a.status, 200) << a.body.dump();
  EXPECT_TRUE(a.body["session"].is_null());
  EXPECT_EQ(a.body["offlineQueue"], false);
  EXPECT_EQ(a.body["allowNegative"], false);
  // Sends one setting only. allowNegative must keep its value, which the last check confirms.
  const json on{{"offlineQueue", true}};
  ASSERT_EQ(call("PATCH", "/api/stock/settings", &on, bearer(owner.idToken)).status, 200);
  a = current(postoA);
  EXPECT_EQ(a.body["offlineQueue"], true);
  EXPECT_EQ(a.body["allowNegative"], false);
}

// ---- reach ----

TEST_F(CashTest, TillActionsNeedTheCashPermissionAndTheStationsStore) {
  // Reaches every store, so each 403 below comes from the missing permission and not from the
  // store.
  const std::string seller = member("vende@caixa.ao", {"sell"});
  const std::string cashierA = member("caixa@caixa.ao", {"sell", "cash"}, {storeA});
  const std::string tillB = opened(postoB, 0)["id"];

  // Selling alone reads the till, and does nothing to it.
  EXPECT_EQ(current(postoA, seller).status, 200);
  EXPECT_EQ(open({{"postoId", postoA}}, seller).status, 403);
  EXPECT_EQ(move(tillB, {{"type", "entrada"}, {"amount", 5}, {"reason", "trocos"}}, seller).status, 403);
  EXPECT_EQ(closeTill(tillB, json::object(), seller).status, 403);

  // A cashier of store A: station B is out of reach, and so is its till.
  Answer read = current(postoB, cashierA);
  EXPECT_EQ(read.status, 403);
  EXPECT_EQ(read.body["code"], "STORE_FORBIDDEN");
  EXPECT_EQ(open({{"postoId", postoB}}, cashierA).body["code"], "STORE_FORBIDDEN");
  EXPECT_EQ(move(tillB, {{"type", "sangria"}, {"amount", 5}, {"reason", "banco"}}, cashierA).status, 404);
  EXPECT_EQ(closeTill(tillB, json::object(), cashierA).status, 404);
  // A 403 and not a 404: the cash permission does not cover a recount. The recount test below does
  // it with "reports" alone.
  EXPECT_EQ(post("/api/cash/" + tillB + "/recount", {{"declared", json::object()}}, bearer(cashierA)).status, 403);
  // A replay of the owner's open, sent by the cashier, does not hand the till over.
  EXPECT_EQ(open({{"id", tillB}, {"postoId", postoA}}, cashierA).status, 404);
  Answer list = get("/api/cash", bearer(cashierA));
  ASSERT_EQ(list.status, 200);
  // The total counts only what the cashier may see, so it does not betray that a till is open in
  // store B.
  EXPECT_EQ(list.body["total"], 0);
  EXPECT_EQ(rows("cash_movements"), 0);
  // None of the refused calls closed or changed the owner's till.
  EXPECT_EQ(current(postoB).body["session"]["status"], "OPEN");
  // Within reach, the cashier runs the till.
  EXPECT_EQ(open({{"postoId", postoA}, {"openingFloat", 10}}, cashierA).status, 201);
}

TEST_F(CashTest, AnotherCompanyReachesNeitherOurStationsNorOurTills) {
  const std::string till = opened(postoA, 100)["id"];
  Owner other = makeOwner("outra@caixa.ao");
  const std::string token = other.idToken;
  Answer read = current(postoA, token);
  // Another company's station is answered as one that does not exist, unlike a station of one's
  // own company in a forbidden store, which gets a 403.
  EXPECT_EQ(read.status, 404);
  EXPECT_EQ(read.body["error"], "Posto não encontrado.");
  EXPECT_EQ(open({{"postoId", postoA}}, token).status, 404);
  EXPECT_EQ(move(till, {{"type", "sangria"}, {"amount", 5}, {"reason", "banco"}}, token).status, 404);
  EXPECT_EQ(closeTill(till, json::object(), token).status, 404);
  EXPECT_EQ(get("/api/cash", bearer(token)).body["total"], 0);
  // Their own till with our id is theirs alone.
  Answer theirs = open({{"id", till}, {"openingFloat", 5}}, token);
  // 201 and not 200: session ids are looked up within the company, so an id in use elsewhere is
  // neither a replay nor a clash.
  EXPECT_EQ(theirs.status, 201);
  EXPECT_EQ(current(postoA).body["session"]["openingFloat"], 100);
}

// ---- list and recount ----

TEST_F(CashTest, TheListPagesTheTillsNewestFirst) {
  for (int i = 0; i < 3; ++i) {
    // The float doubles as a mark of the till in the list: 0, 1 and 2 in the order of opening,
    // then 7 for the last.
    const std::string id = opened(postoA, i)["id"];
    // Moves the clock between openings, so that each till has its own time and "newest first" has
    // one right answer.
    svc->clock().advanceSeconds(60);
    ASSERT_EQ(closeTill(id, json::object()).status, 200);
  }
  opened(postoB, 7);
  Answer page = get("/api/cash?page=1&pageSize=2", bearer(owner.idToken));
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.body["total"], 4);
  // Four tills at two a page. The first page holds the newest, 7, and then 2.
  EXPECT_EQ(page.body["pages"], 2);
  ASSERT_EQ(page.body["items"].size(), 2u);
  EXPECT_EQ(page.body["items"][0]["openingFloat"], 7);
  EXPECT_EQ(page.body["items"][0]["status"], "OPEN");
  // An open till does not give away the cash it should hold, so that whoever counts it does so
  // blind.
  EXPECT_FALSE(page.body["items"][0].contains("expected"));
  EXPECT_EQ(page.body["items"][1]["openingFloat"], 2);
  // Closed without a count: nothing declared against a float of 2 gives -2.
  EXPECT_EQ(page.body["items"][1]["difference"], json({{"Dinheiro", -2}}));
}

TEST_F(CashTest, OnlyATillClosedAutomaticallyIsRecounted) {
  const std::string still = opened(postoA, 100)["id"];
  // Refused because the till is still open. The second refusal below is for one that a person has
  // closed and counted, with the same status.
  Answer early = post("/api/cash/" + still + "/recount", {{"declared", {{"Dinheiro", 100}}}}, bearer(owner.idToken));
  EXPECT_EQ(early.status, 409);
  EXPECT_EQ(early.body["code"], "RECOUNT_REFUSED");
  ASSERT_EQ(closeTill(still, {{"declared", {{"Dinheiro", 90}}}}).status, 200);
  Answer counted = post("/api/cash/" + still + "/recount", {{"declared", {{"Dinheiro", 100}}}}, bearer(owner.idToken));
  EXPECT_EQ(counted.status, 409);
  EXPECT_EQ(counted.body["error"], "Só se corrige a contagem de uma caixa fechada automaticamente.");

  // A till the service closed by itself: nothing declared, the whole cash missing.
  const std::string forgotten = opened(postoB, 300)["id"];
  ASSERT_EQ(move(forgotten, {{"type", "entrada"}, {"amount", 200}, {"reason", "trocos"}}).status, 200);
  // Closed by hand with nothing declared. The update below then marks it as closed automatically,
  // which spares the test from moving the clock over midnight.
  ASSERT_EQ(closeTill(forgotten, json::object()).status, 200);
  {
    // auto_closed is what permits the recount, and the name is emptied because no person closed
    // the till. The braces end the statement's life before the next request.
    Stmt mark(svc->db(), "UPDATE cash_sessions SET auto_closed = 1, closed_by_name = NULL WHERE id = ?");
    mark.bindAll(forgotten).run();
  }
  // Has neither "cash" nor "sell", which shows that the recount hangs on the reports permission.
  const std::string reporter = member("contas@caixa.ao", {"reports"});
  Answer r = post("/api/cash/" + forgotten + "/recount", {{"declared", {{"Dinheiro", 480}, {"TPA", 0}}}},
                  bearer(reporter));
  ASSERT_EQ(r.status, 200) << r.body.dump();
  const json& s = r.body["session"];
  // The float of 300 and the entrada of 200. A recount replaces what was declared and leaves the
  // expected cash alone.
  EXPECT_EQ(s["expected"], json({{"Dinheiro", 500}}));
  EXPECT_EQ(s["declared"], json({{"Dinheiro", 480}, {"TPA", 0}}));
  // Worked out anew from the recount: 480 - 500 = -20. TPA appears with 0 because it was declared,
  // though nothing was expected in it.
  EXPECT_EQ(s["difference"], json({{"Dinheiro", -20}, {"TPA", 0}}));
  EXPECT_EQ(s["recountedByName"], "contas@caixa.ao");
  EXPECT_FALSE(s["recountedAt"].get<std::string>().empty());
  // The counts of a recount follow the same rule as those of a close.
  EXPECT_EQ(post("/api/cash/" + forgotten + "/recount", {{"declared", {{"Dinheiro", -1}}}}, bearer(reporter)).status,
            400);
}

// ---- concurrency ----

TEST_F(CashTest, TwentyOpensAtOnceForOneStationStartOneTill) {
  std::vector<json> distinct, same;
  for (int i = 0; i < 20; ++i) {
    distinct.push_back({{"id", "cs_d" + std::to_string(i)}, {"postoId", postoA}, {"openingFloat", i}});
    same.push_back({{"id", "cs_mesma"}, {"postoId", postoB}, {"openingFloat", 5}});
  }
  // Sends all the bodies at the same time, one thread for each, and gives the answers back in the
  // order of the bodies.
  auto withToken = [&](std::vector<json> bodies) {
    // Sized before the threads start: each writes only its own element, so no lock is needed.
    // Growing the vector while they run would break that.
    std::vector<Answer> out(bodies.size());
    std::vector<std::thread> threads;
    // Holds the threads back until all have been started. Otherwise the first could be done before
    // the last exists, and nothing would race.
    std::atomic<bool> go{false};
    for (size_t i = 0; i < bodies.size(); ++i)
      threads.emplace_back([&, i] {
        while (!go) std::this_thread::yield();
        // A status of 0 means that no answer was received, so the call is tried again, up to five
        // times. Any real answer, a refusal included, ends the loop.
        for (int attempt = 0; attempt < 5 && out[i].status == 0; ++attempt) out[i] = open(bodies[i]);
      });
    go = true;
    // The threads hold references to the locals here, so they must all have ended before the
    // function returns.
    for (auto& t : threads) t.join();
    return out;
  };
  std::multiset<int> statuses;
  for (const auto& a : withToken(distinct)) statuses.insert(a.status);
  EXPECT_EQ(statuses.count(201), 1u);
  // The losers get the ordinary refusal of a second opening, and not a server error from the clash
  // in the database.
  EXPECT_EQ(statuses.count(409), 19u);
  std::multiset<int> replays;
  for (const auto& a : withToken(same)) {
    replays.insert(a.status);
    EXPECT_EQ(a.body["session"]["id"], "cs_mesma");
  }
  // One request creates the till and the other nineteen are answered as its replays.
  EXPECT_EQ(replays.count(201), 1u);
  EXPECT_EQ(replays.count(200), 19u);
  // One till for each station: the forty requests left no other row behind.
  EXPECT_EQ(rows("cash_sessions"), 2);
}

TEST_F(CashTest, OneMovementAndOneSaleSentTwentyTimesAtOnceCountOnce) {
  const std::string id = opened(postoA, 100)["id"];
  // One place for each thread and kind of call, so the threads never write to the same element.
  std::vector<Answer> moves(20), sales(20);
  std::vector<std::thread> threads;
  std::atomic<bool> go{false};
  for (int i = 0; i < 20; ++i)
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      // The fixed id, and the fixed key in the sale below, make each retry harmless: however many
      // requests arrive, they stand for one movement and one sale.
      for (int attempt = 0; attempt < 5 && moves[i].status == 0; ++attempt)
        moves[i] = move(id, {{"id", "mv_um"}, {"type", "sangria"}, {"amount", 30}, {"reason", "banco"}});
      for (int attempt = 0; attempt < 5 && sales[i].status == 0; ++attempt)
        sales[i] = sell(saleBody(id, 100, {pay("Dinheiro", 100)}, postoA), "uma-venda");
    });
  go = true;
  for (auto& t : threads) t.join();
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(moves[i].status, 200) << moves[i].body.dump();
    // Unlike a replayed opening, which gives 200, a replayed sale repeats the first answer's 201.
    EXPECT_EQ(sales[i].status, 201) << sales[i].body.dump();
    EXPECT_EQ(sales[i].body["invoice"], sales[0].body["invoice"]);
  }
  const json s = current(postoA).body["session"];
  EXPECT_EQ(s["movements"].size(), 1u);
  EXPECT_EQ(s["sales"]["count"], 1);
  // The till's count alone could hide a second document that was issued but not counted, so the
  // documents are checked too.
  EXPECT_EQ(documents(), 1);
}

// The close may fall anywhere among the sales and movements, so the test fixes no number of
// successes. It checks that the answers, the documents and the closing agree with each other.
TEST_F(CashTest, SalesAndMovementsRacingTheCloseAreCountedOrRefusedNeverLost) {
  const std::string id = opened(postoA, 1000)["id"];
  std::vector<Answer> out(21);
  std::vector<std::thread> threads;
  std::atomic<bool> go{false};
  for (int i = 0; i < 21; ++i)
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      for (int attempt = 0; attempt < 5 && out[i].status == 0; ++attempt) {
        // Thread 10 closes, the ten odd ones each sell with a key of their own, and the other ten
        // even ones send the same movement. Every sale may count, but the movement at most once.
        if (i == 10)
          out[i] = closeTill(id, {{"declared", {{"Dinheiro", 0}}}});
        else if (i % 2)
          out[i] = sell(saleBody(id, 100, {pay("Dinheiro", 150)}, postoA), "corrida-" + std::to_string(i));
        else
          out[i] = move(id, {{"id", "mv_same"}, {"type", "entrada"}, {"amount", 10}, {"reason", "trocos"}});
      }
    });
  go = true;
  for (auto& t : threads) t.join();
  ASSERT_EQ(out[10].status, 200) << out[10].body.dump();
  // Counts the sales that were told they succeeded. The till and the list of documents must both
  // come to this number.
  int64_t issued = 0;
  for (int i = 1; i < 21; i += 2) {
    if (out[i].status == 201) {
      ++issued;
    } else {
      // The till being closed is the only reason accepted for a refusal. A busy database or a
      // server error fails the test.
      EXPECT_EQ(out[i].body["code"], "NO_OPEN_CASH_SESSION") << out[i].body.dump();
    }
  }
  for (int i = 0; i < 21; i += 2)
    if (i != 10) {
      // A 200 may be the movement itself or a replay of it, and a replay can still be answered
      // after the close.
      EXPECT_TRUE(out[i].status == 200 || out[i].body["code"] == "CASH_SESSION_CLOSED") << out[i].body.dump();
    }
  // One row if some movement came before the close, none if the close came first.
  EXPECT_LE(rows("cash_movements"), 1);
  // The closing saw every sale issued before it, and no sale issued after it.
  Answer closed = closeTill(id, json::object());
  // The till is already closed, so this second close only reads the stored closing back.
  const json& s = closed.body["session"];
  EXPECT_EQ(s["sales"]["count"], issued);
  EXPECT_EQ(documents(), issued);
  // The float, 100 for each sale (150 paid less 50 of change) and 10 for the movement if it got
  // in. With four sales and the movement, 1000 + 400 + 10 = 1410.
  EXPECT_EQ(s["expected"]["Dinheiro"], 1000 + 100 * issued + 10 * rows("cash_movements"));
  // The closing has not moved since thread 10 got its answer, so nothing slipped into the till
  // after it was settled.
  EXPECT_EQ(s, out[10].body["session"]);
}
}  // namespace
}  // namespace zcloud::testing
