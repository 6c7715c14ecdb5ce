// Sales documents over HTTP: numbering, idempotent issue, refusals that write nothing, credit
// notes and their limits, conversions, the tax-authority life cycle, the list and the PDF.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "core/clock.h"
#include "domain/period.h"
#include "image_fixture.h"
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

// The ten-digit NIF satisfies the tax-id check that "12345" fails further down. The statement test
// registers a customer from these same two fields, and the sales it then issues carry no customer
// id, so they are tied to that record by what is written here.
json customer() { return {{"name", "Kianda Lda"}, {"nif", "5000000000"}}; }

// The price is without VAT: 100 at 14 comes to 114. No productId is set, so such a line leaves
// stock alone; the stock test adds the id itself.
json line(const std::string& d, double q, double p, int iva) {
  return {{"description", d}, {"quantity", q}, {"unitPrice", p}, {"iva", iva}};
}

// A body that is accepted as it stands, worth 114.00 with the default line. Tests copy it and
// change one thing, so a refusal can be put down to that change. Two changes need company: a
// PROFORMA needs validityDays, and a line at 0 % needs a scheme.
json fr(json items = json::array({line("Cadeira", 1, 100, 14)})) {
  return {
      {"invoiceType", "FR"}, {"customer", customer()}, {"items", items}, {"paymentMethod", "TPA"}, {"format", "A4"}};
}

// GoogleTest builds a new fixture object for each test, so SetUp gives every test its own start.
// The helpers speak HTTP with the owner's token, as a client would. Tests reach through svc for
// what they set up or check outside the API: the tax key, the clock, stock levels, stored rows and
// the logo.
class DocumentsTest : public ServiceTest {
 protected:
  void SetUp() override {
    Settings s = testSettings();
    s.agtDelaySeconds = 3600;  // the tests settle submissions themselves
    // Counts such as "updated is 2" in the life-cycle test hold only if the refresh call itself
    // finds the answers. The test of the background step starts the service again with a positive
    // interval.
    s.agtStepMs = 0;
    s.idTokenTtlSeconds = 30 * 24 * 3600;  // the clock moves past the tax authority's delay
    start(s);
    // The owner must end up with two stores: tests index stores[0] and stores[1], and alternate
    // between them by number.
    owner = makeOwner("dono@documentos.test", json::array({"Loja 2"}));
    tenantId = owner.user["tenantId"].get<std::string>();
    (void)svc->tenants().setFeKey(Reach::wholeCompany(tenantId), std::string("selada"));
  }

  // The headers are taken by value so that the key can be added to the caller's own, such as
  // X-Store-Id. The status is 0 when no HTTP answer came back, which the tests of lost and
  // concurrent sales rely on.
  Answer emit(const json& body, const std::string& key, httplib::Headers more = {}) {
    more.emplace("Idempotency-Key", key);
    return post("/api/invoices", body, bearer(owner.idToken, more));
  }
  // With an empty key no Idempotency-Key header is sent at all. Conversions, fe-status and printed
  // are called that way, so they have to cope with a repeat, or count it, without help from a key.
  Answer act(const std::string& number, const std::string& what, const json& body = json::object(),
             const std::string& key = "") {
    httplib::Headers h;
    if (!key.empty()) h.emplace("Idempotency-Key", key);
    return post("/api/invoices/" + enc(number) + "/" + what, body, bearer(owner.idToken, h));
  }
  // Returns the stored document, which the answer holds under "local"; the same answer has another
  // view under "invoice". A failed status is reported with EXPECT because the ASSERT macros return
  // nothing and so cannot be used in a function that returns a value.
  json lookup(const std::string& number) {
    Answer a = get("/api/invoices/" + enc(number), bearer(owner.idToken));
    EXPECT_EQ(a.status, 200) << a.body.dump();
    return a.body["local"];
  }
  // The query is appended as written, so it must bring its own question mark and any encoding it
  // needs. The totals in the answer cover all matching documents, while "documents" holds one page
  // of them.
  json list(const std::string& query = "") {
    Answer a = get("/api/documents" + query, bearer(owner.idToken));
    EXPECT_EQ(a.status, 200) << a.body.dump();
    return a.body;
  }
  // Document numbers hold a space and a slash, and a bare slash would split the number into two
  // path segments. "FR 2099/1" becomes "FR%202099%2F1". Other reserved characters pass through
  // unchanged, so this suits document numbers and not free text.
  static std::string enc(const std::string& n) {
    std::string out;
    for (char c : n) out += c == ' ' ? "%20" : c == '/' ? "%2F" : std::string(1, c);
    return out;
  }
  // Read from the service's clock and not the machine's, since tests move the former and the
  // numbers must be compared with the year the service works in.
  std::string year() { return svc->clock().nowIso().substr(0, 4); }

  // The background test replaces the owner but leaves tenantId as SetUp set it, so after such a
  // change the company must be read from the owner.
  Owner owner;
  std::string tenantId;
};

// Threads alternate between the two stores, ten sales in each, yet the expected numbers are a
// single run from 1 to 20. The series therefore belongs to the company, and two stores selling at
// the same moment must draw from it in turn.
TEST_F(DocumentsTest, TwentyConcurrentEmissionsFromTwoStoresAreNumberedWithoutGapsOrRepeats) {
  const json stores = owner.user["stores"];
  // Sized before the threads start so that each writes to its own element and no lock is needed;
  // appending from the threads would be a data race. A sale that fails leaves its element empty,
  // and the empty string then breaks the comparison of sets.
  std::vector<std::string> numbers(20);
  std::vector<std::thread> threads;
  // Holds the threads back until all twenty exist, so that their requests overlap. Without it the
  // first sales could finish before the last thread was created.
  std::atomic<bool> go{false};
  for (int i = 0; i < 20; ++i)
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      const std::string store = stores[i % 2]["id"].get<std::string>();
      Answer a;
      // Tries again only when no answer came. The key stays the same between attempts, so a sale
      // that was issued but whose answer was lost comes back with its number and does not take a
      // second one.
      for (int attempt = 0; attempt < 5 && a.status == 0; ++attempt)
        a = emit(fr(), "chave-" + std::to_string(i), {{"X-Store-Id", store}});
      if (a.status == 201) numbers[i] = a.body["invoice"]["invoiceNumber"].get<std::string>();
    });
  go = true;
  for (auto& t : threads) t.join();
  // A set drops repeats, so two sales with the same number would leave 19 entries, and a gap would
  // bring in a number above 20. Either way it differs from the wanted set.
  std::set<std::string> got(numbers.begin(), numbers.end()), wanted;
  for (int n = 1; n <= 20; ++n) wanted.insert("FR " + year() + "/" + std::to_string(n));
  EXPECT_EQ(got, wanted);
  EXPECT_EQ(list()["total"], 20);
}

// The pro-forma between two receipts takes PF 1 and leaves the receipts at 1 and 2, so each type
// counts on its own.
TEST_F(DocumentsTest, SeriesArePerTypeAndCompany) {
  EXPECT_EQ(emit(fr(), "a").body["invoice"]["invoiceNumber"], "FR " + year() + "/1");
  json pf = fr();
  pf["invoiceType"] = "PROFORMA";
  pf.erase("paymentMethod");
  pf["validityDays"] = 15;
  EXPECT_EQ(emit(pf, "b").body["invoice"]["invoiceNumber"], "PF " + year() + "/1");
  EXPECT_EQ(emit(fr(), "c").body["invoice"]["invoiceNumber"], "FR " + year() + "/2");
  Owner other = makeOwner("outra@documentos.test");
  (void)svc->tenants().setFeKey(Reach::wholeCompany(other.user["tenantId"].get<std::string>()), std::string("selada"));
  // The key "a" was already used by the first company. The second company still gets a new
  // document of its own, numbered 1, so both the keys and the series are kept per company.
  Answer theirs = post("/api/invoices", fr(), bearer(other.idToken, {{"Idempotency-Key", "a"}}));
  EXPECT_EQ(theirs.body["invoice"]["invoiceNumber"], "FR " + year() + "/1");
}

