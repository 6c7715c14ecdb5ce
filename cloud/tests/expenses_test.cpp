// Expenses: the base and VAT split, the period rule, the checks of a written expense, replays by
// client id, conflicts, receipts checked by their bytes, the export's range and who may reach them.
#include <gtest/gtest.h>

#include "domain/expenses.h"
#include "domain/period.h"
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

// The expected pairs are whole cents, and in each row base plus VAT gives back the total. For 430
// at 5% the base is 430 × 100 ÷ 105 = 409.52, so 410, and the VAT is what is left, 20. One cent at
// 14% gives base 0.88, so 1, and no VAT. The last row is one cent below the total that the refusal
// test further down sends as too much.
TEST(ExpenseRules, SplitsTheGrossTotalHalfUpToTheCent) {
  struct Case {
    int64_t total;
    int rate;
    int64_t base, iva;
  } cases[] = {
      {100000, 14, 87719, 12281}, {100000, 0, 100000, 0}, {100000, 7, 93458, 6542},
      {430, 5, 410, 20},          {1, 14, 1, 0},          {100000000000000, 14, 87719298245614, 12280701754386},
  };
  for (const auto& c : cases) {
    const VatSplit s = splitGrossVat(c.total, c.rate);
    EXPECT_EQ(s.baseCents, c.base) << c.total << " @ " << c.rate;
    EXPECT_EQ(s.ivaCents, c.iva) << c.total << " @ " << c.rate;
  }
}

// The end is exclusive, so a period is from ≤ day < to, and December's end falls in the next year.
// A quarter is found from whichever of its months is given: 2025-11 gives October to December,
// with an end of 2026-01-01.
TEST(PeriodRules, ToIsTheFirstDayAfterThePeriod) {
  struct Case {
    const char *type, *ref, *from, *to, *first, *last;
    size_t months;
  } cases[] = {
      {"month", "2026-02", "2026-02-01", "2026-03-01", "2026-02", "2026-02", 1},
      {"month", "2026-12", "2026-12-01", "2027-01-01", "2026-12", "2026-12", 1},
      {"quarter", "2026-03", "2026-01-01", "2026-04-01", "2026-01", "2026-03", 3},
      {"quarter", "2025-11", "2025-10-01", "2026-01-01", "2025-10", "2025-12", 3},
      {"year", "2026-07", "2026-01-01", "2027-01-01", "2026-01", "2026-12", 12},
  };
  for (const auto& c : cases) {
    auto p = periodOf(c.type, c.ref);
    // A refused period is an empty result, so this has to stop the test before p is dereferenced.
    // The size check below protects front() and back() in the same way.
    ASSERT_TRUE(p) << c.type << " " << c.ref;
    EXPECT_EQ(p->from, c.from);
    EXPECT_EQ(p->to, c.to);
    ASSERT_EQ(p->months.size(), c.months);
    EXPECT_EQ(p->months.front(), c.first);
    EXPECT_EQ(p->months.back(), c.last);
  }
  EXPECT_EQ(periodOf("quarter", "2026-04")->label, "2.º trimestre de 2026");
  // The month reference has to be four digits, a hyphen and two digits from 01 to 12. Neither a
  // short form nor an empty text is completed.
  for (const char* bad : {"2026-13", "2026-1", "26-01", ""}) EXPECT_FALSE(periodOf("month", bad)) << bad;
  EXPECT_FALSE(periodOf("week", "2026-01"));
}

// Luanda is UTC+1 all year, so its day starts at 23:00 UTC. 23:30 UTC on 31 March is 00:30 on 1
// April, hour 0, while 22:59:59.999 UTC is still the last millisecond of 31 March.
TEST(PeriodRules, LuandaDaysAndHours) {
  EXPECT_EQ(*luandaDay("2026-03-31T23:30:00.000Z"), "2026-04-01");
  EXPECT_EQ(*luandaDay("2026-03-31T22:59:59.999Z"), "2026-03-31");
  EXPECT_EQ(*luandaHour("2026-03-31T23:30:00.000Z"), 0);
  EXPECT_EQ(luandaDayStartIso("2026-04-01"), "2026-03-31T23:00:00.000Z");
  EXPECT_EQ(luandaDate(*msFromIso("2026-12-31T23:30:00.000Z")), "2027-01-01");
  EXPECT_EQ(addDays("2026-03-01", -1), "2026-02-28");
  EXPECT_EQ(addDays("2024-03-01", -1), "2024-02-29");
  // The second date is not counted: from 1 January to 1 February are the 31 days of January.
  EXPECT_EQ(daysBetween("2026-01-01", "2026-02-01"), 31);
  for (const char* bad : {"2026-02-29", "2026-04-31", "2026-00-10", "2026-1-10", "abcd-ef-gh"})
    EXPECT_FALSE(isCalendarDate(bad)) << bad;
  EXPECT_TRUE(isCalendarDate("2024-02-29"));
}

