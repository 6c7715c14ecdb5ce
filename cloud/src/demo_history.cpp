// The demo company's past: five months of trading before today, so the dashboard, the accounts,
// the reports and the activity log have something to show. Every third day has one to three
// documents during shop hours; some days the counter's till is opened, sells and is closed; there
// are monthly expenses and purchases from suppliers received into stock. The same days, hours and
// amounts on every start. The clock is set to each moment and restored at the end.
#include <nlohmann/json.hpp>

#include "demo_catalog.h"
#include "domain/money.h"
#include "domain/cash.h"
#include "domain/expenses.h"
#include "domain/period.h"
#include "domain/purchases.h"
#include "domain/suppliers.h"
#include "service.h"

namespace zcloud {

using nlohmann::json;

namespace {

// Stepping by a fixed 24 hours is enough because Luanda's distance from UTC is a single constant,
// with no summer time to allow for.
constexpr int64_t kDayMs = 86400 * 1000;
constexpr int64_t kHourMs = 3600 * 1000;

// Moves the service's clock to chosen instants and puts it back as it was.
class DemoClock {
 public:
  explicit DemoClock(Clock& c) : clock_(c) {}
  // Takes back the sum of the moves, not a remembered instant, so time that really passed during
  // the seeding is kept. As a destructor it also runs on early returns and exceptions.
  ~DemoClock() { clock_.advanceSeconds(-moved_); }
  // Moves in either direction, by whole seconds. The division rounds toward zero, so the clock
  // lands less than a second from ms: a target 2500 ms back moves it by -2 s and ends 500 ms after
  // the target.
  void at(int64_t ms) {
    const int64_t by = (ms - clock_.nowMs()) / 1000;
    clock_.advanceSeconds(by);
    moved_ += by;
  }

 private:
  Clock& clock_;
  int64_t moved_ = 0;
};

// Holds references only, so it must not outlive the arguments of seedDemoHistory. The steps report
// through ok(), which fills failure, and run() stops when that is set.
struct Seeder {
  Service& svc;
  const std::string& tenantId;
  const std::string& storeId;
  const std::string& postoId;
  const std::string& ownerUid;
  const Issuer& who;
  std::optional<std::string> failure;

  template <typename R>
  bool ok(const Result<R>& r) {
    // Keeps the first refusal, since later ones may only follow from it.
    if (!r && !failure) failure = r.error().message;
    return static_cast<bool>(r);
  }

  // Takes the same two steps as seedDemoDocuments, reading the request and then issuing it. An
  // empty result means the reason is already in failure, so the caller only has to stop.
  std::optional<json> emit(json body) {
    auto draft = readEmitRequest(body);
    if (!ok(draft)) return std::nullopt;
    auto doc = svc.sales().emit(Reach::wholeCompany(who.tenantId), who, *draft);
    if (!ok(doc)) return std::nullopt;
    return *doc;
  }

  // Dated by the service's clock, so the clock must be moved to the wanted day before the call.
  // Amounts are in cents: 1850000 is 18,500.00 Kz.
  void expense(const char* supplier, const char* category, int64_t totalCents, int iva) {
    ExpenseFields f;
    f.date = luandaDate(svc.clock().nowMs());
    f.supplierName = supplier;
    f.category = category;
    f.totalCents = totalCents;
    f.iva = iva;
    f.paymentMethod = "Transferência Bancária";
    f.createdBy = who.name;
    ok(createExpense(svc.db(), svc.clock(), tenantId, f));
  }

  // A purchase of the listed products at their cost; received unless `draft`.
  void purchase(const std::string& supplierId, const std::string& invoice,
                std::initializer_list<std::pair<const char*, double>> lines, bool draft) {
    Purchases& purchases = svc.purchases();
    const PurchaseActor by{who.name, "", true};
    json body{{"supplierId", supplierId},
              {"warehouseId", svc.stock().warehouseOfStore(tenantId, storeId)},
              {"documentNumber", invoice},
              {"date", luandaDate(svc.clock().nowMs())},
              {"paymentMethod", "Transferência Bancária"},
              {"items", json::array()}};
    for (const auto& [code, qty] : lines) body["items"].push_back(demoProductLine(svc, tenantId, code, qty, true));
    auto made = purchases.create(Reach::wholeCompany(tenantId), body, by);
    // A draft stops here, ordered but not received, so its goods are not yet in stock.
    if (!ok(made) || draft) return;
    ok(purchases.receive(Reach::wholeCompany(tenantId), made->item["id"].get<std::string>(), "", by));
  }