TEST_F(DocumentsTest, ALostAnswerSentAgainIssuesNothingNew) {
  // One request under this path is to lose its answer. The sale is still carried out: the second
  // attempt is marked as a replay, which it could not be had the first been stopped before it was
  // written.
  ASSERT_EQ(post("/api/test/faults", {{"pathPrefix", "/api/invoices"}, {"kind", "drop"}, {"count", 1}}).status, 200);
  Answer lost = emit(fr(), "perdida");
  EXPECT_EQ(lost.status, 0);
  Answer again = emit(fr(), "perdida");
  ASSERT_EQ(again.status, 201) << again.body.dump();
  EXPECT_EQ(again.header("Idempotent-Replayed"), "true");
  EXPECT_EQ(again.body["invoice"]["invoiceNumber"], "FR " + year() + "/1");
  EXPECT_EQ(list()["total"], 1);
  // The next sale takes the next number: the replay used none.
  EXPECT_EQ(emit(fr(), "seguinte").body["invoice"]["invoiceNumber"], "FR " + year() + "/2");
}

// One key is one sale. Sent again as it was, it answers the document issued the first time; with
// another cart or customer it is refused and nothing is issued.
TEST_F(DocumentsTest, AKeySentAgainAnswersTheFirstDocumentOnlyForTheSameBody) {
  Answer first = emit(fr(), "k");
  ASSERT_EQ(first.status, 201);
  // Builds a fresh body and lets the caller alter it in place, so that cases do not share changes.
  auto with = [](const auto& change) {
    json b = fr();
    change(b);
    return b;
  };
  // The cases all use key "k", already bound to the first sale. The flag tells whether the body
  // should be answered with that sale or refused with 409.
  struct Case {
    const char* name;
    json body;
    bool replays;
  } cases[] = {
      {"the same body", fr(), true},
      {"its keys in another order", json::parse(fr().dump()), true},
      {"another line", fr(json::array({line("Mesa", 2, 50, 14)})), false},
      {"another quantity", fr(json::array({line("Cadeira", 2, 100, 14)})), false},
      {"another customer", with([](json& b) { b["customer"]["name"] = "Outro cliente"; }), false},
      {"a field added", with([](json& b) { b["notes"] = "corrigido"; }), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer again = emit(c.body, "k");
    if (c.replays) {
      EXPECT_EQ(again.status, 201);
      EXPECT_EQ(again.header("Idempotent-Replayed"), "true");
      // The whole answer is compared and not just the number, so a replay must give back the same
      // invoice data as the first time.
      EXPECT_EQ(again.body, first.body);
    } else {
      EXPECT_EQ(again.status, 409) << again.body.dump();
      EXPECT_EQ(again.body["code"], "IDEMPOTENCY_KEY_REUSED");
    }
    // Checked after each case, so an extra document is reported under the name of the case that
    // issued it.
    EXPECT_EQ(list()["total"], 1);
  }
  // A refused use of a key in another path binds it to nothing there.
  EXPECT_EQ(act(first.body["invoice"]["invoiceNumber"].get<std::string>(), "credit-note",
                {{"mode", "full"}, {"reason", "erro"}}, "k")
                .body["code"],
            "IDEMPOTENCY_KEY_REUSED");
}

// The cases share one key on purpose. Had a refusal bound it, the next case, with its different
// body, would meet the reused-key error in place of its own message, and the valid sale at the end
// could not go through under it.
TEST_F(DocumentsTest, EveryRefusalLeavesNothingWrittenAndBindsNoKey) {
  json noCustomer = fr();
  // A name of one space counts as missing, and both gaps are told in one message.
  noCustomer["customer"] = {{"name", " "}, {"nif", ""}};
  json badNif = fr();
  badNif["customer"]["nif"] = "12345";
  // One fault with two results: the quantity is not above 0, and neither is the total it gives, so
  // the message must list both in this order.
  json zeroQty = fr(json::array({line("Cadeira", 0, 100, 14)}));
  json exempt = fr(json::array({line("Livro", 1, 10, 0)}));
  json discount = fr();
  // The cart comes to 114, so a discount of 200 leaves -86. Both the discount and the total are
  // then reported.
  discount["discount"] = 200;
  // A line with a blank description is left out before the cart is judged. The answer is therefore
  // that a line is missing, although this one has a price and a quantity.
  json blank = fr(json::array({line("  ", 1, 10, 14)}));
  json pfNoValidity = fr();
  pfNoValidity["invoiceType"] = "PROFORMA";
  json phone = fr();
  phone["customer"]["phone"] = "+244 823 000 000";
  // The rate and payment-method messages come without the "Falta:" prefix that the others share;
  // clients see these texts, so the table compares them whole.
  json rate = fr(json::array({line("Cadeira", 1, 100, 15)}));
  json method = fr();
  method.erase("paymentMethod");
  const struct {
    const char* name;
    json body;
    int status;
    const char* text;
  } cases[] = {
      {"no customer", noCustomer, 400, "Falta: indique o cliente, indique o NIF do cliente."},
      {"bad tax id", badNif, 400, "Falta: NIF do cliente inválido (10 dígitos, BI ou 999999999)."},
      {"zero quantity", zeroQty, 400,
       "Falta: as quantidades têm de ser maiores que 0, o total tem de ser maior que 0."},
      {"exempt without code", exempt, 400, "Falta: indique o motivo de isenção (M00–M94)."},
      {"discount over total", discount, 400, "Falta: o desconto é maior que o total, o total tem de ser maior que 0."},
      {"blank lines only", blank, 400, "Falta: adicione pelo menos uma linha."},
      {"pro-forma without validity", pfNoValidity, 400, "Falta: indique a validade (1 a 365 dias)."},
      {"phone", phone, 400, "Falta: telefone do cliente incompleto."},
      {"rate", rate, 400, "Taxa de IVA inválida: use 14, 7, 5 ou 0."},
      {"payment method", method, 400, "Indique o método de pagamento."},
  };
  for (const auto& c : cases) {
    Answer a = emit(c.body, "mesma-chave");
    EXPECT_EQ(a.status, c.status) << c.name << a.body.dump();
    EXPECT_EQ(a.body.value("error", ""), c.text) << c.name;
  }
  EXPECT_EQ(list()["total"], 0);
  // The key was never bound and no number was used.
  Answer ok = emit(fr(), "mesma-chave");
  ASSERT_EQ(ok.status, 201);
  // An empty header shows that this was issued as new and was not taken for a repeat of one of the
  // refusals.
  EXPECT_EQ(ok.header("Idempotent-Replayed"), "");
  EXPECT_EQ(ok.body["invoice"]["invoiceNumber"], "FR " + year() + "/1");
}

// Two separate gates are tested in turn: what the company needs before it may issue a fiscal
// document, then what a user's permissions allow. The key is removed first, since SetUp gave the
// company one.
TEST_F(DocumentsTest, FiscalDocumentsNeedTheKeyOrTheInternalModeAndInvoicesTheCreditPermission) {
  (void)svc->tenants().setFeKey(Reach::wholeCompany(tenantId), std::nullopt);
  Answer refused = emit(fr(), "x");
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body["error"], "FR e FT exigem a chave AGT.");
  // With the key still missing, the internal mode is enough to issue. The document is marked
  // INTERNO and not PENDING, so it does not wait for the tax authority.
  svc->tenants().setFeMode(Reach::wholeCompany(tenantId), "interno");
  Answer internal = emit(fr(), "y");
  ASSERT_EQ(internal.status, 201);
  EXPECT_EQ(internal.body["invoice"]["agtStatus"], "INTERNO");
  EXPECT_EQ(internal.body["invoice"]["internal"], true);

  // By now the company can issue, so the 403 for the FT comes from this user's permissions. "sell"
  // alone covers a receipt paid on the spot, but not an invoice that leaves the customer in debt.
  json seller = makeUser(
      {{"email", "caixa@documentos.test"}, {"tenantId", tenantId}, {"owner", false}, {"permissions", {"sell"}}});
  const std::string token = signIn("caixa@documentos.test").value("idToken", "");
  json ft = fr();
  ft["invoiceType"] = "FT";
  EXPECT_EQ(post("/api/invoices", ft, bearer(token, {{"Idempotency-Key", "z"}})).status, 403);
  EXPECT_EQ(post("/api/invoices", fr(), bearer(token, {{"Idempotency-Key", "w"}})).status, 201);
}