// Every date a body or a query names (expenses, purchases, periods, filters) passes this one check.
struct CalendarDateCase {
  const char* name;
  const char* text;
  bool valid;
};

class CalendarDates : public ::testing::TestWithParam<CalendarDateCase> {};

// The text has to match in full and name a day that exists. A blank at either end, a sign in place
// of a digit or a time after the day refuses it, and so does a date before 1970.
TEST_P(CalendarDates, OnlyARealDaySince1970Passes) {
  EXPECT_EQ(isCalendarDate(GetParam().text), GetParam().valid) << GetParam().text;
}

// GoogleTest builds the test names from the last argument, so each row's name must be unique and
// hold only letters, digits and underscores. The text of the full-width row is split in two
// literals because a \x escape takes every hexadecimal digit after it and would swallow the 026.
INSTANTIATE_TEST_SUITE_P(
    Dates, CalendarDates,
    ::testing::Values(
        CalendarDateCase{"first_day", "1970-01-01", true}, CalendarDateCase{"day_before_1970", "1969-12-31", false},
        CalendarDateCase{"year_zero", "0000-01-01", false}, CalendarDateCase{"leap_day", "2024-02-29", true},
        CalendarDateCase{"leap_day_of_a_400_year", "2000-02-29", true},
        CalendarDateCase{"no_leap_day", "2026-02-29", false},
        CalendarDateCase{"no_leap_day_of_a_100_year", "2100-02-29", false},
        CalendarDateCase{"february_30", "2026-02-30", false}, CalendarDateCase{"april_31", "2026-04-31", false},
        CalendarDateCase{"december_31", "2026-12-31", true}, CalendarDateCase{"month_0", "2026-00-10", false},
        CalendarDateCase{"month_13", "2026-13-01", false}, CalendarDateCase{"day_0", "2026-01-00", false},
        CalendarDateCase{"last_year_of_four_digits", "9999-12-31", true},
        CalendarDateCase{"one_digit_month", "2026-1-10", false}, CalendarDateCase{"slashes", "2026/01/10", false},
        CalendarDateCase{"day_first", "10-01-2026", false}, CalendarDateCase{"leading_blank", " 2026-01-10", false},
        CalendarDateCase{"trailing_blank", "2026-01-10 ", false},
        CalendarDateCase{"with_a_time", "2026-01-10T00:00", false},
        CalendarDateCase{"signed_year", "+026-01-10", false}, CalendarDateCase{"signed_month", "2026-+1-10", false},
        CalendarDateCase{"letters", "abcd-ef-gh", false},
        CalendarDateCase{"full_width_digits",
                         "\xEF\xBC\x92"
                         "026-01-10",
                         false},
        CalendarDateCase{"empty", "", false}),
    [](const ::testing::TestParamInfo<CalendarDateCase>& row) { return std::string(row.param.name); });

class ExpensesTest : public ServiceTest {
 protected:
  // The base set-up comes first, as the owner is made through the fixture it prepares. The tests
  // below compare list totals with exact numbers, so they need a tenant with no expenses yet.
  void SetUp() override {
    ServiceTest::SetUp();
    owner = makeOwner("dona@despesas.ao");
    tenantId = owner.user["tenantId"].get<std::string>();
  }
  httplib::Headers auth() { return bearer(owner.idToken); }
  // A body the service accepts as it stands, so a test changes just the field it is about. The
  // date is taken from the service's clock, which tests move, and the blanks round the supplier's
  // name are there to be trimmed.
  json body(json over = json::object()) {
    json b{{"date", luandaDate(svc->clock().nowMs())},
           {"supplierName", "  ENDE  "},
           {"supplierNif", ""},
           {"category", "agua_luz"},
           {"description", ""},
           {"documentNumber", "FT 2026/123"},
           {"total", 1000},
           {"iva", 14},
           {"paymentMethod", ""}};
    // A key in `over` replaces the default or is added to it, as with id or mock. A default can be
    // blanked this way but not removed.
    for (auto& [k, v] : over.items()) b[k] = v;
    return b;
  }
  // Sends the file as the raw request body with its own content type. The name goes into the query
  // as given, so a caller with a blank in it must pass it already percent-encoded.
  Answer upload(const std::string& id, const std::string& bytes, const std::string& type, const std::string& name) {
    httplib::Client cli("127.0.0.1", port);
    auto r = cli.Post("/api/expenses/" + id + "/attachment?name=" + name, auth(), bytes, type.c_str());
    Answer a;
    // With no response there is nothing to dereference, and the caller gets an Answer with its
    // default values.
    if (!r) return a;
    a.status = r->status;
    // With exceptions off, a body that is not JSON becomes a discarded value, and the test fails
    // on its own checks instead of on a throw.
    a.body = json::parse(r->body, nullptr, false);
    return a;
  }
  Owner owner;
  std::string tenantId;
};

