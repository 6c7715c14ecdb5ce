// The figures of a random history against the documents themselves. Each seed builds, through the
// service, some hundreds of documents over three months in two stores: invoice-receipts at the
// counter paid one or several ways and from the editor, invoices, pro-formas, discounts, every form
// of credit note (whole, by lines, manual, two on one document), invoices converted (some after a
// credit note), sales a minute before and after Luanda's midnight at the end of each month, products
// moved between categories and deleted. Then every figure is worked out again here from the
// documents export alone and compared to the cent with the accounts (month, quarter, year, VAT by
// rate), the dashboard, the sales report by each of its groupings (all, each store, the counter, each
// category), the product report and the accountant's CSV as the page writes it: while a category
// move is still being filed, part way, and once it is all filed. A month's figures, read when it
// ended, are read the same at the end.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "domain/sales_figures.h"
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

using Cents = int64_t;
using Wide = __int128;

// ---- the rules the figures follow, worked out here on whole units ----

// n ÷ d rounded half up (towards positive infinity), d > 0.
Cents halfUp(Wide n, Wide d) {
  Wide q = n / d, r = n % d;
  // C++ division cuts towards zero, which for a negative n leaves a negative remainder. This turns
  // the pair into floor and positive remainder, so one test rounds both signs: -5 ÷ 2 gives -2 and
  // -1, becomes -3 and 1, and ends as -2.
  if (r < 0) {
    r += d;
    --q;
  }
  return static_cast<Cents>(2 * r >= d ? q + 1 : q);
}

// Amounts arrive as JSON numbers with decimals. Rounding to whole cents here, and to whole
// thousandths below, keeps binary fractions out of the sums. Anything that is not a number counts
// as 0.
Cents toCents(const json& v) { return v.is_number() ? std::llround(v.get<double>() * 100) : 0; }
int64_t toMilli(const json& v) { return v.is_number() ? std::llround(v.get<double>() * 1000) : 0; }