TEST_F(DocumentsTest, FiguresAreRecomputedFromTheLines) {
  json body = fr(json::array({line("A", 1, 100, 14), line("B", 1, 30, 0)}));
  body["discount"] = 3;
  body["scheme"] = "M00";
  body["total"] = 1;  // never believed
  body["subtotal"] = 1;
  Answer a = emit(body, "f");
  ASSERT_EQ(a.status, 201) << a.body.dump();
  const json& inv = a.body["invoice"];
  // 130 without VAT, plus 14 of VAT on the first line, less the discount of 3, gives 141. The
  // stored VAT is the figure before the discount; the printed summary spreads the discount and
  // shows 13,70 for the same cart.
  EXPECT_DOUBLE_EQ(inv["subtotal"].get<double>(), 130);
  EXPECT_DOUBLE_EQ(inv["taxes"].get<double>(), 14);
  EXPECT_DOUBLE_EQ(inv["total"].get<double>(), 141);
  EXPECT_EQ(inv["scheme"], "M00");
  EXPECT_EQ(inv["agtStatus"], "PENDING");
}

// The document of the credit examples: 2 x 100.00 at 14 %, 1 x 50.00 at 0 %, discount 10: 268.00.
TEST_F(DocumentsTest, CreditNotesStayWithinWhatRemainsAndCancelTheDocumentAtTheEnd) {
  // The lines come to 228 and 50 with VAT, 278 together, and the discount brings that to 268.
  // Credits carry their share of the discount, which is why they do not match the line prices
  // below.
  json body = fr(json::array({line("A", 2, 100, 14), line("B", 1, 50, 0)}));
  body["discount"] = 10;
  body["scheme"] = "M10";
  const std::string number = emit(body, "d").body["invoice"]["invoiceNumber"].get<std::string>();
  EXPECT_DOUBLE_EQ(lookup(number)["total"].get<double>(), 268);

  // One of the two units is worth 114 with VAT. Its share of the discount is 10 × 114 / 278 =
  // 4.10, so 109.90 is credited.
  Answer one = act(
      number, "credit-note",
      {{"mode", "lines"}, {"lines", {{{"index", 0}, {"quantity", 1}}}}, {"reason", "devolução"}, {"restock", true}},
      "nc1");
  ASSERT_EQ(one.status, 201) << one.body.dump();
  EXPECT_DOUBLE_EQ(one.body["invoice"]["total"].get<double>(), 109.90);
  EXPECT_EQ(one.body["invoice"]["creditedFrom"], number);
  EXPECT_EQ(one.body["invoice"]["invoiceNumber"], "NC " + year() + "/1");
  json d = lookup(number);
  EXPECT_DOUBLE_EQ(d["creditedTotal"].get<double>(), 109.90);
  EXPECT_EQ(d["creditStatus"], "RECTIFICADA");
  // One entry for each line of the original in the same order, counting units and not money; a
  // line not touched yet stands at 0.
  EXPECT_EQ(d["creditedQty"], json::array({1.0, 0.0}));

  // At this point one unit of the first line, the whole second line and 158.10 remain. The manual
  // case is 138.69 × 1.14 = 158.1066, which rounds to 158.11 and is 0.01 too much. The
  // short-reason case also asks for a whole credit after a partial one, so its message shows that
  // the reason is checked first.
  const struct {
    const char* name;
    json body;
    const char* text;
  } refusals[] = {
      {"more than remains on a line",
       {{"mode", "lines"}, {"lines", {{{"index", 0}, {"quantity", 1.5}}}}, {"reason", "erro"}},
       "Não pode creditar mais do que falta em cada linha."},
      {"whole after a partial one",
       {{"mode", "full"}, {"reason", "erro"}},
       "Esta factura já tem notas de crédito: já não se anula toda, mas pode rectificar o que falta."},
      {"manual over the remaining total",
       {{"mode", "manual"}, {"items", {line("Acerto", 1, 138.69, 14)}}, {"reason", "erro"}},
       "A nota de crédito não pode passar o que falta creditar (158,10 Kz)."},
      {"short reason", {{"mode", "full"}, {"reason", "ok"}}, "Indique o motivo."},
      {"no line",
       {{"mode", "lines"}, {"lines", json::array()}, {"reason", "erro"}},
       "Indique quanto retira de pelo menos uma linha."},
  };
  for (const auto& r : refusals) {
    // A separate key for each case; with a shared one, a refusal could come from the key and hide
    // the rule under test.
    Answer a = act(number, "credit-note", r.body, std::string("k-") + r.name);
    EXPECT_GE(a.status, 400) << r.name;
    EXPECT_EQ(a.body.value("error", ""), r.text) << r.name;
  }
  // The one credit note from before is still the only one, so none of the refused attempts was
  // attached to the document.
  EXPECT_EQ(lookup(number)["credits"].size(), 1u);

  // 0.009 over is still within; the rest by lines closes every line and takes exactly what remains.
  Answer rest = act(number, "credit-note",
                    {{"mode", "lines"},
                     {"lines", {{{"index", 0}, {"quantity", 1}}, {{"index", 1}, {"quantity", 1}}}},
                     {"reason", "devolução do resto"}},
                    "nc2");
  ASSERT_EQ(rest.status, 201) << rest.body.dump();
  // The units left are worth 114 + 50 = 164, less their 5.90 of the discount. 109.90 + 158.10 is
  // exactly 268, so rounding leaves no remainder that would keep the document from being
  // cancelled.
  EXPECT_DOUBLE_EQ(rest.body["invoice"]["total"].get<double>(), 158.10);
  d = lookup(number);
  EXPECT_EQ(d["creditStatus"], "ANULADA");
  EXPECT_EQ(d["credits"].size(), 2u);
  Answer after = act(number, "credit-note", {{"mode", "manual"}, {"items", {line("x", 1, 1, 14)}}, {"reason", "mais"}},
                     "nc3");
  EXPECT_EQ(after.status, 409);
  EXPECT_EQ(after.body["error"], "Esta factura já foi anulada por notas de crédito.");
  // Replaying the first credit note's key answers it again and credits nothing more.
  Answer replay = act(
      number, "credit-note",
      {{"mode", "lines"}, {"lines", {{{"index", 0}, {"quantity", 1}}}}, {"reason", "devolução"}, {"restock", true}},
      "nc1");
  // The document is cancelled by now and a new credit note is refused, yet this request gets its
  // old answer. The key must therefore be looked up before the state of the document is checked.
  EXPECT_EQ(replay.body["invoice"]["invoiceNumber"], "NC " + year() + "/1");
  EXPECT_DOUBLE_EQ(lookup(number)["creditedTotal"].get<double>(), 268);
}