// The id chosen by the client is what makes a request a replay. The first answer is 201 with 1000
// ÷ 1.14 = 877.19 and 122.81 of VAT, the second is 200 with the stored record, whose total is
// still 1000 and not 5.
TEST_F(ExpensesTest, CreateSplitsTheTotalAndAReplayWritesNothingMore) {
  Answer a = post("/api/expenses", body({{"id", "ex_luz1"}}), auth());
  ASSERT_EQ(a.status, 201) << a.body.dump();
  const json& e = a.body["item"];
  EXPECT_EQ(e["supplierName"], "ENDE");
  EXPECT_DOUBLE_EQ(e["base"].get<double>(), 877.19);
  EXPECT_DOUBLE_EQ(e["ivaAmount"].get<double>(), 122.81);
  // The client's figures never count: the service splits the total itself.
  Answer again = post("/api/expenses", body({{"id", "ex_luz1"}, {"total", 5}, {"base", 1}}), auth());
  EXPECT_EQ(again.status, 200);
  EXPECT_DOUBLE_EQ(again.body["item"]["total"].get<double>(), 1000);
  EXPECT_EQ(get("/api/expenses", auth()).body["total"], 1);
}

TEST_F(ExpensesTest, RefusesWhatTheEditorRefusesAndWritesNothing) {
  const std::string today = luandaDate(svc->clock().nowMs());
  struct Case {
    const char* name;
    json over;
    const char* message;
  } cases[] = {
      {"no date", {{"date", ""}}, "Indique a data."},
      {"tomorrow", {{"date", addDays(today, 1)}}, "A data não pode ser no futuro."},
      {"no supplier", {{"supplierName", "   "}}, "Indique o fornecedor."},
      {"nine digits", {{"supplierNif", "123456789"}}, "NIF do fornecedor inválido"},
      {"no category", {{"category", ""}}, "Escolha a categoria."},
      {"unknown category", {{"category", "ferias"}}, "Categoria desconhecida."},
      {"zero", {{"total", 0}}, "Indique o valor pago."},
      {"negative", {{"total", -5}}, "Indique o valor pago."},
      {"too much", {{"total", 1000000000000.01}}, "no máximo"},
      {"rate off the list", {{"iva", 12}}, "Taxa de IVA inválida"},
      {"unknown method", {{"paymentMethod", "Cheque"}}, "Método de pagamento desconhecido"},
      {"long description", {{"description", std::string(301, 'a')}}, "300 caracteres"},
  };
  // Each row spoils one field of an accepted body, so the refusal can come from that field alone.
  // The messages are searched for as a part of the error, which lets a row give just the telling
  // words.
  for (const auto& c : cases) {
    Answer a = post("/api/expenses", body(c.over), auth());
    EXPECT_EQ(a.status, 400) << c.name;
    EXPECT_NE(a.body.value("error", "").find(c.message), std::string::npos) << c.name << ": " << a.body.dump();
  }
  // One count after the loop covers all twelve refusals: had one of them been stored, the total
  // would not be 0.
  EXPECT_EQ(get("/api/expenses", auth()).body["total"], 0);
  // Today in Luanda is accepted; a tax id typed with a hyphen and a space is its ten digits.
  Answer ok = post("/api/expenses", body({{"supplierNif", "54170-00 000"}}), auth());
  ASSERT_EQ(ok.status, 201) << ok.body.dump();
  EXPECT_EQ(ok.body["item"]["supplierNif"], "5417000000");
}

