// Money and VAT rules of sales documents, with the cases where a naive formula goes wrong.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "domain/money.h"

namespace zcloud {
namespace {

struct RoundCase {
  const char* name;
  double value, expected;
};

TEST(Money, Round2IsHalfUpOnTheDecimalValue) {
  const RoundCase cases[] = {
      {"half goes up", 0.125, 0.13},
      {"negative half goes towards +inf", -0.125, -0.12},
      {"4.30 at 5 % is held below the half", 4.30 * 1.05, 4.52},
      {"binary 2.675 is 2.67499...", 2.675, 2.68},
      {"1.005 is 1.00499...", 1.005, 1.01},
      {"no negative zero", -0.001, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(round2(c.value), c.expected) << c.name;
    EXPECT_FALSE(std::signbit(round2(c.value)) && c.expected == 0) << c.name;
  }
  EXPECT_DOUBLE_EQ(round3(0.0005), 0.001);
}

// Amounts in minor units follow the same rule as round2: a typed number by its decimals, a
// computed one by the decimal it stands for, ties towards positive infinity.
TEST(Money, MinorUnitsRoundAsRound2) {
  struct Case {
    const char* name;
    double value;
    int decimals;
    std::optional<int64_t> expected;
  };
  const Case cases[] = {
      {"a typed half cent goes up", 4.305, 2, 431},
      {"a typed negative half cent goes towards +inf", -4.305, 2, -430},
      {"a computed 1.005 held as 1.00499...", 1.0049999999999999, 2, 101},
      {"4.30 at 5 %", 4.30 * 1.05, 2, 452},
      {"a quantity of 4 decimals", 2.0005, 3, 2001},
      {"a negative quantity's half", -0.0005, 3, 0},
      {"no -0", -0.001, 2, 0},
      {"10^15 and more is refused", 1e15, 2, std::nullopt},
      {"not a number", std::nan(""), 2, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scaledHalfUp(c.value, c.decimals), c.expected) << c.name;
    if (c.expected) {
      EXPECT_DOUBLE_EQ(roundHalfUp(c.value, c.decimals), *c.expected / std::pow(10.0, c.decimals)) << c.name;
    }
  }
}

TEST(Money, ExactQuotientsOfMinorUnitsRoundTiesTowardsPositiveInfinity) {
  struct Case {
    int64_t n, d, expected;
  };
  const Case cases[] = {{5, 10, 1}, {-5, 10, 0}, {15, 10, 2}, {-15, 10, -1}, {14, 10, 1}, {-16, 10, -2}, {0, 7, 0}};
  for (const auto& c : cases) EXPECT_EQ(divideHalfUp(c.n, c.d), c.expected) << c.n << " / " << c.d;
  // 10^15 Kz and half a cent, the largest purchase, in milli-cents: past what an int64 holds.
  const WideUnits big = static_cast<WideUnits>(100'000'000'000'000'000LL) * 1000 + 500;
  EXPECT_EQ(divideHalfUp(big, 1000), 100'000'000'000'000'001LL);
}

TEST(Money, GrossUnitPriceIsRoundedBeforeTheQuantity) {
  EXPECT_DOUBLE_EQ(grossUnitPrice({"", 100, 0.99, 14, {}}), 1.13);
  DocTotals t = documentTotals({{"", 100, 0.99, 14, {}}});
  EXPECT_NEAR(t.taxes, 14.00, 1e-9);  // not 13.86
  t = documentTotals({{"", 3, 99.99, 14, {}}});
  EXPECT_NEAR(t.total, 341.97, 1e-9);
}

TEST(Money, TotalsAndVatByRateOfTheWorkedExample) {
  const std::vector<DocLine> lines{{"A", 1, 100, 14, {}}, {"B", 1, 30, 0, {}}};
  const DocTotals t = documentTotals(lines, 3);
  EXPECT_NEAR(t.subtotal, 130, 1e-9);
  EXPECT_NEAR(t.taxes, 14, 1e-9);
  EXPECT_NEAR(t.total, 141, 1e-9);
  ASSERT_EQ(t.byRate.size(), 2u);
  EXPECT_EQ(t.byRate[0].rate, 14);
  EXPECT_EQ(t.byRate[1].rate, 0);

  const auto v = vatByRate(lines, 3);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].rate, 14);
  EXPECT_DOUBLE_EQ(v[0].base, 97.92);
  EXPECT_DOUBLE_EQ(v[0].iva, 13.70);
  EXPECT_DOUBLE_EQ(v[1].base, 29.38);
  EXPECT_DOUBLE_EQ(v[1].iva, 0);
}

TEST(Money, VatRemainderGoesToTheLargestGrossTiesToTheHigherRate) {
  // 100.00 gross at 14 % and at 0 %: both 100.00 after the spread, the cent goes to 14 %.
  auto v = vatByRate({{"", 1, 87.72, 14, {}}, {"", 1, 100, 0, {}}}, 0.01);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_DOUBLE_EQ(v[0].base, 87.72);
  EXPECT_DOUBLE_EQ(v[0].iva, 12.27);
  EXPECT_DOUBLE_EQ(v[1].base, 100.00);

  // Rate 0 the largest: its base moves with the cent.
  v = vatByRate({{"", 1, 6.80, 14, {}}, {"", 1, 35.65, 0, {}}}, 0.70);
  EXPECT_DOUBLE_EQ(v[0].base, 6.69);
  EXPECT_DOUBLE_EQ(v[0].iva, 0.94);
  EXPECT_DOUBLE_EQ(v[1].base, 35.07);
  EXPECT_NEAR(v[0].base + v[0].iva + v[1].base, 35.65 + 7.75 - 0.70, 1e-9);
}

TEST(Money, EdgeListsOfVatByRate) {
  EXPECT_TRUE(vatByRate({}).empty());
  const auto zero = vatByRate({{"", 2, 0, 14, {}}, {"", 1, 0, 0, {}}});
  ASSERT_EQ(zero.size(), 2u);
  EXPECT_DOUBLE_EQ(zero[0].base, 0);
  EXPECT_DOUBLE_EQ(zero[0].iva, 0);
}

TEST(Money, TextsAsThePageWritesThem) {
  EXPECT_EQ(formatKz(1234567.5), "1\u00a0234\u00a0567,50 Kz");
  EXPECT_EQ(formatKz(0), "0,00 Kz");
  EXPECT_EQ(formatKz(-4.5), "-4,50 Kz");
  EXPECT_EQ(formatQty(2.5), "2,5");
  EXPECT_EQ(formatQty(3), "3");
  EXPECT_EQ(formatQty(1234.125), "1\u00a0234,125");
}

}  // namespace
}  // namespace zcloud