// The receipt counts 114 in the fiscal total and its credit note takes 114 away, so the list comes
// to 0 although both documents stay in it.
TEST_F(DocumentsTest, AWholeCreditNoteCancelsAndCountsAgainstTheFiscalTotal) {
  const std::string number = emit(fr(), "d").body["invoice"]["invoiceNumber"].get<std::string>();
  Answer nc = act(number, "credit-note", {{"mode", "full"}, {"reason", "emitida por engano"}, {"restock", false}}, "n");
  ASSERT_EQ(nc.status, 201) << nc.body.dump();
  EXPECT_DOUBLE_EQ(nc.body["invoice"]["total"].get<double>(), 114);
  EXPECT_EQ(lookup(number)["creditStatus"], "ANULADA");
  EXPECT_NEAR(list()["fiscalTotal"].get<double>(), 0, 1e-9);
  // The credit note's own number is used here: a credit note cannot be credited in turn.
  EXPECT_EQ(act(nc.body["invoice"]["invoiceNumber"].get<std::string>(), "credit-note",
                {{"mode", "full"}, {"reason", "outra"}}, "m")
                .body["error"],
            "Só uma Factura-Recibo ou uma Factura levam nota de crédito.");
}

TEST_F(DocumentsTest, ConversionsMakeOneReceiptAndAnswerItAgain) {
  json pf = fr();
  pf["invoiceType"] = "PROFORMA";
  pf.erase("paymentMethod");
  pf["validityDays"] = 30;
  const std::string pfNo = emit(pf, "pf").body["invoice"]["invoiceNumber"].get<std::string>();
  // A pro-forma says nothing about payment, so converting it needs a method. The invoice further
  // down is converted without one.
  EXPECT_EQ(act(pfNo, "convert-to-receipt").body["error"], "Indique como o cliente pagou.");
  Answer conv = act(pfNo, "convert-to-receipt", {{"paymentMethod", "Dinheiro"}});
  ASSERT_EQ(conv.status, 200) << conv.body.dump();
  const std::string frNo = conv.body["invoice"]["invoiceNumber"].get<std::string>();
  EXPECT_EQ(conv.body["invoice"]["convertedFrom"], pfNo);
  EXPECT_EQ(conv.body["invoice"]["paymentMethod"], "Dinheiro");
  json p = lookup(pfNo);
  EXPECT_EQ(p["status"], "CONVERTED");
  EXPECT_EQ(p["convertedTo"], frNo);
  // No key is sent, and even the payment method differs, yet the first receipt comes back. The
  // link kept in convertedTo is what stops a second receipt, and the first payment method stands.
  EXPECT_EQ(act(pfNo, "convert-to-receipt", {{"paymentMethod", "TPA"}}).body["invoice"]["invoiceNumber"], frNo);

  json ft = fr();
  ft["invoiceType"] = "FT";
  const std::string ftNo = emit(ft, "ft").body["invoice"]["invoiceNumber"].get<std::string>();
  Answer recibo = act(ftNo, "convert-to-receipt");
  ASSERT_EQ(recibo.status, 200) << recibo.body.dump();
  EXPECT_EQ(lookup(ftNo)["status"], "CONVERTED");
  // Once an invoice is paid, the receipt is the document to correct. The refusal names it so that
  // the user knows where to go.
  EXPECT_EQ(act(ftNo, "credit-note", {{"mode", "full"}, {"reason", "erro"}}, "c").body["error"],
            "Já foi paga: anule ou rectifique o recibo " + recibo.body["invoice"]["invoiceNumber"].get<std::string>() +
                ".");
  // Pro-forma 0, its receipt 114, the invoice 114 and not its receipt again.
  EXPECT_NEAR(list()["fiscalTotal"].get<double>(), 228, 1e-9);
  // The pro-forma, its receipt, the invoice and its receipt. Asking twice for the first conversion
  // added nothing.
  EXPECT_EQ(list()["total"], 4);
}

TEST_F(DocumentsTest, AProFormaAtOrBelowZeroIsNeverConverted) {
  // A pro-forma may be issued with a total of 0, whereas a receipt of 0 is refused. The conversion
  // therefore needs its own check, or it would be a way round that rule.
  json pf = fr(json::array({line("Oferta", 1, 0, 14)}));
  pf["invoiceType"] = "PROFORMA";
  pf.erase("paymentMethod");
  pf["validityDays"] = 30;
  const std::string zero = emit(pf, "pf0").body["invoice"]["invoiceNumber"].get<std::string>();
  // One of -0,01 Kz, as an older editor let through.
  pf["items"] = json::array({line("Caixa", 1.003, 100.34, 0)});
  pf["scheme"] = "M00";
  pf["discount"] = 100.64;
  const std::string below = emit(pf, "pf1").body["invoice"]["invoiceNumber"].get<std::string>();
  // The negative total is written straight into the stored document, because the point is how
  // conversion treats a row that already holds one, whatever the rules at issue say.
  json stored = lookup(below);
  stored["total"] = -0.01;
  svc->documents().save(tenantId, stored);
  for (const std::string& number : {zero, below}) {
    Answer a = act(number, "convert-to-receipt", {{"paymentMethod", "Dinheiro"}});
    EXPECT_EQ(a.status, 409) << number << a.body.dump();
    EXPECT_EQ(a.body["code"], "NOT_CONVERTIBLE") << number;
    EXPECT_EQ(a.body["error"], "Só se converte em Factura-Recibo um documento de total maior que 0.") << number;
    // A refused conversion must leave the document as it was: still ISSUED, with no link to a
    // receipt that does not exist.
    EXPECT_EQ(lookup(number)["status"], "ISSUED") << number;
  }
  EXPECT_EQ(list()["total"], 2);  // no receipt issued
}