TEST_F(ExpensesTest, AtHalfPastElevenUtcTomorrowIsAlreadyToday) {
  // Move the clock to the next 23:30 UTC: the Luanda date is the next one. The move can pass the
  // session's life, so a person signed up then sends the expenses.
  const int64_t now = svc->clock().nowMs();
  // Whole UTC days are cut off first, then 23 h 30 min are added, which gives 23:30 of the current
  // UTC day. If that moment has passed, the next line takes the following day's.
  int64_t target = now - now % (86400 * 1000) + (23 * 3600 + 1800) * 1000LL;
  if (target <= now) target += 86400 * 1000LL;
  // The division drops the milliseconds, so one second is added to be sure that 23:30 is reached.
  // With 48599.5 seconds to go, the clock moves 48600.
  svc->clock().advanceSeconds((target - now) / 1000 + 1);
  const std::string token = makeOwner("tarde@despesas.ao").idToken;
  // Read after the move, at about 23:30 UTC, when Luanda is already at 00:30 of the day after. So
  // utcDay + 1 is today there and accepted, and utcDay + 2 is the future and refused.
  const std::string utcDay = isoFromMs(svc->clock().nowMs()).substr(0, 10);
  Answer a = post("/api/expenses", body({{"date", addDays(utcDay, 1)}}), bearer(token));
  EXPECT_EQ(a.status, 201) << a.body.dump();
  EXPECT_EQ(post("/api/expenses", body({{"date", addDays(utcDay, 2)}}), bearer(token)).status, 400);
}

TEST_F(ExpensesTest, UpdateChecksTheBaseTimeAndKeepsOneRecord) {
  json e = post("/api/expenses", body(), auth()).body["item"];
  const std::string id = e["id"];
  // The header carries the updatedAt that the editor started from, by which the service sees
  // whether the record has changed since.
  auto headers = [&](const std::string& base) {
    auto h = auth();
    h.emplace("X-Base-Updated-At", base);
    return h;
  };
  json changed = body({{"total", 107}, {"iva", 7}});
  Answer up = call("PUT", "/api/expenses/" + id, &changed, headers(e["updatedAt"]));
  ASSERT_EQ(up.status, 200) << up.body.dump();
  EXPECT_DOUBLE_EQ(up.body["item"]["base"].get<double>(), 100);
  json late = body({{"total", 50}});
  // This sends the same updatedAt as the first update, which is out of date by now. The answer is
  // 409 with the stored record, whose total of 107 shows that the 50 was not written.
  Answer stale = call("PUT", "/api/expenses/" + id, &late, headers(e["updatedAt"]));
  EXPECT_EQ(stale.status, 409);
  EXPECT_DOUBLE_EQ(stale.body["current"]["total"].get<double>(), 107);
}

// The kind of file is decided by its first bytes, whatever type the request declares: a PDF sent
// as image/png is taken, and plain text sent as application/pdf is not. "%PDF-" is five bytes, so
// adding the limit less 4 makes one byte too many, and the limit less 5 is exactly the limit.
TEST_F(ExpensesTest, ReceiptsAreCheckedByTheirBytes) {
  const std::string id = post("/api/expenses", body(), auth()).body["item"]["id"];
  const std::string pdf = "%PDF-1.4\n" + std::string(100, 'x');
  struct Case {
    const char* name;
    std::string bytes;
    const char* type;
    int status;
  } cases[] = {
      {"a GIF", "GIF89a" + std::string(20, '\0'), "image/gif", 400},
      {"a PDF called an image", pdf, "image/png", 200},
      {"text called a PDF", "hello", "application/pdf", 400},
      {"one byte over 5 MB", "%PDF-" + std::string(kMaxExpenseReceiptBytes - 4, 'x'), "application/pdf", 400},
      {"exactly 5 MB", "%PDF-" + std::string(kMaxExpenseReceiptBytes - 5, 'x'), "application/pdf", 200},
  };
  for (const auto& c : cases) EXPECT_EQ(upload(id, c.bytes, c.type, "recibo.pdf").status, c.status) << c.name;
  Answer big = upload(id, "%PDF-" + std::string(kMaxExpenseReceiptBytes - 4, 'x'), "application/pdf", "x.pdf");
  EXPECT_EQ(big.body["error"], "O recibo excede 5 MB.");
  // The rows above have already left a receipt on this expense. The item holds one attachment, and
  // the checks below read the one sent last.
  Answer up = upload(id, pdf, "application/pdf", "Factura%20ENDE.pdf");
  ASSERT_EQ(up.status, 200);
  const json att = up.body["item"]["attachment"];
  EXPECT_EQ(att["contentType"], "application/pdf");
  EXPECT_EQ(att["name"], "Factura ENDE.pdf");
  const std::string url = att["url"];
  httplib::Client cli("127.0.0.1", port);
  // The address is cut from "/api/" on so that the local client can ask for it. The request has no
  // authorization header, so the address by itself must be enough to open the receipt, and after
  // the removal it must give 404.
  auto r = cli.Get(url.substr(url.find("/api/")));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, pdf);
  EXPECT_EQ(call("DELETE", "/api/expenses/" + id + "/attachment", nullptr, auth()).status, 200);
  EXPECT_FALSE(get("/api/expenses/" + id, auth()).body["item"].contains("attachment"));
  EXPECT_EQ(cli.Get(url.substr(url.find("/api/")))->status, 404);
}

