/*
 * Turns a till's JSON amounts into integer cents, checks and nets the payments of a counter sale,
 * and works out what a closing should hold. Input goes through cashAmount or declaredCounts, which
 * share one range check. A sale's payments are tested by paymentsRefusal, and netPayments takes
 * the change out of them. Both sangriaRefusal and a closing rest on expectedAmounts, so a
 * withdrawal is measured against the same cash figure as the count. Nothing here keeps state.
 */
#include "domain/cash_rules.h"

#include <algorithm>
#include <cmath>

#include "domain/document_rules.h"
#include "domain/money.h"

namespace zcloud {

using nlohmann::json;

namespace {

ApiError badAmount(std::string text) { return ApiError(ErrorCode("INVALID_VALUE"), std::move(text)); }

// The finite test comes before the range tests because NaN compares false with both limits and
// would pass them. The limits are compared in Kz, before the conversion to cents; 0 and the
// maximum itself are accepted.
Result<int64_t> amountOfValue(const json& v, const std::string& label) {
  if (!v.is_number() || !std::isfinite(v.get<double>())) return badAmount(label + " tem de ser um número.");
  const double kz = v.get<double>();
  if (kz < 0) return badAmount(label + " não pode ser negativo.");
  if (kz > fromCents(kMaxCashCents)) return badAmount(label + " não pode passar de 1 000 000 000 Kz.");
  return centsOf(kz).value_or(0);
}

}  // namespace

// An empty optional means the amount was not sent, which callers can tell apart from a sent 0.
Result<std::optional<int64_t>> cashAmount(const json& body, const char* key, const std::string& label) {
  if (!body.is_object()) return ApiError::badRequest("O pedido tem de ser um objecto JSON.", "INVALID_FIELD");
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::optional<int64_t>();
  auto cents = ZUV_TRY(amountOfValue(*it, label));
  return std::optional<int64_t>(cents);
}

Result<MethodCents> declaredCounts(const json& body, const char* key) {
  MethodCents out;
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return out;
  if (!it->is_object()) return badAmount("A contagem tem de indicar um valor por método de pagamento.");
  for (const auto& [method, value] : it->items()) {
    // The name is checked before null is skipped, so an unknown method is refused even when its
    // value is null.
    if (!isPaymentMethod(method)) return badAmount("Método de pagamento desconhecido: " + method + ".");
    if (value.is_null()) continue;
    auto cents = ZUV_TRY(amountOfValue(value, "O valor contado em " + method));
    out[method] = cents;
  }
  return out;
}

// The fixed margin rules small totals and the factor large ones. For 500 Kz the limit is 100 500
// Kz (the factor gives only 5 000); for 20 000 Kz it is 200 000 Kz (the margin gives only 120
// 000).
int64_t plausiblePaymentCents(int64_t totalCents) {
  return std::max<int64_t>(totalCents * kPlausiblePaymentTimes, totalCents + kPlausibleChangeCents);
}

std::optional<std::string> paymentsRefusal(const std::vector<PaymentCents>& payments, int64_t totalCents) {
  int64_t paid = 0, cash = 0;
  for (const auto& p : payments) {
    paid += p.cents;
    if (p.method == kCashMethod) cash += p.cents;
  }
  if (paid < totalCents) return "Falta " + formatKz(fromCents(totalCents - paid)) + ".";
  // Change can only come out of cash. With a total of 1 000 Kz, 900 by another method and 200 in
  // cash pass (change 100), but 1 200 by another method alone is refused.
  if (paid - totalCents > cash) return "Só há troco de pagamentos em dinheiro.";
  if (paid > plausiblePaymentCents(totalCents)) return "O valor pago passa muito o total: confirme o valor entregue.";
  return std::nullopt;
}

std::vector<PaymentCents> netPayments(std::vector<PaymentCents> payments, int64_t totalCents) {
  int64_t paid = 0;
  for (const auto& p : payments) paid += p.cents;
  int64_t change = std::max<int64_t>(0, paid - totalCents);
  // With a total of 1 000 and payments of cash 300, card 600 and cash 500, the change is 400: the
  // first cash payment falls to 0 and is dropped, the second to 400, leaving 600 + 400 = 1 000.
  for (auto& p : payments) {
    if (change == 0) break;
    if (p.method != kCashMethod) continue;
    const int64_t taken = std::min(p.cents, change);
    p.cents -= taken;
    change -= taken;
  }
  std::erase_if(payments, [](const PaymentCents& p) { return p.cents <= 0; });
  return payments;
}

std::optional<std::string> sangriaRefusal(const TillFigures& t, int64_t cents) {
  const MethodCents expected = expectedAmounts(t);
  const auto it = expected.find(kCashMethod);
  // Refunds and sangrias can push the expected cash below zero; the clamp keeps the refusal text
  // from quoting a negative drawer. Taking out exactly what is there is allowed.
  const int64_t inDrawer = std::max<int64_t>(0, it == expected.end() ? 0 : it->second);
  if (cents <= inDrawer) return std::nullopt;
  return "A sangria passa o dinheiro que há na caixa (" + formatKz(fromCents(inDrawer)) +
         "): o movimento não foi registado.";
}

MethodCents expectedAmounts(const TillFigures& t) {
  MethodCents out = t.salesByMethod;
  // Indexing creates the cash entry when there were no cash sales, so the float is still expected
  // at closing.
  out[kCashMethod] += t.openingFloat + t.entradas - t.sangrias - t.refunds;
  return out;
}

// Negative means money is missing: 5 500 expected and 5 000 declared gives -500. A method that was
// declared but not expected shows its whole count as a surplus.
MethodCents differences(const MethodCents& expected, const MethodCents& declared) {
  MethodCents out;
  for (const auto& [m, cents] : expected) out[m] = -cents;
  for (const auto& [m, cents] : declared) out[m] += cents;
  return out;
}

json methodJson(const MethodCents& m) {
  json out = json::object();
  for (const auto& [method, cents] : m) out[method] = fromCents(cents);
  return out;
}

// Reads back the shape methodJson writes. Members that are not numbers, or that centsOf cannot
// convert, are left out rather than failing the whole read.
MethodCents methodCentsOf(const json& stored) {
  MethodCents out;
  if (!stored.is_object()) return out;
  for (const auto& [method, value] : stored.items())
    if (value.is_number())
      if (auto c = centsOf(value.get<double>())) out[method] = *c;
  return out;
}

}  // namespace zcloud