TEST_F(DocumentsTest, AnInvoiceWithAPartialCreditNoteConvertsIntoAReceiptOfWhatIsLeft) {
  // 2 × 100 at 14 % and 1 × 50 exempt, 10 off: 268. One unit of the first comes back: 109,90.
  json ft = fr(json::array({line("Cadeira", 2, 100, 14), line("Livro", 1, 50, 0)}));
  ft["invoiceType"] = "FT";
  ft["scheme"] = "M00";
  ft["discount"] = 10;
  const std::string ftNo = emit(ft, "ft").body["invoice"]["invoiceNumber"].get<std::string>();
  Answer nc = act(ftNo, "credit-note",
                  {{"mode", "lines"}, {"lines", {{{"index", 0}, {"quantity", 1}}}}, {"reason", "devolvida"}}, "nc");
  ASSERT_EQ(nc.status, 201) << nc.body.dump();
  // EXPECT_EQ on a double allows no tolerance, unlike EXPECT_DOUBLE_EQ. The figure has to be
  // rounded to the value nearest 109.9, and a sum with a binary remainder in its last digits would
  // fail. The receipt's total and discount below are held to the same.
  EXPECT_EQ(nc.body["invoice"]["total"], 109.9);
  // Taken after the credit note and before the conversion, so the comparison at the end isolates
  // what the receipt adds.
  const double fiscalBefore = list()["fiscalTotal"].get<double>();

  Answer conv = act(ftNo, "convert-to-receipt");
  ASSERT_EQ(conv.status, 200) << conv.body.dump();
  const json& receipt = conv.body["invoice"];
  EXPECT_EQ(receipt["total"], 158.1);
  ASSERT_EQ(receipt["items"].size(), 2u);
  // The receipt lists what the customer keeps: 2 - 1 = 1 of the first line and 1 - 0 = 1 of the
  // second.
  EXPECT_EQ(receipt["items"][0]["quantity"], 1);
  EXPECT_EQ(receipt["items"][1]["quantity"], 1);
  // 114 + 50 with VAT, less what is left to pay.
  EXPECT_EQ(receipt["discount"], 5.9);
  EXPECT_EQ(receipt["convertedFrom"], ftNo);
  EXPECT_EQ(lookup(ftNo)["status"], "CONVERTED");
  // The invoice counted already: its receipt adds nothing to the fiscal total.
  EXPECT_NEAR(list()["fiscalTotal"].get<double>(), fiscalBefore, 1e-9);

  // One cancelled whole by its credit notes is not converted.
  const std::string gone = emit(ft, "ft2").body["invoice"]["invoiceNumber"].get<std::string>();
  ASSERT_EQ(act(gone, "credit-note", {{"mode", "full"}, {"reason", "desistiu"}}, "nc2").status, 201);
  Answer refused = act(gone, "convert-to-receipt");
  EXPECT_EQ(refused.status, 409) << refused.body.dump();
  EXPECT_EQ(refused.body["error"], "Esta factura já foi anulada por notas de crédito.");
}

// Three equal sales take different paths: a waits for its answer, b is rejected, and c fails to be
// submitted and is sent again. The order matters, since the counts at the end depend on which of
// them are still waiting.
TEST_F(DocumentsTest, TaxAuthorityLifeCycle) {
  const std::string a = emit(fr(), "a").body["invoice"]["invoiceNumber"].get<std::string>();
  const std::string b = emit(fr(), "b").body["invoice"]["invoiceNumber"].get<std::string>();
  const std::string c = emit(fr(), "c").body["invoice"]["invoiceNumber"].get<std::string>();
  // All three are asked about, but the delay of 3600 seconds has not passed, so nothing changes.
  Answer r = post("/api/invoices/refresh-pending", json::object(), bearer(owner.idToken));
  EXPECT_EQ(r.body["checked"], 3);
  EXPECT_EQ(r.body["updated"], 0);

  // "now" settles the document at once without moving the clock, so the other two stay as they
  // were.
  ASSERT_EQ(post("/api/test/agt", {{"invoiceNumber", b}, {"outcome", "REJECTED"}, {"now", true}}, bearer(owner.idToken))
                .status,
            200);
  json rb = lookup(b);
  EXPECT_EQ(rb["agtStatus"], "REJECTED");
  EXPECT_EQ(rb["agtErrors"][0]["codigo"], "E-AGT-301");
  EXPECT_TRUE(rb["agtDocumentNo"].is_null());

  post("/api/test/agt", {{"invoiceNumber", c}, {"outcome", "SUBMIT_FAILED"}, {"now", true}}, bearer(owner.idToken));
  EXPECT_EQ(lookup(c)["agtStatus"], "SUBMIT_FAILED");
  // For a document that failed to be submitted, asking for its status sends it again. It goes back
  // to PENDING and waits like a new one.
  Answer again = act(c, "fe-status");
  EXPECT_EQ(again.body["resubmitted"], true);
  EXPECT_EQ(again.body["agtStatus"], "PENDING");

  // The delay runs out (the service clock moves on): the next check validates both.
  post("/api/test/clock", {{"advanceSeconds", 3601}});
  r = post("/api/invoices/refresh-pending", json::object(), bearer(owner.idToken));
  // Only a and c are waiting. The rejection of b is final, so it is not asked about again.
  EXPECT_EQ(r.body["checked"], 2);
  EXPECT_EQ(r.body["updated"], 2);
  json ra = lookup(a);
  EXPECT_EQ(ra["agtStatus"], "VALID");
  EXPECT_FALSE(ra["agtDocumentNo"].get<std::string>().empty());
  EXPECT_NE(ra["qrData"].get<std::string>().find("consultar-fe?emissor="), std::string::npos);
  EXPECT_EQ(lookup(c)["agtStatus"], "VALID");
  Answer view = get("/api/invoices/" + enc(a), bearer(owner.idToken));
  EXPECT_EQ(view.body["invoice"]["agtStatus"], "VALID");
  EXPECT_EQ(view.body["invoice"]["customer"]["nif"], "5000000000");

  json pf = fr();
  pf["invoiceType"] = "PROFORMA";
  pf["validityDays"] = 5;
  // A pro-forma is not a fiscal document and is not sent to the tax authority. Its status is null,
  // not PENDING, and a refresh has nothing to ask about it.
  EXPECT_TRUE(emit(pf, "pf").body["invoice"]["agtStatus"].is_null());
  EXPECT_EQ(get("/api/invoices/FR%202099%2F1", bearer(owner.idToken)).status, 404);
}

TEST_F(DocumentsTest, RefreshTellsAnswersThatCameInBetweenCalls) {
  const std::string a = emit(fr(), "a").body["invoice"]["invoiceNumber"].get<std::string>();
  const std::string b = emit(fr(), "b").body["invoice"]["invoiceNumber"].get<std::string>();
  // The tax authority answers a before anybody asks (the background step).
  post("/api/test/agt", {{"invoiceNumber", a}, {"now", true}}, bearer(owner.idToken));
  // "checked" and "updated" speak of this call alone: b was asked about and did not change. The
  // list of documents is wider and also tells of a, whose answer came in earlier, so a client that
  // missed it can still catch up.
  Answer r = post("/api/invoices/refresh-pending", json::object(), bearer(owner.idToken));
  EXPECT_EQ(r.body["checked"], 1);
  EXPECT_EQ(r.body["updated"], 0);
  // Keyed by number so that the checks do not depend on the order in which the documents are told.
  std::map<std::string, json> told;
  for (const auto& d : r.body["documents"]) told[d["invoiceNumber"].get<std::string>()] = d;
  ASSERT_EQ(told.size(), 2u) << r.body.dump();
  EXPECT_EQ(told[a]["agtStatus"], "VALID");
  EXPECT_EQ(told[a]["agtDocumentNo"], lookup(a)["agtDocumentNo"]);
  EXPECT_EQ(told[b]["agtStatus"], "PENDING");

  // Ten minutes on, an old answer is no news; the waiting one is still told.
  post("/api/test/clock", {{"advanceSeconds", 601}});
  r = post("/api/invoices/refresh-pending", json::object(), bearer(owner.idToken));
  // 601 seconds is past the ten minutes but well short of the 3600-second delay, so b is still
  // waiting and only a drops out.
  ASSERT_EQ(r.body["documents"].size(), 1u) << r.body.dump();
  EXPECT_EQ(r.body["documents"][0]["invoiceNumber"], b);
  EXPECT_EQ(get("/api/invoices/FR%202099%2F1", bearer(owner.idToken)).status, 404);
}