TEST_F(ExpensesTest, ListFiltersAndTheExportEndsTheDayBeforeTo) {
  const std::string today = luandaDate(svc->clock().nowMs());
  const std::string month = today.substr(0, 7);
  // The two dates lie on either side of a month's start, and neither is in the future, as the
  // first of the month is today at the latest.
  const std::string first = month + "-01", prevLast = addDays(first, -1);
  post("/api/expenses", body({{"date", first}, {"category", "renda"}, {"supplierName", "Imobiliária Kilamba"}}),
       auth());
  post("/api/expenses", body({{"date", prevLast}, {"supplierNif", "5000000000"}}), auth());
  // Test data is listed, marked, but never goes to the accountant.
  Answer test = post("/api/expenses", body({{"date", prevLast}, {"supplierName", "Teste"}, {"mock", true}}), auth());
  ASSERT_EQ(test.status, 201) << test.body.dump();
  EXPECT_EQ(get("/api/expenses?month=" + month, auth()).body["total"], 1);
  EXPECT_EQ(get("/api/expenses?category=renda", auth()).body["total"], 1);
  EXPECT_EQ(get("/api/expenses?q=kilamba", auth()).body["total"], 1);
  // The search also looks in the supplier's tax id: 50000 is the start of one record's 5000000000.
  // The search before it finds Kilamba written in small letters.
  EXPECT_EQ(get("/api/expenses?q=50000", auth()).body["total"], 1);
  EXPECT_EQ(get("/api/expenses?month=2026-13", auth()).status, 400);
  // The range runs from the first of last month to the first of this one. The expense dated on
  // `to` stays out, the test record stays out too, and one of the three is left.
  Answer ex = get("/api/expenses/export?from=" + addMonths(month, -1) + "-01&to=" + first, auth());
  ASSERT_EQ(ex.status, 200);
  ASSERT_EQ(ex.body["items"].size(), 1u);
  EXPECT_EQ(ex.body["items"][0]["date"], prevLast);
  EXPECT_EQ(get("/api/expenses/export?from=x&to=y", auth()).status, 400);
}

TEST_F(ExpensesTest, CreateInsideARolledBackTransactionLeavesNothing) {
  ExpenseFields f;
  f.date = luandaDate(svc->clock().nowMs());
  f.supplierName = "Grossista Kwanza";
  f.category = "mercadorias";
  f.totalCents = 11400;
  f.purchaseNumber = "CP 2026/1";
  {
    // The block ends without a commit, so the transaction is undone as tx goes out of scope.
    // createExpense therefore has to write inside its caller's transaction, and the list is read
    // once the block has closed.
    Transaction tx(svc->db());
    auto c = createExpense(svc->db(), svc->clock(), tenantId, f);
    ASSERT_TRUE(c) << c.error().message;
    EXPECT_EQ(c->item["purchaseNumber"], "CP 2026/1");
    // No rate is set in the fields, so their default applies: 11400 cents with 14% included are
    // 100.00 without VAT.
    EXPECT_DOUBLE_EQ(c->item["base"].get<double>(), 100);
  }
  EXPECT_EQ(get("/api/expenses", auth()).body["total"], 0);
  f.supplierName = "";
  Transaction tx(svc->db());
  // The missing supplier is refused by createExpense itself, so a caller that does not come
  // through the HTTP route meets the same rule.
  EXPECT_FALSE(createExpense(svc->db(), svc->clock(), tenantId, f));
}

TEST_F(ExpensesTest, OnlyTheAccountsReachThem) {
  const std::string id = post("/api/expenses", body(), auth()).body["item"]["id"];
  // The cashier belongs to the same company and holds just the sell permission, so the 403 comes
  // from the permission and not from the tenant.
  makeUser({{"email", "caixa@despesas.ao"}, {"owner", false}, {"tenantId", tenantId}, {"permissions", {"sell"}}});
  const std::string cashier = signIn("caixa@despesas.ao")["idToken"];
  EXPECT_EQ(get("/api/expenses", bearer(cashier)).status, 403);
  EXPECT_EQ(post("/api/expenses", body(), bearer(cashier)).status, 403);
  // Another company's owner finds nothing of it.
  Owner other = makeOwner("outra@despesas.ao");
  // For another company the answer is 404 and not 403, and its own list is empty.
  EXPECT_EQ(get("/api/expenses/" + id, bearer(other.idToken)).status, 404);
  EXPECT_EQ(get("/api/expenses", bearer(other.idToken)).body["total"], 0);
}

}  // namespace
}  // namespace zcloud::testing