  // Suppliers come first, at the real time, because the purchases need their ids. Then the days
  // run from the oldest to the newest, and the open order comes last.
  void run() {
    const char* customers[][2] = {{"Consumidor Final", "999999999"},
                                  {"Hotel Baía Azul", "5000123987"},
                                  {"Mercado do Kinaxixi, Lda", "5417123456"},
                                  {"Maria da Conceição", "004512345LA042"}};
    const char* codes[] = {"BEB-001", "ALI-002", "BEB-003", "HIG-001", "ALI-005", "HIG-002", "ALI-004", "BEB-004"};
    // The order matters: till sales pick from the first two with k % 2, and the closing count has
    // entries for just those two, cash and TPA.
    const char* methods[] = {"Dinheiro", "TPA", "Multicaixa Express", "Transferência Bancária"};
    const struct {
      const char* supplier;
      const char* category;
      int64_t totalCents;
      int iva;
    } expenses[] = {{"ENDE", "agua_luz", 1850000, 14},
                    {"Unitel", "comunicacoes", 990000, 14},
                    {"Imobiliária Talatona", "renda", 15000000, 0},
                    {"EPAL", "agua_luz", 420000, 5},
                    {"Sonangol", "transportes", 1200000, 14}};
    Suppliers& suppliers = svc.suppliers();
    // Used by position in the purchases below, so the order of the list matters. The return on
    // failure after the loop guarantees that all three ids exist.
    std::vector<std::string> supplierIds;
    for (const json& s : {json{{"name", "Grossista Kwanza, Lda"}, {"nif", "5417654321"}, {"phone", "923111222"}},
                          json{{"name", "Distribuidora Águas do Bengo"}, {"nif", "5000987654"}},
                          json{{"name", "Higiprod Angola"}, {"nif", "5401234567"}, {"email", "vendas@higiprod.demo"}}})
      if (auto made = suppliers.create(Reach::wholeCompany(tenantId), s); ok(made))
        supplierIds.push_back(made->item["id"]);
    if (failure) return;

    DemoClock clock(svc.clock());
    // Read before the clock is first moved; the last order returns to this moment.
    const int64_t now = svc.clock().nowMs();
    // Midnight in Luanda as a UTC instant: shift to local time, cut to whole days, shift back. At
    // UTC+1, 23:30 UTC is already 00:30 of the next day, which gives 23:00 UTC.
    const int64_t today = (now + kLuandaOffsetMs) / kDayMs * kDayMs - kLuandaOffsetMs;
    // Fifty days, from 150 days ago to 3 days ago, so step runs from 50 down to 1 and nothing is
    // dated today or later.
    for (int back = 150; back >= 3 && !failure; back -= 3) {
      const int64_t day = today - back * kDayMs;
      const int step = back / 3;
      // One till day in three: the counter's sales go through it.
      const bool till = step % 3 == 2;
      std::string session;
      int64_t cashCents = 0, cardCents = 0;
      const int64_t opening = 1000000;
      if (till) {
        // Opens at 8:00 and closes at 19:00; the sales fall between 9:00 and 18:59, so they stay
        // inside the session.
        clock.at(day + 8 * kHourMs);
        CashOpen o{newId("cs"), {storeId, postoId}, opening, "", ownerUid, who.name};
        auto opened = svc.cash().open(Reach::wholeCompany(tenantId), o);
        if (!ok(opened)) break;
        session = opened->session["id"];
      }
      // One to three documents; a till day has step % 3 equal to 2 and so gets three.
      for (int i = 0; i < 1 + step % 3; ++i) {
        const int k = step + i;
        // Hour and minute come from arithmetic, not chance, so each start repeats them. For step
        // 50 the three sales fall at 9:30, 13:43 and 17:56.
        clock.at(day + (9 + (step + 4 * i) % 10) * kHourMs + ((back * 7 + i * 13) % 60) * 60000);
        const auto& c = till ? customers[0] : customers[k % 4];
        const std::string method = till ? methods[k % 2] : methods[k % 4];
        // Only k % 4 == 1 gives an FT, and the same remainder picks customers[1], so on days
        // without a till the invoices on account go to the hotel.
        json body{{"invoiceType", !till && k % 4 == 1 ? "FT" : "FR"},
                  {"customer", {{"name", c[0]}, {"nif", c[1]}}},
                  {"format", till ? "C7" : "A4"},
                  {"paymentMethod", method}};
        if (till) body["pos"] = {{"cashSessionId", session}, {"postoId", postoId}};
        // One to three lines. Stepping the code by 3 within 8 gives different products for each
        // line of a document, in quantities of 1 to 3.
        for (int j = 0; j < 1 + (step + i) % 3; ++j)
          body["items"].push_back(demoProductLine(svc, tenantId, codes[(k + 3 * j) % 8], 1.0 + (step + j) % 3, false));
        auto doc = emit(std::move(body));
        if (!doc) break;
        // The two sums are read only when a till closes; on other days they are simply dropped.
        const int64_t total = centsOf((*doc)["total"].get<double>()).value_or(0);
        (method == "Dinheiro" ? cashCents : cardCents) += total;
      }
      if (till && !failure) {
        clock.at(day + 19 * kHourMs);
        // Every other till came out 200 Kz short.
        const int64_t shortBy = step % 2 ? 20000 : 0;
        // The cash declared includes the opening 10,000.00 Kz as well as the cash sales, less the
        // shortage on odd steps.
        CashClose close{{{"Dinheiro", opening + cashCents - shortBy}, {"TPA", cardCents}}, "", "", who.name};
        ok(svc.cash().close(Reach::wholeCompany(tenantId), session, close));
      }
      clock.at(day + 17 * kHourMs);
      // Both tests select multiples of 6, so back / 6 is exact: 138 gives 23 and entry 3.
      // Multiples of 30 give entry 0, which makes that bill monthly.
      if (back % 12 == 6 || back % 30 == 0) {
        const auto& e = expenses[(back / 6) % 5];
        expense(e.supplier, e.category, e.totalCents, e.iva);
      }
      // Five purchases, 135, 105, 75, 45 and 15 days back. Their steps differ, so the invoice
      // numbers run 345, 335, 325, 315 and 305 without a repeat.
      if (back % 30 == 15) {
        const std::string invoice = "FT " + luandaDate(svc.clock().nowMs()).substr(0, 4) + "/" +
                                    std::to_string(300 + step);
        switch ((back / 30) % 3) {
          case 0:
            purchase(supplierIds[0], invoice, {{"ALI-001", 10}, {"ALI-002", 40}, {"ALI-004", 30}}, false);
            break;
          case 1:
            purchase(supplierIds[1], invoice, {{"BEB-001", 48}, {"BEB-003", 24}, {"BEB-004", 48}}, false);
            break;
          default:
            purchase(supplierIds[2], invoice, {{"HIG-001", 36}, {"HIG-002", 24}}, false);
            break;
        }
      }
    }
    if (failure) return;
    // What is running out, ordered from the wholesaler and not yet arrived.
    clock.at(now);
    // These three products start below their alert level in the catalogue. The invoice number is
    // empty and the purchase stays a draft, so the shortage remains visible.
    purchase(supplierIds[0], "", {{"BEB-005", 48}, {"ALI-008", 12}, {"HIG-004", 12}}, true);
  }
};

}  // namespace

std::optional<std::string> seedDemoHistory(Service& svc, const std::string& tenantId, const std::string& storeId,
                                           const std::string& postoId, const std::string& ownerUid, const Issuer& who) {
  Seeder s{svc, tenantId, storeId, postoId, ownerUid, who, std::nullopt};
  s.run();
  // Empty when everything was accepted. Otherwise the caller must leave its transaction
  // uncommitted, because the days before the refusal have already been written.
  return s.failure;
}

}  // namespace zcloud