// The service is started again with no delay and a step every 50 ms, and the owner and the tax key
// are set up anew for it.
TEST_F(DocumentsTest, TheBackgroundStepAnswersOnceTheDelayRunsOut) {
  Settings s = testSettings();
  s.agtDelaySeconds = 0;
  s.agtStepMs = 50;
  start(s);
  owner = makeOwner("fundo@documentos.test");
  (void)svc->tenants().setFeKey(Reach::wholeCompany(owner.user["tenantId"].get<std::string>()), std::string("selada"));
  const std::string n = emit(fr(), "bg").body["invoice"]["invoiceNumber"].get<std::string>();
  std::string state;
  // Polls for up to 200 × 50 ms, about ten seconds, and stops at the first VALID. It only looks
  // the document up and asks for no refresh or status check, so the change comes from the step
  // itself.
  for (int i = 0; i < 200 && state != "VALID"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    state = lookup(n)["agtStatus"].get<std::string>();
  }
  EXPECT_EQ(state, "VALID");
}

// Stock goes 3, then 1 after a sale of two, and back to 3 after the credit. The second sale also
// wants two and finds one, so it is refused whole: no document is issued and the remaining unit is
// not taken.
TEST_F(DocumentsTest, SalesTakeStockBeyondItNothingIsIssuedAndARestockingCreditPutsItBack) {
  json body{{"name", "Arroz 5 kg"}, {"type", "fisico"}, {"price", 100}, {"iva", 14}, {"stock", 3}};
  Answer p = post("/api/products", body, bearer(owner.idToken));
  ASSERT_EQ(p.status, 201) << p.body.dump();
  const std::string product = p.body["item"]["id"].get<std::string>();
  // The sales below name no store, and the level is read in the first one, so that is where a sale
  // without X-Store-Id is expected to take its stock from.
  const std::string store = owner.user["stores"][0]["id"].get<std::string>();
  json item = line("Arroz 5 kg", 2, 100, 14);
  // This id is what ties the line to stock; the description alone does not.
  item["productId"] = product;
  const std::string n = emit(fr(json::array({item})), "s1").body["invoice"]["invoiceNumber"].get<std::string>();
  EXPECT_DOUBLE_EQ(svc->stock().level(tenantId, store, product), 1);
  Answer short_ = emit(fr(json::array({item})), "s2");
  EXPECT_EQ(short_.status, 409);
  EXPECT_EQ(short_.body["error"], "Falta: só há 1 de Arroz 5 kg nesta loja.");
  EXPECT_EQ(list()["total"], 1);
  ASSERT_EQ(
      act(n, "credit-note",
          {{"mode", "lines"}, {"lines", {{{"index", 0}, {"quantity", 2}}}}, {"reason", "devolução"}, {"restock", true}},
          "r")
          .status,
      201);
  EXPECT_DOUBLE_EQ(svc->stock().level(tenantId, store, product), 3);
}

// The invoice is 114 and the credit takes off 10 × 1.14 = 11.40, so 102.60 is owed. The receipt
// was paid when issued: it appears among the three documents but adds nothing to the debt and is
// not listed as open.
TEST_F(DocumentsTest, TheCustomerStatementShowsWhatInvoicesOwe) {
  Answer c = post("/api/customers", customer(), bearer(owner.idToken));
  ASSERT_EQ(c.status, 201) << c.body.dump();
  json ft = fr(json::array({line("Serviço", 1, 100, 14)}));
  ft["invoiceType"] = "FT";
  const std::string n = emit(ft, "ft").body["invoice"]["invoiceNumber"].get<std::string>();
  act(n, "credit-note", {{"mode", "manual"}, {"items", {line("Acerto", 1, 10, 14)}}, {"reason", "acerto"}}, "nc");
  emit(fr(), "fr");
  Answer s = get("/api/customers/" + c.body["item"]["id"].get<std::string>() + "/statement", bearer(owner.idToken));
  ASSERT_EQ(s.status, 200) << s.body.dump();
  EXPECT_NEAR(s.body["owed"].get<double>(), 102.60, 1e-9);
  ASSERT_EQ(s.body["open"].size(), 1u);
  EXPECT_EQ(s.body["open"][0]["invoiceNumber"], n);
  EXPECT_EQ(s.body["documents"].size(), 3u);
}

TEST_F(DocumentsTest, PrintedTellsACopyFromTheSecondCallOn) {
  const std::string n = emit(fr(), "p").body["invoice"]["invoiceNumber"].get<std::string>();
  // The first printing is the original. No key is sent, so the second call counts as another
  // printing and not as a repeat of the first.
  EXPECT_EQ(act(n, "printed").body["copy"], false);
  EXPECT_EQ(act(n, "printed").body["copy"], true);
  EXPECT_EQ(lookup(n)["printCount"], 2);
}

TEST_F(DocumentsTest, ListFiltersPagesAndFiscalTotal) {
  for (int i = 0; i < 3; ++i) emit(fr(), "fr" + std::to_string(i));
  json other = fr();
  other["customer"] = {{"name", "Zé Mateus"}, {"nif", "999999999"}};
  emit(other, "ze");
  // Four documents at two a page make two pages. The fiscal total is 4 × 114 = 456, so it covers
  // every match and not just the two rows shown.
  json page = list("?pageSize=2&page=1");
  EXPECT_EQ(page["total"], 4);
  EXPECT_EQ(page["documents"].size(), 2u);
  EXPECT_EQ(page["documents"][0]["invoiceNumber"], "FR " + year() + "/4");  // newest first
  EXPECT_EQ(page["pages"], 2);
  EXPECT_NEAR(page["fiscalTotal"].get<double>(), 456, 1e-9);
  // The customer is "Zé Mateus", so the search ignores case. The fiscal total follows the filter
  // as well: 114 for the one match.
  json found = list("?q=mateus");
  EXPECT_EQ(found["total"], 1);
  EXPECT_NEAR(found["fiscalTotal"].get<double>(), 114, 1e-9);
  EXPECT_EQ(list("?type=FT")["total"], 0);
  EXPECT_EQ(list("?month=" + svc->clock().nowIso().substr(0, 7))["total"], 4);
  EXPECT_EQ(get("/api/documents?month=2026-13", bearer(owner.idToken)).status, 400);
  // The export is not cut into pages: the four matches come back in one answer.
  Answer all = get("/api/documents/export?q=FR", bearer(owner.idToken));
  EXPECT_EQ(all.body["documents"].size(), 4u);
}

// A month of the list is Luanda's (UTC+1): a sale at 22:59 UTC on a month's last day is of that
// month, one at 23:30 of the next, in the rows listed as in their count.
TEST_F(DocumentsTest, TheListsMonthIsLuandas) {
  const int64_t now = msFromIso(svc->clock().nowIso()).value();
  const std::string month = isoFromMs(now).substr(0, 7);
  const std::string next = addMonths(month, 1);
  const int64_t midnight = msFromIso(next + "-01T00:00:00.000Z").value();
  // 61 minutes before midnight UTC is 22:59 UTC, 23:59 in Luanda. The clock takes whole seconds,
  // so the milliseconds are divided away.
  svc->clock().advanceSeconds((midnight - 61 * 60 * 1000 - now) / 1000);
  const std::string before = emit(fr(), "antes").body["invoice"]["invoiceNumber"].get<std::string>();
  // 31 minutes later it is 23:30 UTC, still the old month there, but 00:30 on the first of the
  // next month in Luanda. A month taken from the UTC date would put both sales together.
  svc->clock().advanceSeconds(31 * 60);
  const std::string after = emit(fr(), "depois").body["invoice"]["invoiceNumber"].get<std::string>();
  // Each month is asked for alone and together with a type, so that the combined filter is held to
  // the same month boundary.
  const struct {
    std::string query, number;
  } cases[] = {{"?month=" + month, before},
               {"?month=" + next, after},
               {"?type=FR&month=" + month, before},
               {"?type=FR&month=" + next, after}};
  for (const auto& c : cases) {
    const json page = list(c.query);
    EXPECT_EQ(page["total"], 1) << c.query;
    // Stops the test before the first row is read, since indexing an empty array below would not
    // be a clean failure.
    ASSERT_EQ(page["documents"].size(), 1u) << c.query << page.dump();
    EXPECT_EQ(page["documents"][0]["invoiceNumber"], c.number) << c.query;
  }
}