// `amount` over the parts in proportion to `weights` of `whole`, by the largest remainder.
std::vector<Cents> shares(Cents amount, const std::vector<Cents>& weights, Cents whole) {
  std::vector<Cents> out(weights.size(), 0);
  // With a whole of zero there is no proportion to follow and the division below would be by zero,
  // so each part stays 0.
  if (whole == 0) return out;
  Wide sum = 0;
  for (Cents w : weights) sum += w;
  // The work is done on absolute values, and the sign of amount × sum ÷ whole is put back at the
  // end. For a credit note all three are negative, so its shares come out negative.
  const int sign = ((amount < 0) != ((sum < 0) != (whole < 0))) ? -1 : 1;
  const Wide a = amount < 0 ? -Wide(amount) : Wide(amount), d = whole < 0 ? -Wide(whole) : Wide(whole);
  // The parts add up to this target, which is the full amount when the weights add up to the
  // whole, and a proportional part of it otherwise.
  const Cents target = halfUp(a * (sum < 0 ? -sum : sum), d);
  std::vector<std::pair<Wide, size_t>> rest;
  Cents placed = 0;
  for (size_t i = 0; i < weights.size(); ++i) {
    const Wide exact = a * (weights[i] < 0 ? -Wide(weights[i]) : Wide(weights[i]));
    out[i] = static_cast<Cents>(exact / d);
    placed += out[i];
    rest.push_back({exact % d, i});
  }
  // The cents lost by cutting go to the largest remainders, one each, and the stable sort gives
  // ties to the earlier part. 100 over three equal weights is 33 each with 99 placed, so the first
  // gets one more: 34, 33, 33.
  std::stable_sort(rest.begin(), rest.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
  for (size_t k = 0; placed < target && k < rest.size(); ++k, ++placed) ++out[rest[k].second];
  for (auto& v : out) v *= sign;
  return out;
}

// A line's amounts are after its share of the document discount and rounded line by line. Their
// sum can therefore differ by some cents from the document's own total and base.
struct Line {
  std::string key;  // the product id, or "d:" and the description
  std::optional<std::string> productId;
  int64_t qty = 0;  // thousandths, signed
  Cents base = 0, total = 0;
};

// A document as the accounts count it.
struct Fact {
  std::string number, type, day, store, person;
  int hour = 0;
  // True when the document names a cash session, which is how a counter sale is told from one made
  // in the editor.
  bool pos = false;
  int sign = 1;
  Cents total = 0, vat = 0;                      // signed; vat after the document discount
  std::map<int, std::pair<Cents, Cents>> rates;  // rate: base, vat (signed)
  std::vector<std::pair<std::string, Cents>> payments;
  std::vector<Line> lines;
  // Derived and not stored, so base plus VAT is the total by construction.
  Cents base() const { return total - vat; }
  // A credit note lowers the money but not the number of sales.
  int count() const { return sign > 0 ? 1 : 0; }
};

// Seconds since the epoch of an ISO instant (UTC, "Z").
int64_t secondsOf(const std::string& iso) {
  // The six numbers are read up to the seconds, and a fraction or the Z after them is left unread.
  // timegm takes the fields as UTC, so the machine's time zone has no part in the result.
  std::tm t{};
  EXPECT_EQ(std::sscanf(iso.c_str(), "%d-%d-%dT%d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
                        &t.tm_sec),
            6)
      << iso;
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  return timegm(&t);
}
// The Luanda (UTC+1) date and hour of a moment.
std::pair<std::string, int> luanda(int64_t seconds) {
  // Adding the hour and then reading the result as UTC gives Luanda's clock without time zone
  // data: 23:30 UTC becomes 00:30 of the next day, hour 0.
  const time_t s = seconds + 3600;
  std::tm t{};
  gmtime_r(&s, &t);
  char day[11];
  std::strftime(day, sizeof day, "%Y-%m-%d", &t);
  return {day, t.tm_hour};
}

// Whether the document is a sale of the accounts and what it counts as: the receipt of an invoice
// is a payment of it, a pro-forma nothing, a credit note a negative sale.
std::optional<Fact> factOf(const json& d) {
  const std::string type = d.value("invoiceType", "");
  if (d.value("mock", false)) return std::nullopt;
  // The invoice was counted when it was issued, so counting its receipt too would double the sale.
  // A receipt converted from a pro-forma passes, because the pro-forma itself was not counted.
  if (type == "FR" && d.value("convertedFrom", "").rfind("FT ", 0) == 0) return std::nullopt;
  if (type != "FR" && type != "FT" && type != "NC") return std::nullopt;
  Fact f;
  f.number = d.value("invoiceNumber", "");
  f.type = type;
  std::tie(f.day, f.hour) = luanda(secondsOf(d.value("issuedAt", "")));
  f.store = d.value("storeId", "");
  f.person = d.value("issuedByName", "");
  f.pos = !d.value("cashSessionId", "").empty();
  f.sign = type == "NC" ? -1 : 1;
  // Documents carry positive totals, credit notes included, and the sign is given here. The VAT,
  // lines and payments below take the same sign.
  f.total = f.sign * toCents(d["total"]);
  // The lines on whole units: thousandths of a unit times cents are milli-cents.
  struct Priced {
    int64_t qty;
    Cents price, gross;
    int iva;
  };
  std::vector<Priced> priced;
  Wide gross = 0;
  for (const auto& l : d["items"]) {
    const double price = l["unitPrice"].get<double>();
    EXPECT_NEAR(price * 100, std::round(price * 100), 1e-6) << "a price of more than cents: " << d.dump();
    const Cents p = std::llround(price * 100);
    const int iva = l.value("iva", 0);
    // VAT is added to the unit price and rounded to a cent before the quantity multiplies it. At
    // 0.55 with 14% a unit is 62.7 cents, so 63, and three cost 1.89, where rounding at the end
    // would give 1.88.
    const Cents g = halfUp(Wide(p) * (100 + iva), 100);
    priced.push_back({toMilli(l["quantity"]), p, g, iva});
    gross += Wide(priced.back().qty) * g;
  }
  const Cents discount = d.contains("discount") ? toCents(d["discount"]) : 0;
  // VAT by rate after the discount: each rate's gross and base times net ÷ gross (with a discount), the remainder on
  // the largest gross (the higher rate on a tie), in its VAT (in its base at rate 0).
  std::map<int, std::pair<Wide, Wide>, std::greater<int>> byRate;
  // The map is ordered from the highest rate down. The tie rule further on relies on this order.
  for (const auto& p : priced) {
    byRate[p.iva].first += Wide(p.qty) * p.gross;
    byRate[p.iva].second += Wide(p.qty) * p.price;
  }
  // The gross is in milli-cents and the discount in cents, hence the factor of 1000. Rounding
  // comes once, on the document's sum, not line by line.
  const Cents net = halfUp(gross - Wide(discount) * 1000, 1000);
  struct Spread {
    int rate;
    Cents gross, base;
  };
  std::vector<Spread> spread;
  Cents spreadSum = 0;
  for (const auto& [rate, s] : byRate) {
    // Without a discount nothing is spread: each rate keeps its lines' own sums.
    const bool spreads = gross != 0 && discount != 0;
    // With a discount, milli-cents times net cents divided by milli-cents leave cents. Gross
    // 114.00 at 14% and 50.00 at 0%, less 16.40, is a net of 147.60, nine tenths: the first rate
    // keeps 102.60 with base 90.00, the second 45.00.
    Spread x{rate, spreads ? halfUp(s.first * net, gross) : halfUp(s.first, 1000),
             spreads ? halfUp(s.second * net, gross) : halfUp(s.second, 1000)};
    spreadSum += x.gross;
    spread.push_back(x);
  }
  // Rates rounded one by one can miss the net by a cent or so. With 1.14 gross at 14% and 1.14 at
  // 0%, less 0.01, each half is 113.5 cents, so 114, and together 228 against 227. The missing -1
  // goes to the 14% rate, which wins the tie: gross 113, base 100, VAT 13.
  if (!spread.empty() && net != spreadSum) {
    size_t at = 0;
    for (size_t i = 1; i < spread.size(); ++i)
      if (std::llabs(spread[i].gross) > std::llabs(spread[at].gross)) at = i;
    spread[at].gross += net - spreadSum;
    if (spread[at].rate == 0) spread[at].base = spread[at].gross;
  }
  for (const auto& s : spread) {
    // The VAT is gross less base, not rate times base, so a cent moved onto the gross above lands
    // in the VAT. At rate 0 the whole gross is base.
    const Cents base = s.rate == 0 ? s.gross : s.base, vat = s.rate == 0 ? 0 : s.gross - s.base;
    f.rates[s.rate] = {f.sign * base, f.sign * vat};
    f.vat += f.sign * vat;
  }
  // A line's share of the discount: its amounts times (gross − discount) ÷ gross, each rounded.
  size_t i = 0;
  for (const auto& l : d["items"]) {
    // priced was filled in the order of the items, so the two are walked side by side.
    const Priced& p = priced[i++];
    Line x;
    if (l.contains("productId") && l["productId"].is_string()) x.productId = l["productId"].get<std::string>();
    x.key = x.productId ? *x.productId : "d:" + l.value("description", "");
    x.qty = f.sign * p.qty;
    const Wide keep = gross - Wide(discount) * 1000;
    // Two units at 50.00 with 14% are 114.00 gross. With 11.40 off, nine tenths are kept: base
    // 90.00 and total 102.60. The rounding is done before the sign, so a credit note's line is the
    // exact mirror of the same line sold. A gross of zero has no ratio, and the plain amounts
    // stand.
    x.base = f.sign * (gross == 0 ? halfUp(Wide(p.qty) * p.price, 1000)
                                  : halfUp(Wide(p.qty) * p.price * keep, Wide(1000) * gross));
    x.total = f.sign * (gross == 0 ? halfUp(Wide(p.qty) * p.gross, 1000)
                                   : halfUp(Wide(p.qty) * p.gross * keep, Wide(1000) * gross));
    f.lines.push_back(x);
  }
  // Payments: a counter sale's, net of the change; else the method of what was paid on the spot.
  if (d.contains("payments") && d["payments"].is_array() && !d["payments"].empty()) {
    Cents change = d.contains("change") ? toCents(d["change"]) : 0;
    for (const auto& p : d["payments"]) {
      Cents c = toCents(p["amount"]);
      // Change comes back out of the cash, so a card keeps its full amount. With 300 by TPA, 1000
      // in Dinheiro and 480 of change, the cash counts as 520 and the two add up to the 820 due.
      // The min carries any change left to a further cash entry.
      if (p["method"] == "Dinheiro" && change > 0) {
        const Cents off = std::min(change, c);
        c -= off;
        change -= off;
      }
      f.payments.emplace_back(p["method"].get<std::string>(), f.sign * c);
    }
  } else if (type == "FR" || (type == "NC" && d.value("creditedFrom", "").rfind("FT ", 0) != 0)) {
    f.payments.emplace_back(d.value("paymentMethod", ""), f.total);
  }
  return f;
}

// Named figures in cents (counts and thousandths as they are); zeros are left out.
using Figures = std::map<std::string, int64_t>;
// A name that comes back to zero is erased, as when a credit note cancels a sale. A missing figure
// and a zero are thus the same thing on both sides of a comparison.
void put(Figures& f, const std::string& name, int64_t v) {
  if (v != 0) f[name] += v;
  if (f.count(name) && f[name] == 0) f.erase(name);
}

// The names of both sides are joined, so a figure that just one of them has is reported as well.
// The message lists at most 25 differences, while `shown` goes on counting and gives the full
// number.
void expectSame(const Figures& want, const Figures& got, const std::string& what) {
  std::string diff;
  int shown = 0;
  std::set<std::string> names;
  for (const auto& [k, v] : want) names.insert(k);
  for (const auto& [k, v] : got) names.insert(k);
  for (const auto& k : names) {
    const int64_t w = want.count(k) ? want.at(k) : 0, g = got.count(k) ? got.at(k) : 0;
    if (w != g && shown++ < 25)
      diff += "  " + k + ": documents " + std::to_string(w) + ", answer " + std::to_string(g) + "\n";
  }
  EXPECT_TRUE(diff.empty()) << what << " differs from the documents in " << shown << " figures:\n" << diff;
}

// Both dates belong to the range here, unlike the accounts' periods, whose end is the day after.
// An empty store or category means no filter.
struct ReportFilter {
  std::string from, to, store, category;
  bool pos = false;
};

// ServiceTest is already a GoogleTest fixture, so the parameter comes from WithParamInterface.
// TestWithParam would bring in a second Test base.
class FiguresOracle : public ServiceTest, public ::testing::WithParamInterface<unsigned> {
 protected:
  // Starts the service with its own settings instead of calling the base set-up. The token's life
  // is a year because the clock is moved over some months.
  void SetUp() override {
    Settings s = testSettings();
    s.agtDelaySeconds = 3600;
    s.agtStepMs = 0;
    s.idTokenTtlSeconds = 365 * 24 * 3600;
    s.jobStepMs = 0;  // the documents of a moved product are filed again only when the test says so
    start(s);
    owner = makeOwner("dona@oraculo.ao", json::array({"Loja Norte"}));
    tenantId = owner.user["tenantId"];
    stores = {owner.user["stores"][0]["id"], owner.user["stores"][1]["id"]};
    (void)svc->tenants().setFeKey(Reach::wholeCompany(tenantId), std::string("selada"));
    ASSERT_EQ(call("PATCH", "/api/accounting/settings", &kGeral, auth()).status, 200);
  }
  static inline const json kGeral{{"ivaRegime", "geral"}};

  httplib::Headers auth(const std::string& store = "") {
    // Each call makes a new idempotency key. Without it, two equal bodies drawn at random could be
    // taken for one request sent twice, and the history would lose a document.
    httplib::Headers h{{"Idempotency-Key", "k" + std::to_string(++keys)}};
    if (!store.empty()) h.emplace("X-Store-Id", store);
    return bearer(owner.idToken, h);
  }
  // A document number has a blank after its type, so it must be encoded before it can be part of a
  // path or a query.
  static std::string path(const std::string& number) { return httplib::detail::encode_query_param(number); }
  int64_t nowSeconds() { return svc->clock().nowMs() / 1000; }
  // The clock goes forward only, and a moment already reached is left alone. After a jump of more
  // than six hours the owner signs in again, so a token kept from before is no longer the one in
  // use.
  void advanceTo(int64_t seconds) {
    const int64_t now = nowSeconds();
    if (seconds <= now) return;
    svc->clock().advanceSeconds(seconds - now);
    if (seconds - now > 6 * 3600) owner.idToken = signIn("dona@oraculo.ao").value("idToken", "");
  }
  std::string today() { return luanda(nowSeconds()).first; }

  Answer read(const std::string& route) {
    Answer a = get(route, bearer(owner.idToken));
    EXPECT_EQ(a.status, 200) << route << "\n" << a.body.dump();
    return a;
  }

  // ---- the history ----

  std::mt19937 rng;
  // Gives 0 to n - 1, and n must be at least 1, so callers check that a list is not empty. All
  // draws come from one generator: a draw added or moved anywhere changes the rest of each seed's
  // history. The distributions are also free to differ between standard libraries.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }

  // The test's own copy of the catalogue. The expected category figures are worked out from it, so
  // a move or a deletion sent to the service has to be written here too.
  struct Product {
    std::string id, name;
    double price;
    int iva;
    std::string category;
    bool gone = false;
  };
  std::vector<Product> products;
  std::vector<std::string> categories;
  std::map<std::string, std::pair<std::string, std::string>> tills;  // store: posto, session
  std::map<std::string, int64_t> tillDays;                           // store: the Luanda day its till opened

  // The store's till of today: a till's day ends at Luanda midnight, so each day opens its own.
  const std::pair<std::string, std::string>& tillOf(const std::string& store) {
    // Adding the hour before dividing counts days from Luanda's midnight. When the day differs
    // from the one kept for the store, a new session is opened at the same posto and replaces the
    // old id. The reference returned stays valid, as map elements do not move.
    const int64_t day = (nowSeconds() + 3600) / 86400;
    if (tillDays[store] != day) {
      Answer till = post("/api/cash/open", {{"postoId", tills[store].first}, {"openingFloat", 0}}, auth(store));
      EXPECT_EQ(till.status, 201) << till.body.dump();
      tills[store].second = till.body["session"]["id"];
      tillDays[store] = day;
    }
    return tills[store];
  }
  // An invoice goes into both open and paid, so the same one can be credited and converted in
  // either order.
  std::vector<json> open, paid, proformas;  // FT to convert, FR and FT to credit

  void makeCatalogue() {
    for (const char* name : {"Mercearia", "Bebidas", "Limpeza"}) {
      Answer a = post("/api/categories", {{"name", name}, {"description", ""}}, auth());
      ASSERT_EQ(a.status, 201) << a.body.dump();
      categories.push_back(a.body["item"]["id"]);
    }
    const int rates[] = {14, 7, 5, 0};
    for (int i = 0; i < 9; ++i) {
      // Prices run from 0.50 to 5000.49 in whole cents. The ninth product has no category, which
      // puts a product under the empty category key from the start.
      Product p{"", "Artigo " + std::to_string(i), (50 + pick(500000)) / 100.0, rates[pick(4)],
                i < 8 ? categories[i % 3] : ""};
      json body{{"name", p.name}, {"type", "servico"}, {"price", p.price}, {"iva", p.iva}};
      if (p.iva == 0) body["scheme"] = "M02";
      if (!p.category.empty()) body["categoryId"] = p.category;
      // Seven in ten have a cost, 60% of the price rounded to the cent, and the others are left
      // without one.
      if (chance(0.7)) body["cost"] = std::round(p.price * 60) / 100;
      Answer a = post("/api/products", body, auth());
      ASSERT_EQ(a.status, 201) << a.body.dump();
      p.id = a.body["item"]["id"];
      products.push_back(p);
    }
    for (const auto& store : stores) {
      Answer posto = post("/api/team/postos", {{"storeId", store}, {"name", "Caixa " + store.substr(0, 6)}}, auth());
      ASSERT_EQ(posto.status, 201) << posto.body.dump();
      const std::string postoId = posto.body["posto"]["id"];
      Answer till = post("/api/cash/open", {{"postoId", postoId}, {"openingFloat", 0}}, auth(store));
      ASSERT_EQ(till.status, 201) << till.body.dump();
      tills[store] = {postoId, till.body["session"]["id"]};
      // Kept so that tillOf opens another session only once the Luanda day has changed.
      tillDays[store] = (nowSeconds() + 3600) / 86400;
    }
  }

  // Whole units from 1 to 5, thousandths from 0.001 to 4.000, tenths from 0.1 to 30.0, or just 1.
  // None has more than three decimals, so turning it into thousandths loses nothing.
  double quantity() {
    switch (pick(4)) {
      case 0:
        return 1 + pick(5);
      case 1:
        return (1 + pick(4000)) / 1000.0;
      case 2:
        return (1 + pick(300)) / 10.0;
      default:
        return 1;
    }
  }
  json lines() {
    json out = json::array();
    const int n = 1 + pick(4);
    for (int i = 0; i < n; ++i) {
      std::vector<const Product*> live;
      // Deleted products are left out, as they can no longer be sold. The list is made anew for
      // each line because it holds pointers into products.
      for (const auto& p : products)
        if (!p.gone) live.push_back(&p);
      if (!live.empty() && chance(0.8)) {
        const Product& p = *live[pick(static_cast<int>(live.size()))];
        out.push_back({{"description", p.name},
                       {"quantity", quantity()},
                       {"unitPrice", p.price},
                       {"iva", p.iva},
                       {"productId", p.id}});
      } else {
        const int rates[] = {14, 7, 5, 0};
        // A line without a product is known by its description. With four descriptions to choose
        // from, the same one comes back in many documents and its figures add up across them.
        out.push_back({{"description", "Serviço " + std::to_string(pick(4))},
                       {"quantity", quantity()},
                       {"unitPrice", (1 + pick(2000000)) / 100.0},
                       {"iva", rates[pick(4)]}});
      }
    }
    return out;
  }
  // An estimate in floating point, used to size discounts and payments. It rounds the unit price
  // with VAT as the rules above do, but does not round the sum, and no expected figure is taken
  // from it.
  static double grossOf(const json& items) {
    double g = 0;
    for (const auto& l : items)
      g += l["quantity"].get<double>() * std::round(l["unitPrice"].get<double>() * (100 + l["iva"].get<int>())) / 100;
    return g;
  }

  std::optional<json> emit(const std::string& type, bool atCounter) {
    const std::string store = stores[pick(2)];
    json items = lines();
    const char* methods[] = {"TPA", "Multicaixa Express", "Transferência Bancária", "Dinheiro"};
    json body{{"invoiceType", type},
              {"customer", {{"name", "Cliente " + std::to_string(pick(12))}, {"nif", "5000123987"}}},
              {"items", items}};
    if (type == "PROFORMA") {
      body["validityDays"] = 30;
    } else {
      body["paymentMethod"] = methods[pick(4)];
      if (!atCounter) body["format"] = "A4";
    }
    // One line at rate 0 is enough for the document to need a scheme.
    for (const auto& l : items)
      if (l["iva"] == 0) body["scheme"] = "M02";
    const double gross = grossOf(items);
    // From 1 to 30% of the gross, cut to whole cents: 10% of 250.55 is floor(2505.5) ÷ 100 =
    // 25.05.
    if (chance(0.35) && gross > 2) body["discount"] = std::floor(gross * (1 + pick(30))) / 100;
    if (atCounter) {
      const double due = gross - body.value("discount", 0.0);
      json payments = json::array();
      if (chance(0.5) && due > 1) {
        // Two or three ways, the last in cash with change.
        const double card = std::floor(due * (10 + pick(60))) / 100;
        payments.push_back({{"method", "TPA"}, {"amount", card}});
        if (chance(0.5)) {
          const double more = std::floor((due - card) * (10 + pick(50))) / 100;
          payments.push_back({{"method", "Multicaixa Express"}, {"amount", more}});
        }
      }
      double paidSoFar = 0;
      for (const auto& p : payments) paidSoFar += p["amount"].get<double>();
      // Cash covers the rest rounded up to a whole unit, plus 0, 500 or 1000, so it is not short
      // and often leaves change. With 820.40 due and 300 on the card, 521, 1021 or 1521 are handed
      // over.
      payments.push_back({{"method", "Dinheiro"}, {"amount", std::ceil(due - paidSoFar) + pick(3) * 500}});
      body["paymentMethod"] = payments.size() == 1 ? "Dinheiro" : "TPA";
      // The session has to be today's, so it is asked for just before the sale is sent.
      const auto& till = tillOf(store);
      body["pos"] = {{"cashSessionId", till.second}, {"postoId", till.first}, {"payments", payments}};
    }
    Answer a = post("/api/invoices", body, auth(store));
    EXPECT_EQ(a.status, 201) << body.dump() << "\n" << a.body.dump();
    if (a.status != 201) return std::nullopt;
    return a.body["invoice"];
  }

  // A refusal is no failure here: the document may have nothing left to credit. The notes that
  // went through are counted by mode, and the test checks at its end that each mode had some.
  std::optional<json> credit(const json& doc, const json& body) {
    Answer a = post("/api/invoices/" + path(doc["invoiceNumber"]) + "/credit-note", body, auth());
    if (a.status != 201) return std::nullopt;
    ++credited[body["mode"].get<std::string>()];
    return a.body["invoice"];
  }
  // The copies in the lists date from the moment of issue. The service is asked again so that
  // creditedTotal includes the notes made since, and the old copy serves when the answer has no
  // `local`.
  json refreshed(const json& doc) {
    Answer a = read("/api/invoices/" + path(doc["invoiceNumber"]));
    return a.body.value("local", doc);
  }
  void creditSome(json doc) {
    doc = refreshed(doc);
    const json items = doc["items"];
    switch (pick(4)) {
      case 0:
        credit(doc, {{"mode", "full"}, {"reason", "anulada"}, {"restock", false}});
        break;
      case 1: {
        const int at = pick(static_cast<int>(items.size()));
        const double q = items[at]["quantity"].get<double>();
        credit(doc, {{"mode", "lines"},
                     {"lines",
                      {{{"index", at}, {"quantity", chance(0.5) ? q : std::max(0.001, std::floor(q * 500) / 1000)}}}},
                     {"reason", "devolvido"},
                     {"restock", false}});
        break;
      }
      case 2: {
        // A manual note may take no more than what is still uncredited. It asks for 5 to 44% of
        // that, and dividing by 1.14 gives the price before VAT: of 1000 left, 20% is 200, and the
        // price is 175.43. Below one cent no note is sent.
        const double most = std::max(0.0, doc["total"].get<double>() - doc.value("creditedTotal", 0.0));
        const double price = std::floor(most * (5 + pick(40))) / 100 / 1.14;
        if (price >= 0.01)
          credit(doc, {{"mode", "manual"},
                       {"items",
                        {{{"description", "Acerto"},
                          {"unitPrice", std::floor(price * 100) / 100},
                          {"quantity", 1},
                          {"iva", 14}}}},
                       {"reason", "acerto de preço"}});
        break;
      }
      default: {
        // Two notes on one document.
        const int at = pick(static_cast<int>(items.size()));
        const double q = items[at]["quantity"].get<double>();
        // Half of the quantity in whole thousandths must be at least 0.001, which needs 0.002 to
        // start from.
        if (q >= 0.002) {
          const json part{{"mode", "lines"},
                          {"lines", {{{"index", at}, {"quantity", std::floor(q * 500) / 1000}}}},
                          {"reason", "primeira"},
                          {"restock", false}};
          // The second note is for the rest, so it is sent only if the first went through, and on
          // the document as it stands after it.
          if (credit(doc, part)) credit(refreshed(doc), {{"mode", "full"}, {"reason", "segunda"}, {"restock", false}});
        }
      }
    }
  }

  void moveOrDelete() {
    std::vector<Product*> live;
    for (auto& p : products)
      if (!p.gone) live.push_back(&p);
    // With fewer than four products left nothing is moved or deleted, so later documents still
    // have products to draw from.
    if (live.size() < 4) return;
    Product& p = *live[pick(static_cast<int>(live.size()))];
    if (chance(0.25)) {
      Answer a = call("DELETE", "/api/products/" + p.id, nullptr, auth());
      ASSERT_TRUE(a.status == 200 || a.status == 204) << a.body.dump();
      p.gone = true;
      return;
    }
    std::vector<std::string> other{""};
    for (const auto& c : categories)
      if (c != p.category) other.push_back(c);
    // The list starts with "no category". A product that has none already loses that choice, so
    // what is drawn is always a real move.
    if (p.category.empty()) other.erase(other.begin());
    const std::string to = other[pick(static_cast<int>(other.size()))];
    json body{{"name", p.name},
              {"type", "servico"},
              {"price", p.price},
              {"iva", p.iva},
              {"categoryId", to.empty() ? json(nullptr) : json(to)}};
    if (p.iva == 0) body["scheme"] = "M02";
    Answer a = call("PUT", "/api/products/" + p.id, &body, auth());
    ASSERT_EQ(a.status, 200) << a.body.dump();
    // Written after the service has accepted the move, so the copy and the catalogue change
    // together.
    p.category = to;
  }

  // One step of the history at the clock's time.
  void step() {
    // The bounds are percentages: 30 counter sales, 15 receipts from the editor, 15 invoices, 6
    // pro-formas, 12 invoice conversions, 3 pro-forma conversions, 14 credit notes and 5 catalogue
    // changes. A draw whose list is empty falls to the next branch that can take it, so early
    // steps make more of those.
    const int r = pick(100);
    if (r < 30) {
      if (auto d = emit("FR", true)) paid.push_back(*d);
    } else if (r < 45) {
      if (auto d = emit("FR", false)) paid.push_back(*d);
    } else if (r < 60) {
      if (auto d = emit("FT", false)) {
        open.push_back(*d);
        paid.push_back(*d);
      }
    } else if (r < 66) {
      if (auto d = emit("PROFORMA", false)) proformas.push_back(*d);
    } else if (r < 78 && !open.empty()) {
      const size_t at = pick(static_cast<int>(open.size()));
      const json ft = open[at];
      // Taken out before the request, so an invoice whose conversion is refused is not tried
      // again. It stays in paid and can still be credited.
      open.erase(open.begin() + at);
      Answer a = post("/api/invoices/" + path(ft["invoiceNumber"]) + "/convert-to-receipt", json::object(), auth());
      // A refusal in the 400s is allowed because the invoice may have been credited already. A
      // server error is not.
      EXPECT_TRUE(a.status == 200 || (a.status >= 400 && a.status < 500)) << a.body.dump();
      if (a.status == 200) {
        ++converted;
        // Some of these receipts can be credited later. Such a note counts as a negative sale
        // although the receipt itself does not count.
        if (chance(0.3)) paid.push_back(a.body["invoice"]);
      }
    } else if (r < 81 && !proformas.empty()) {
      const json pf = proformas.back();
      proformas.pop_back();
      Answer a = post("/api/invoices/" + path(pf["invoiceNumber"]) + "/convert-to-receipt",
                      {{"paymentMethod", "E-Kwanza"}}, auth());
      EXPECT_EQ(a.status, 200) << a.body.dump();
    } else if (r < 95 && !paid.empty()) {
      creditSome(paid[pick(static_cast<int>(paid.size()))]);
    } else {
      moveOrDelete();
    }
  }

  // ---- the figures again from the documents ----

  std::vector<json> documents() {
    std::vector<json> out;
    std::string after;
    // The pages are followed by the cursor in `next` until it is no longer a text, so the list
    // does not depend on the size of a page.
    for (;;) {
      Answer a = read("/api/documents/export?pageSize=500" + (after.empty() ? "" : "&after=" + path(after)));
      for (const auto& d : a.body["documents"]) out.push_back(d);
      if (!a.body["next"].is_string()) break;
      after = a.body["next"];
    }
    return out;
  }
  // The category the product has now, not the one it had when sold: a move takes the past sales
  // with it. Deleted products, and lines without one, count under the empty key.
  std::string categoryNow(const std::optional<std::string>& productId) {
    if (!productId) return "";
    for (const auto& p : products)
      if (p.id == *productId) return p.gone ? "" : p.category;
    return "";
  }

  Figures expectedReport(const std::vector<Fact>& facts, const ReportFilter& f) {
    Figures w;
    Cents total = 0, base = 0;
    int64_t sales = 0;
    for (const Fact& x : facts) {
      if (x.day < f.from || x.day > f.to || (!f.store.empty() && x.store != f.store) || (f.pos && !x.pos)) continue;
      std::vector<const Line*> in;
      Cents partBase = 0, partTotal = 0;
      for (const Line& l : x.lines)
        if (f.category.empty() || categoryNow(l.productId) == f.category) {
          // With a category filter, a document takes part with the lines that belong to the
          // category, and their rounded amounts are added up. If none does, it is left out, its
          // count included.
          in.push_back(&l);
          partBase += l.base;
          partTotal += l.total;
        }
      if (!f.category.empty() && in.empty()) continue;
      // Without a category the document's own figures are used, since the sum of its rounded lines
      // may be some cents off.
      if (f.category.empty()) {
        partBase = x.base();
        partTotal = x.total;
      }
      total += partTotal;
      base += partBase;
      sales += x.count();
      put(w, "day." + x.day, partTotal);
      for (const auto& [group, key] : {std::pair{"month", x.day.substr(0, 7)}, std::pair{"store", x.store},
                                       std::pair{"person", x.person}, std::pair{"type", x.type}}) {
        // No figures by type are expected under a category filter, and answeredReport leaves them
        // out on the same condition. The two must change together.
        if (std::string(group) == "type" && !f.category.empty()) continue;
        put(w, std::string(group) + "." + key + ".count", x.count());
        put(w, std::string(group) + "." + key + ".base", partBase);
        put(w, std::string(group) + "." + key + ".total", partTotal);
      }
      put(w, "hour." + std::to_string(x.hour) + ".count", x.count());
      put(w, "hour." + std::to_string(x.hour) + ".total", partTotal);
      std::vector<Cents> paidEach;
      for (const auto& p : x.payments) paidEach.push_back(p.second);
      // A payment says nothing about VAT, so the base is spread over the payments by what each
      // paid: with 114.00 total, 100.00 base and two payments of 57.00, each gets 50.00. The
      // totals are the payments themselves unless a category narrows the document to a part of it.
      const std::vector<Cents> bases = shares(partBase, paidEach, x.total);
      const std::vector<Cents> totals = partTotal == x.total ? paidEach : shares(partTotal, paidEach, x.total);
      for (size_t i = 0; i < x.payments.size(); ++i) {
        // A document paid in two ways counts once under each, so these counts can add up to more
        // than the sales.
        put(w, "payment." + x.payments[i].first + ".count", x.count());
        put(w, "payment." + x.payments[i].first + ".base", bases[i]);
        put(w, "payment." + x.payments[i].first + ".total", totals[i]);
      }
      for (const Line* l : in) {
        put(w, "product." + l->key + ".qty", l->qty);
        put(w, "product." + l->key + ".base", l->base);
        put(w, "product." + l->key + ".total", l->total);
        const std::string c = categoryNow(l->productId);
        put(w, "category." + c + ".qty", l->qty);
        put(w, "category." + c + ".base", l->base);
        put(w, "category." + c + ".total", l->total);
      }
    }
    put(w, "totals.total", total);
    put(w, "totals.base", base);
    put(w, "totals.taxes", total - base);
    put(w, "totals.sales", sales);
    // The money includes credit notes and the number of sales does not. With no sale there is
    // nothing to divide by, and the average is 0.
    put(w, "totals.average", sales > 0 ? halfUp(total, sales) : 0);
    return w;
  }

  // Puts the answer under the same names as expectedReport. A name spelled differently on one side
  // would show as two differences, and rows of zeros vanish in put on both.
  Figures answeredReport(const json& r, bool byCategory) {
    Figures g;
    const json& t = r["totals"];
    for (const char* k : {"total", "base", "taxes", "average"}) put(g, std::string("totals.") + k, toCents(t[k]));
    put(g, "totals.sales", t["sales"].get<int64_t>());
    for (const auto& d : r["byDay"]) put(g, "day." + d["key"].get<std::string>(), toCents(d["total"]));
    for (const auto& h : r["byHour"]) {
      put(g, "hour." + std::to_string(h["hour"].get<int>()) + ".count", h["count"].get<int64_t>());
      put(g, "hour." + std::to_string(h["hour"].get<int>()) + ".total", toCents(h["total"]));
    }
    for (const auto& [group, list] :
         {std::pair{"month", "byMonth"}, std::pair{"store", "byStore"}, std::pair{"person", "byPerson"},
          std::pair{"payment", "byPayment"}, std::pair{"type", "byType"}}) {
      if (std::string(group) == "type" && byCategory) continue;
      for (const auto& row : r[list]) {
        const std::string k = std::string(group) + "." + row["key"].get<std::string>();
        put(g, k + ".count", row["count"].get<int64_t>());
        put(g, k + ".base", toCents(row["base"]));
        put(g, k + ".total", toCents(row["total"]));
      }
    }
    for (const auto& p : r["products"]) {
      const std::string k = "product." + p["key"].get<std::string>();
      put(g, k + ".qty", toMilli(p["qty"]));
      put(g, k + ".base", toCents(p["base"]));
      put(g, k + ".total", toCents(p["total"]));
    }
    for (const auto& c : r["byCategory"]) {
      const std::string k = "category." + c["key"].get<std::string>();
      put(g, k + ".qty", toMilli(c["qty"]));
      put(g, k + ".base", toCents(c["base"]));
      put(g, k + ".total", toCents(c["total"]));
    }
    return g;
  }

  Figures expectedSummary(const std::vector<Fact>& facts, const std::string& from, const std::string& to) {
    Figures w;
    Cents base = 0, vat = 0;
    for (const Fact& x : facts) {
      // The end is the day after the period, as the service gives it, so it is left out.
      if (x.day < from || x.day >= to) continue;
      base += x.base();
      vat += x.vat;
      put(w, "documents", x.count());
      for (const auto& [rate, s] : x.rates) {
        put(w, "rate." + std::to_string(rate) + ".base", s.first);
        put(w, "rate." + std::to_string(rate) + ".iva", s.second);
      }
    }
    put(w, "base", base);
    put(w, "iva", vat);
    put(w, "vatDue", vat);  // no expenses in this history
    return w;
  }
  Figures answeredSummary(const json& s) {
    Figures g;
    put(g, "base", toCents(s["sales"]["base"]));
    put(g, "iva", toCents(s["sales"]["iva"]));
    put(g, "vatDue", toCents(s["vatDue"]));
    put(g, "documents", s["sales"]["documents"].get<int64_t>());
    Cents byRate = 0;
    for (const auto& r : s["sales"]["byRate"]) {
      put(g, "rate." + std::to_string(r["rate"].get<int>()) + ".base", toCents(r["base"]));
      put(g, "rate." + std::to_string(r["rate"].get<int>()) + ".iva", toCents(r["iva"]));
      // The rates come rounded one by one, so this also checks the answer against itself: the VAT
      // by rate must add up to the VAT shown, even where both would differ from the documents.
      byRate += toCents(r["iva"]);
    }
    EXPECT_EQ(byRate, toCents(s["sales"]["iva"])) << "the VAT charged is not the sum of the VAT by rate";
    return g;
  }

  std::vector<json> monthDocuments(const std::string& month) {
    std::vector<json> out;
    std::string after;
    for (;;) {
      Answer a = read("/api/documents/export?month=" + month + (after.empty() ? "" : "&after=" + path(after)));
      for (const auto& d : a.body["documents"]) out.push_back(d);
      if (!a.body["next"].is_string()) break;
      after = a.body["next"];
    }
    return out;
  }

  // The accountant's CSV of each set of months as the page writes it, summed back: one run of the
  // page's code for them all.
  std::vector<Figures> csvSums(const std::vector<std::vector<std::string>>& periods) {
    // The process id and a counter keep runs apart, so seeds tested in parallel do not write over
    // each other's files.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("oracle-csv-" + std::to_string(::getpid()) + "-" + std::to_string(++csvRuns));
    std::filesystem::create_directories(dir);
    // The script takes the page's folder and then pairs of input and output paths. One start of
    // node thus serves all the periods.
    std::string cmd = "node '" + std::string(ZUV_SOURCE_DIR) + "/cloud/tests/accountant_csv.mjs' '" +
                      std::string(ZUV_SOURCE_DIR) + "/frontend'";
    for (size_t i = 0; i < periods.size(); ++i) {
      json docs = json::array();
      for (const auto& m : periods[i])
        for (auto& d : monthDocuments(m)) docs.push_back(std::move(d));
      const auto in = dir / ("in" + std::to_string(i) + ".json"), out = dir / ("out" + std::to_string(i) + ".json");
      // The stream is a temporary that closes at the end of the statement, so the file is complete
      // before node reads it.
      std::ofstream(in) << json{{"documents", docs}, {"expenses", json::array()}}.dump();
      cmd += " '" + in.string() + "' '" + out.string() + "'";
    }
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    // The cells are text with a decimal comma: "877,19" becomes 877.19 and then 87719 cents.
    auto money = [](const json& cell) {
      std::string s = cell.get<std::string>();
      for (auto& c : s)
        if (c == ',') c = '.';
      return std::llround(std::stod(s) * 100);
    };
    std::vector<Figures> all;
    for (size_t i = 0; i < periods.size(); ++i) {
      const json out = json::parse(std::ifstream(dir / ("out" + std::to_string(i) + ".json")), nullptr, false);
      Figures g;
      // A missing or broken output parses to a discarded value and ends up here. Empty figures are
      // still added, because the caller pairs results and periods by position.
      if (!out.is_object()) {
        ADD_FAILURE() << "no CSV rows";
        all.push_back(g);
        continue;
      }
      Cents base = 0, vat = 0;
      // Row 0 holds the headings. Of the others only the sales are added, and each must have its
      // total in column 9 equal to base plus VAT in columns 6 and 8.
      for (size_t r = 1; r < out["rows"].size(); ++r) {
        const json& row = out["rows"][r];
        if (row[1] != "Venda") continue;
        base += money(row[6]);
        vat += money(row[8]);
        EXPECT_EQ(money(row[9]), money(row[6]) + money(row[8])) << row.dump();
      }
      put(g, "base", base);
      put(g, "iva", vat);
      put(g, "vatDue", vat);
      // The number of sales comes from the script's own count and not from the rows.
      put(g, "documents", out["sales"].get<int64_t>());
      all.push_back(g);
    }
    std::filesystem::remove_all(dir);
    return all;
  }

  // Every figure against the documents.
  void compareAll(const std::string& when) {
    SCOPED_TRACE(when);
    std::vector<Fact> facts;
    for (const json& d : documents())
      if (auto f = factOf(d)) facts.push_back(*f);
    // A nearly empty export would agree with nearly empty answers, so the comparison goes on only
    // with more than a hundred facts.
    ASSERT_GT(facts.size(), 100u);
    const std::string first = months.front() + "-01", last = today();

    // The accounts: each month, each quarter they touch, the year (rates and totals; the CSV
    // holds no rates, the summary's own figures are compared without them).
    auto noRates = [](Figures f) {
      std::erase_if(f, [](const auto& kv) { return kv.first.rfind("rate.", 0) == 0; });
      return f;
    };
    // The first entry is the whole history and the months follow. The wanted figures are added in
    // the same order, as the two lists are compared by position.
    std::vector<std::vector<std::string>> csvPeriods{months};
    std::vector<Figures> csvWanted{noRates(expectedSummary(facts, first, afterLast))};
    for (const auto& m : months) {
      const json s = read("/api/accounting/summary?period=month&ref=" + m).body;
      // The bounds are those the answer gives for its period, so the same days are summed on both
      // sides.
      const Figures want = expectedSummary(facts, s["period"]["from"], s["period"]["to"]);
      expectSame(want, answeredSummary(s), "the summary of " + m);
      csvPeriods.push_back({m});
      csvWanted.push_back(noRates(want));
      const json q = read("/api/accounting/summary?period=quarter&ref=" + m).body;
      expectSame(expectedSummary(facts, q["period"]["from"], q["period"]["to"]), answeredSummary(q),
                 "the quarter of " + m);
    }
    const std::vector<Figures> csv = csvSums(csvPeriods);
    for (size_t i = 0; i < csv.size() && i < csvWanted.size(); ++i)
      expectSame(csvWanted[i], csv[i], "the accountant's CSV of " + json(csvPeriods[i]).dump());
    // The set leaves one year when the first and last month share it, and two when the history
    // runs over New Year.
    for (const auto& y : std::set<std::string>{months.front().substr(0, 4), months.back().substr(0, 4)}) {
      const json s = read("/api/accounting/summary?period=year&ref=" + y + "-06").body;
      expectSame(expectedSummary(facts, s["period"]["from"], s["period"]["to"]), answeredSummary(s), "the year " + y);
    }

    // The dashboard: this month's sales and VAT, and the last six months.
    const json dash = read("/api/documents/summary").body;
    Figures want, got;
    for (const auto& row : dash["series"]) {
      const std::string m = row["month"];
      put(got, m + ".total", toCents(row["total"]));
      put(got, m + ".iva", toCents(row["iva"]));
      // Only months named in the series are summed from the documents, so the number of months
      // shown is up to the answer.
      for (const Fact& x : facts)
        if (x.day.substr(0, 7) == m) {
          put(want, m + ".total", x.total);
          put(want, m + ".iva", x.vat);
        }
    }
    // The clock now stands a minute into the month after the history. This month's revenue
    // therefore consists of what was issued since midnight, and it can be zero or, after a credit
    // note, negative.
    put(got, "revenue", toCents(dash["revenue"]));
    put(got, "vat", toCents(dash["vat"]));
    for (const Fact& x : facts)
      if (x.day.substr(0, 7) == last.substr(0, 7)) {
        put(want, "revenue", x.total);
        put(want, "vat", x.vat);
      }
    expectSame(want, got, "the dashboard");

    // The sales report: the whole history, each month, each store, the counter, each category.
    std::vector<ReportFilter> reports{
        {first, last, "", "", false}, {first, last, stores[1], "", false}, {first, last, "", "", true}};
    // The report's end is inclusive, so a month ends on its own last day and not on the first of
    // the next.
    for (size_t i = 0; i < months.size(); ++i) reports.push_back({months[i] + "-01", lastDays[i], "", "", false});
    for (const auto& c : categories) {
      reports.push_back({first, last, "", c, false});
      // Store, category and counter together, to check that the filters narrow each other.
      reports.push_back({first, last, stores[0], c, true});
    }
    for (const auto& f : reports) {
      std::string route = "/api/reports/sales?from=" + f.from + "&to=" + f.to;
      if (!f.store.empty()) route += "&storeId=" + f.store;
      if (f.pos) route += "&origin=pos";
      if (!f.category.empty()) route += "&categoryId=" + f.category;
      expectSame(expectedReport(facts, f), answeredReport(read(route).body, !f.category.empty()),
                 "the report " + route);
    }

    // The report of each product still in the catalogue.
    for (const auto& p : products) {
      if (p.gone) continue;
      Figures w, g;
      for (const Fact& x : facts) {
        int64_t qty = 0;
        Cents base = 0, total = 0;
        bool has = false;
        for (const Line& l : x.lines)
          if (l.productId == p.id) {
            has = true;
            qty += l.qty;
            base += l.base;
            total += l.total;
          }
        if (!has) continue;
        put(w, "qty", qty);
        put(w, "base", base);
        put(w, "total", total);
        // A document counts for the product when its lines leave some quantity or amount, and a
        // credit note adds no count.
        if (qty != 0 || total != 0) put(w, "documents", x.count());
      }
      const json r = read("/api/reports/product/" + p.id + "?from=" + first + "&to=" + last).body["totals"];
      put(g, "qty", toMilli(r["qty"]));
      put(g, "base", toCents(r["base"]));
      put(g, "total", toCents(r["total"]));
      put(g, "documents", r["documents"].get<int64_t>());
      expectSame(w, g, "the report of " + p.name);
    }
  }

  Owner owner;
  std::string tenantId;
  // months and lastDays grow together, one entry a month, and are read by the same index.
  std::vector<std::string> stores, months, lastDays;
  std::string afterLast;  // the day after the history's last month
  std::map<std::string, int> credited;
  int keys = 0, converted = 0, csvRuns = 0;
};

TEST_P(FiguresOracle, EveryFigureIsTheDocuments) {
  // Seeded before anything is drawn, as the catalogue already uses the generator.
  rng.seed(GetParam());
  makeCatalogue();
  // An ASSERT in a helper returns from that helper alone, so the test has to look for the failure
  // itself before it goes on.
  ASSERT_FALSE(HasFailure());
  // From the first of next month, Luanda time, for three months.
  const std::string start = today();
  int y = std::stoi(start.substr(0, 4)), m = std::stoi(start.substr(5, 2));
  auto monthKey = [](int year, int month) {
    char k[24];
    std::snprintf(k, sizeof k, "%04d-%02d", year, month);
    return std::string(k);
  };
  auto luandaMidnight = [](int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    // Midnight in Luanda is 23:00 UTC of the day before, hence one hour less.
    return static_cast<int64_t>(timegm(&t)) - 3600;
  };
  std::map<std::string, json> closed;  // a month's summary, read as it ended
  for (int i = 0; i < 3; ++i) {
    if (++m > 12) {
      m = 1;
      ++y;
    }
    months.push_back(monthKey(y, m));
    const int64_t begin = luandaMidnight(y, m, 1);
    const int64_t end = m == 12 ? luandaMidnight(y + 1, 1, 1) : luandaMidnight(y, m + 1, 1);
    advanceTo(begin + 60 + pick(600));
    // Some 110 steps a month at random moments, then one invoice a minute before midnight.
    for (int s = 0; s < 110; ++s) {
      // Each jump is at most the time left divided by the steps left plus one, so the clock stays
      // short of the last five minutes however the draws fall. At the first step that is a 111th
      // of the month.
      advanceTo(nowSeconds() + pick(static_cast<int>((end - 300 - nowSeconds()) / (111 - s))));
      step();
      if (HasFatalFailure()) return;
    }
    advanceTo(end - 60);
    if (auto ft = emit("FT", false)) open.push_back(*ft);
    if (auto fr = emit("FR", true)) paid.push_back(*fr);
    // Read while the month still has a minute to run, after its last two documents. What happens
    // to them after midnight belongs to the next month, and the end of the test checks that this
    // answer has not moved.
    closed[months.back()] = read("/api/accounting/summary?period=month&ref=" + months.back()).body["sales"];
    lastDays.push_back(luanda(end - 1).first);
    afterLast = luanda(end).first;
    // A minute after midnight: last month's invoice paid, credited or both.
    advanceTo(end + 60);
    if (!open.empty()) {
      // As a rule this is the invoice issued a minute before midnight. If it is credited first,
      // the conversion may be refused, so the 400s are allowed, and it leaves the list in either
      // case.
      const json ft = open.back();
      if (chance(0.5)) creditSome(ft);
      Answer a = post("/api/invoices/" + path(ft["invoiceNumber"]) + "/convert-to-receipt", json::object(), auth());
      EXPECT_TRUE(a.status == 200 || (a.status >= 400 && a.status < 500)) << a.body.dump();
      open.pop_back();
    }
  }
  // The history is random, so these make sure that a seed did reach each kind of note and the
  // conversions. Otherwise the comparisons could pass without having tested them.
  for (const char* mode : {"full", "lines", "manual"}) EXPECT_GT(credited[mode], 0) << mode;
  EXPECT_GT(converted, 0);

  // While the moves are still to be filed, part way, and once all are filed.
  compareAll("with the category moves not filed yet");
  foldCategoryMoves(svc->db(), 1);
  compareAll("with the category moves filed in part");
  // Repeated until the call reports nothing more to do. The service does not do this by itself
  // here, as its job step is set to 0.
  while (foldCategoryMoves(svc->db(), 16)) {
  }
  compareAll("with the category moves filed");

  // A month that ended is read as it was when it ended.
  for (const auto& [month, sales] : closed) {
    const json now = read("/api/accounting/summary?period=month&ref=" + month).body["sales"];
    for (const char* k : {"base", "iva", "documents"})
      EXPECT_EQ(now[k], sales[k]) << month << " moved after it ended: " << k;
  }
}

// Each seed is a test of its own with its own service and history, so a failure names the seed to
// run again.
INSTANTIATE_TEST_SUITE_P(Seeds, FiguresOracle, ::testing::Values(1u, 7u, 2027u, 31337u));

}  // namespace
}  // namespace zcloud::testing
