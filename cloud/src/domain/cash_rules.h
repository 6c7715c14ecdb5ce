// The arithmetic of a till, with no storage: reading an amount of cash, a counter sale's payments
// net of the change (handed back out of the cash payments, in their order), and the expected
// amounts and differences of a closing. Amounts are integer cents.
#pragma once
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/api_error.h"

namespace zcloud {

inline constexpr const char* kCashMethod = "Dinheiro";
// The largest float, movement or count a till takes: 1 000 000 000 Kz.
inline constexpr int64_t kMaxCashCents = 100'000'000'000;

using MethodCents = std::map<std::string, int64_t>;

struct PaymentCents {
  std::string method;
  int64_t cents = 0;
};

// An amount of cash as sent: absent or null gives `absent`; else a JSON number from 0 to 1e9 Kz,
// in cents. `label` starts the refusal ("O fundo de maneio tem de ser um número.").
Result<std::optional<int64_t>> cashAmount(const nlohmann::json& body, const char* key, const std::string& label);

// A declared count: an object of payment method -> amount (null members left out).
Result<MethodCents> declaredCounts(const nlohmann::json& body, const char* key);

// What a counter sale may be paid at most: ten times its total, or its total and 100 000 Kz of
// change, whichever is more. Past it the amount was mistyped (a payment of 1e12 Kz).
inline constexpr int64_t kPlausiblePaymentTimes = 10;
inline constexpr int64_t kPlausibleChangeCents = 10'000'000;
int64_t plausiblePaymentCents(int64_t totalCents);

// Why a counter sale's payments do not pay `totalCents` ("Falta 200,00 Kz.", change that no cash
// payment covers, an amount far past the total), or nullopt.
std::optional<std::string> paymentsRefusal(const std::vector<PaymentCents>& payments, int64_t totalCents);
// What each payment leaves in the till once the change is handed back; payments left at 0 drop.
std::vector<PaymentCents> netPayments(std::vector<PaymentCents> payments, int64_t totalCents);

struct TillFigures {
  int64_t openingFloat = 0;
  int64_t entradas = 0;
  int64_t sangrias = 0;
  MethodCents salesByMethod;  // net of change
  int64_t refunds = 0;        // handed back in cash for credit notes
};

// Expected at closing: each method's sales; cash also holds the float and the movements, less
// the refunds.
MethodCents expectedAmounts(const TillFigures& t);
// Why a sangria of `cents` cannot leave the till: more than the cash the drawer is expected to
// hold (float, cash sales net of change and entradas, less sangrias and cash refunds); or nullopt.
std::optional<std::string> sangriaRefusal(const TillFigures& t, int64_t cents);
// Declared minus expected for every method in either map (an absent amount counts as 0).
MethodCents differences(const MethodCents& expected, const MethodCents& declared);

nlohmann::json methodJson(const MethodCents& m);
MethodCents methodCentsOf(const nlohmann::json& stored);

}  // namespace zcloud