// The list's count and fiscal total come from totals the database keeps with every write: under
// every filter they must be what the documents themselves add up to, also after a document moved
// to another month or store.
TEST_F(DocumentsTest, ListFiguresAreWhatTheMatchingDocumentsAddUpTo) {
  const std::string store2 = owner.user["stores"][1]["id"].get<std::string>();
  json ft = fr(json::array({line("Mesa", 2, 250.5, 14)}));
  ft["invoiceType"] = "FT";
  json pf = fr();
  pf["invoiceType"] = "PROFORMA";
  pf.erase("paymentMethod");
  pf["validityDays"] = 15;
  emit(fr(), "a");
  emit(ft, "b", {{"X-Store-Id", store2}});
  emit(pf, "c");
  const std::string credited = emit(fr(json::array({line("Livro", 3, 33.33, 14)})), "d", {{"X-Store-Id", store2}})
                                   .body["invoice"]["invoiceNumber"]
                                   .get<std::string>();
  ASSERT_EQ(act(credited, "credit-note", {{"mode", "full"}, {"reason", "devolvido"}}, "e").status, 201);
  const std::string proforma = "PF " + year() + "/1";
  ASSERT_EQ(act(proforma, "convert-to-receipt", {{"paymentMethod", "TPA"}}, "f").status, 200);
  {
    // The row is moved with plain SQL, past the service's own code. The kept totals must follow
    // the write to the table itself: take the document out of its old month and store, and add it
    // to the new ones. The block ends the statement before the lists are read.
    Stmt moved(svc->db(), "UPDATE documents SET month = '2025-01', store_id = ? WHERE tenant_id = ? AND number = ?");
    moved.bindAll(store2, tenantId, "FR " + year() + "/1").run();
  }
  // The reference for the figures: it counts and sums the matching rows directly, without the kept
  // totals. COALESCE is needed because SUM over no rows is NULL and not 0.
  auto scanned = [&](const std::string& where, const std::string& bind) {
    Stmt q(svc->db(),
           "SELECT COUNT(*), COALESCE(SUM(fiscal_amount), 0) FROM documents WHERE tenant_id = ?1 AND (" + where + ")");
    q.bindAll(tenantId, bind);
    q.step();
    return std::pair{q.integer(0), q.real(1)};
  };
  const std::string month = svc->clock().nowIso().substr(0, 7);
  // Each filter of the list is paired with the condition that should pick the same rows. The one
  // without a filter uses "?2 = ?2", which is true for the bound text and keeps the second
  // parameter in the statement, since two values are bound in every case.
  const struct {
    std::string query, where, bind;
  } cases[] = {
      {"", "?2 = ?2", ""},
      {"?type=FR", "type = ?2", "FR"},
      {"?type=NC", "type = ?2", "NC"},
      {"?type=PROFORMA", "type = ?2", "PROFORMA"},
      {"?month=2025-01", "month = ?2", "2025-01"},
      {"?month=" + month, "month = ?2", month},
      {"?type=FR&month=" + month, "type = 'FR' AND month = ?2", month},
      {"?q=Kianda", "customer_name LIKE '%' || ?2 || '%'", "Kianda"},
  };
  for (const auto& c : cases) {
    const json page = list(c.query);
    const auto [count, fiscal] = scanned(c.where, c.bind);
    EXPECT_EQ(page["total"], count) << c.query;
    EXPECT_NEAR(page["fiscalTotal"].get<double>(), fiscal, 1e-6) << c.query;
  }
  // The three first sales, the receipt to be credited, its credit note and the receipt made from
  // the pro-forma.
  EXPECT_EQ(list()["total"], 6);
  // A member of one store sees that store's figures only.
  makeUser({{"email", "loja2@documentos.test"},
            {"owner", false},
            {"tenantId", tenantId},
            {"permissions", {"sell"}},
            {"storeIds", {store2}}});
  Answer theirs = get("/api/documents", bearer(signIn("loja2@documentos.test")["idToken"], {{"X-Store-Id", store2}}));
  ASSERT_EQ(theirs.status, 200) << theirs.body.dump();
  const auto [count, fiscal] = scanned("store_id = ?2", store2);
  EXPECT_EQ(theirs.body["total"], count);
  EXPECT_EQ(count, 4);  // the FT, the credited FR, its credit note (booked in the FR's store) and the FR moved there
  EXPECT_NEAR(theirs.body["fiscalTotal"].get<double>(), fiscal, 1e-6);
}

