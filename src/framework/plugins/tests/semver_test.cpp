/*
 * Checks parsing and ordering of version numbers with tables of text. Each order row is parsed and
 * compared in both directions, with plain numbers and prereleases kept in separate suites. A last
 * table lists texts that the parser must refuse.
 */
#include "framework/plugins/semver.h"

#include <gtest/gtest.h>

namespace zuv::framework::plugins {
namespace {

struct OrderCase {
  const char* a;
  const char* b;
  // The exact result expected for a against b: 1, 0 or -1, not merely its sign.
  int sign;
};

class SemverOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(SemverOrder, ComparesByPrecedence) {
  const auto a = parse_semver(QString::fromLatin1(GetParam().a));
  const auto b = parse_semver(QString::fromLatin1(GetParam().b));
  // Both must have parsed before they are dereferenced below.
  ASSERT_TRUE(a && b);
  EXPECT_EQ(compare_semver(*a, *b), GetParam().sign);
  // Swapping the sides must flip the result, so the row "0.1.4", "0.1.3" checks 1 and then -1.
  EXPECT_EQ(compare_semver(*b, *a), -GetParam().sign);
}

// A leading "v" and the build part after "+" do not count in the comparison.
INSTANTIATE_TEST_SUITE_P(Numbers, SemverOrder,
                         ::testing::Values(OrderCase{"0.1.3", "0.1.3", 0}, OrderCase{"0.1.4", "0.1.3", 1},
                                           OrderCase{"0.2.0", "0.1.9", 1}, OrderCase{"1.0.0", "0.99.99", 1},
                                           // numeric, not text, comparison
                                           OrderCase{"0.1.10", "0.1.9", 1}, OrderCase{"10.0.0", "9.0.0", 1},
                                           OrderCase{"v0.1.4", "0.1.4", 0}, OrderCase{"0.1.4+build.7", "0.1.4", 0}));

// A prerelease comes before its own release but after the previous one. Its parts are compared one
// by one: numbers by value, so 2 is below 11, a number below a word, and a shorter list below a
// longer one that starts the same.
INSTANTIATE_TEST_SUITE_P(
    Prereleases, SemverOrder,
    ::testing::Values(OrderCase{"0.1.4-beta.1", "0.1.3", 1}, OrderCase{"0.1.4-beta.1", "0.1.4", -1},
                      OrderCase{"1.0.0-alpha", "1.0.0-alpha.1", -1}, OrderCase{"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
                      OrderCase{"1.0.0-beta.2", "1.0.0-beta.11", -1}, OrderCase{"1.0.0-beta.11", "1.0.0-rc.1", -1}));

class SemverInvalid : public ::testing::TestWithParam<const char*> {};

TEST_P(SemverInvalid, IsRefused) { EXPECT_FALSE(parse_semver(QString::fromLatin1(GetParam()))); }

// Leading zeros are refused in the prerelease as well as in the main numbers. The twenty nines
// exceed 64 bits and must be refused, not wrapped round.
INSTANTIATE_TEST_SUITE_P(Texts, SemverInvalid,
                         ::testing::Values("", "0.1", "0.1.3.4", "01.1.3", "0.1.x", "0.1.3-", "0.1.3-01", "latest", " ",
                                           "0.1.3-beta..1", "99999999999999999999.0.0"));

}  // namespace
}  // namespace zuv::framework::plugins