// What a poppler tool says of the PDF ("pdftotext -layout", "pdfinfo").
std::string pdfTool(const std::string& pdf, const std::string& tool, const std::string& out = " -") {
  // Must be a writable array: mkstemp puts the name it chose in place of the X's. It also creates
  // the file, so parallel runs do not share one.
  char path[] = "/tmp/zuv-doc-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "";
  ::close(fd);
  // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
  // and the file closed before the tool opens it.
  std::ofstream(path, std::ios::binary) << pdf;
  std::string text;
  // The default " -" sends pdftotext's result to standard output; pdfinfo writes there by itself
  // and is given an empty string. The tool's errors are dropped, so a missing tool shows up as
  // empty text and as failed checks in the callers.
  if (FILE* p = popen((tool + " " + std::string(path) + out + " 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    pclose(p);
  }
  std::remove(path);
  return text;
}

std::string pdfText(const std::string& pdf) { return pdfTool(pdf, "pdftotext -layout"); }

// The first page in points, as pdfinfo reads it.
std::pair<double, double> pdfPagePoints(const std::string& pdf) {
  // Kept in a variable because the match refers into this string, which must outlive it.
  const std::string info = pdfTool(pdf, "pdfinfo", "");
  std::smatch m;
  // {0, 0} stands for output that could not be read, and no comparison with a paper size will
  // accept it.
  if (!std::regex_search(info, m, std::regex(R"(Page size:\s+([\d.]+) x ([\d.]+) pts)"))) return {0, 0};
  return {std::stod(m[1]), std::stod(m[2])};
}

TEST_F(DocumentsTest, ThePdfHoldsTheNumberTheLinesAndTheTotals) {
  json body = fr(json::array({line("Cadeira de escritório", 1, 100, 14), line("Livro", 1, 30, 0)}));
  body["discount"] = 3;
  body["scheme"] = "M00";
  const std::string n = emit(body, "pdf").body["invoice"]["invoiceNumber"].get<std::string>();
  // Settled before the PDF is fetched, because the text "Validada pela AGT" is looked for in it.
  post("/api/test/agt", {{"invoiceNumber", n}, {"now", true}}, bearer(owner.idToken));
  // A client of its own, because this answer is a PDF whose bytes and headers are checked
  // directly, not a JSON body.
  httplib::Client cli("127.0.0.1", port);
  auto res = cli.Get("/api/invoices/" + enc(n) + "/pdf/file", bearer(owner.idToken));
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/pdf");
  EXPECT_EQ(res->body.rfind("%PDF-", 0), 0u);
  // Exactly A4: printed later, it is neither shrunk nor clipped.
  const auto [width, height] = pdfPagePoints(res->body);
  // A point is 1/72 inch and an inch 25.4 mm, so 210 × 297 mm is about 595.28 × 841.89 points.
  EXPECT_NEAR(width, 210 * 72 / 25.4, 0.01);
  EXPECT_NEAR(height, 297 * 72 / 25.4, 0.01);
  const std::string text = pdfText(res->body);
  for (const std::string& want : {n, std::string("Factura-Recibo"), std::string("Cadeira de escritório"),
                                  std::string("141,00"), std::string("97,92"), std::string("13,70"),
                                  std::string("Validada pela AGT"), std::string("M00 - Regime Simplificado")})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  // The totals add up as printed: the lines' sum with VAT less the discount is the total, and the
  // VAT summary after the discount comes under it.
  std::smatch m;
  // The discount is spread by 141 / 144: 100 becomes 97.92 and 30 becomes 29.38. The VAT by itself
  // would be 13.708, rounded to 13.71, and the three would print as 141.01. It is shown as 13.70
  // so that they add up to 141.00.
  ASSERT_TRUE(
      std::regex_search(text, m,
                        std::regex(R"(Subtotal c/ IVA\s+144,00 Kz[\s\S]*Desconto\s+-3,00 Kz[\s\S]*Total\s+141,00 Kz)"
                                   R"([\s\S]*IVA 14% s/ 97,92 Kz\s+13,70 Kz[\s\S]*Isento s/ 29,38 Kz\s+0,00 Kz)")))
      << text;
  EXPECT_EQ(get("/api/invoices/" + enc(n) + "/pdf", bearer(owner.idToken)).body["url"],
            svc->siteOrigin() + "/api/invoices/" + "FR%20" + year() + "%2F1/pdf/file");
}

TEST_F(DocumentsTest, EveryPageOfALongPdfSaysWhichDocumentItIsAndWhatTheTaxAuthorityGaveIt) {
  json lines = json::array();
  // Seventy lines are there to push the document past one page; the test stops if the PDF has
  // fewer than two.
  for (int i = 1; i <= 70; ++i) lines.push_back(line("Serviço de manutenção n.º " + std::to_string(i), 1, 1000, 14));
  const std::string n = emit(fr(lines), "long-pdf").body["invoice"]["invoiceNumber"].get<std::string>();
  post("/api/test/agt", {{"invoiceNumber", n}, {"now", true}}, bearer(owner.idToken));
  const json doc = get("/api/invoices/" + enc(n), bearer(owner.idToken)).body["local"];
  const std::string agtNo = doc.value("agtDocumentNo", "");
  ASSERT_FALSE(agtNo.empty()) << doc.dump();
  httplib::Client cli("127.0.0.1", port);
  auto res = cli.Get("/api/invoices/" + enc(n) + "/pdf/file", bearer(owner.idToken));
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  const std::string info = pdfTool(res->body, "pdfinfo", "");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(info, m, std::regex(R"(Pages:\s+(\d+))"))) << info;
  const int pages = std::stoi(m[1]);
  ASSERT_GE(pages, 2);
  const std::string company = get("/api/tenant", bearer(owner.idToken)).body["tenant"]["company"].value("name", "");
  // Pages are extracted one at a time. In the text of the whole file, a heading on the first page
  // would satisfy the checks for the others too.
  for (int page = 1; page <= pages; ++page) {
    const std::string text = pdfTool(res->body,
                                     "pdftotext -layout -f " + std::to_string(page) + " -l " + std::to_string(page));
    SCOPED_TRACE("page " + std::to_string(page));
    EXPECT_NE(text.find(n), std::string::npos) << text;
    EXPECT_NE(text.find("N.º AGT: " + agtNo), std::string::npos) << text;
    EXPECT_NE(text.find("Factura-Recibo"), std::string::npos) << text;
    // A company without a name has nothing to look for, so the check is left out.
    if (!company.empty()) {
      EXPECT_NE(text.find(company), std::string::npos) << text;
    }
    EXPECT_NE(text.find("Página " + std::to_string(page)), std::string::npos) << text;
  }
}

// The image lines of `pdfimages -list` for the PDF (after its two header lines).
std::vector<std::string> pdfImages(const std::string& pdf) {
  char path[] = "/tmp/zuv-logo-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  ::close(fd);
  std::ofstream(path, std::ios::binary) << pdf;
  std::vector<std::string> lines;
  if (FILE* p = popen(("pdfimages -list " + std::string(path) + " 2>/dev/null").c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) lines.emplace_back(buf);
    pclose(p);
  }
  std::remove(path);
  // Drops the column titles and the rule under them, so that the size of the result is the number
  // of images. Output shorter than that is left as it is.
  if (lines.size() >= 2) lines.erase(lines.begin(), lines.begin() + 2);
  return lines;
}

TEST_F(DocumentsTest, ThePdfDrawsTheCompanysLogoInEveryFormatTheUploadTakes) {
  const std::string n = emit(fr(), "logo").body["invoice"]["invoiceNumber"].get<std::string>();
  // Fetches the PDF of the same document again on every call, so the logo must be the company's
  // current one and not one fixed when the sale was issued. Any failure gives an empty string,
  // which the "%PDF-" check then catches.
  auto pdf = [&] {
    httplib::Client cli("127.0.0.1", port);
    auto res = cli.Get("/api/invoices/" + enc(n) + "/pdf/file", bearer(owner.idToken));
    return res && res->status == 200 ? res->body : std::string();
  };
  ASSERT_TRUE(pdfImages(pdf()).empty()) << "no logo yet";
  // "images" is how many pictures the PDF should hold. The last two rows are broken files that
  // must not stop the PDF. The last gives its length of 16 because it holds zero bytes, at which a
  // plain C string would end.
  const struct {
    const char* type;
    std::string bytes;
    size_t images;
  } cases[] = {
      {"image/png", logoBytes("image/png"), 1},
      {"image/jpeg", logoBytes("image/jpeg"), 1},
      {"image/webp", logoBytes("image/webp"), 1},
      {"image/jpeg", logoBytes("image/jpeg").substr(0, 40), 0},  // cut short: left out, the PDF still made
      {"image/webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), 0},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(svc->tenants().setLogo(Reach::wholeCompany(tenantId), svc->siteOrigin(), c.type, c.bytes));
    const std::string file = pdf();
    ASSERT_EQ(file.rfind("%PDF-", 0), 0u) << c.type;
    const auto images = pdfImages(file);
    ASSERT_EQ(images.size(), c.images) << c.type << " " << c.bytes.size();
    if (!c.images) continue;
    // page, num, type, width, height, ...: the logo at its own size.
    std::istringstream row(images[0]);
    std::string page, num, kind;
    int width = 0, height = 0;
    row >> page >> num >> kind >> width >> height;
    // The size is that of the picture itself in pixels, so the logo must be embedded whole,
    // whichever format it came in and however large it is drawn.
    EXPECT_EQ(std::pair(width, height), std::pair(40, 20)) << images[0];
  }
}

}  // namespace
}  // namespace zcloud::testing
