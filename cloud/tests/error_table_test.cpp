// The closed table of refusal codes: one status per code, the page's mirror identical, and every
// long-form refusal in the sources naming the table's status. Also ZUV_TRY, which carries them up.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/api_error.h"

namespace zcloud {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string and no error, so a caller that needs the file
// has to check for that.
std::string readAll(const fs::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A move-only value, so that ZUV_TRY must move it out; `calls` counts the evaluations.
Result<std::unique_ptr<int>> boxed(bool ok, int& calls) {
  // Counted before the outcome is chosen, so a refusal counts as well. A macro that evaluated its
  // argument twice would leave 2 here after one use.
  ++calls;
  if (!ok) return ApiError(ErrorCode("INVALID_VALUE"), "Fora dos limites.");
  return std::make_unique<int>(7);
}

// Yields the value and goes on; `after` tells whether it went on.
Result<int> doubled(bool ok, int& calls, bool& after) {
  auto box = ZUV_TRY(boxed(ok, calls));
  after = true;
  return *box * 2;
}

// A check that only propagates, in a function that answers an optional refusal.
std::optional<ApiError> checked(bool ok, int& calls) {
  // The value is dropped; only a refusal matters, and it leaves as the function's optional.
  ZUV_TRY(boxed(ok, calls));
  return std::nullopt;
}

TEST(Try, YieldsTheValueOrLeavesWithTheRefusalAsItWas) {
  int calls = 0;
  bool after = false;
  auto good = doubled(true, calls, after);
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, 14);
  EXPECT_TRUE(after);
  EXPECT_EQ(calls, 1);

  calls = 0;
  after = false;
  auto bad = doubled(false, calls, after);
  ASSERT_FALSE(bad);
  EXPECT_FALSE(after) << "the rest of the function ran after a refusal";
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(bad.error().status, 400);
  EXPECT_EQ(bad.error().code, "INVALID_VALUE");
  EXPECT_EQ(bad.error().message, "Fora dos limites.");

  calls = 0;
  // False means no refusal here, the reverse of a Result, where true means there is a value. The
  // count is not reset between the two calls, hence the 2 at the end.
  EXPECT_FALSE(checked(true, calls));
  const auto refused = checked(false, calls);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, "INVALID_VALUE");
  EXPECT_EQ(calls, 2);
}

TEST(ErrorTable, CodesAreUniqueAndEveryRowIsComplete) {
  std::set<std::string_view> seen;
  for (const auto& e : kErrorTable) {
    // insert gives false in `second` when the code is already in the set, which is how a repeated
    // row shows.
    EXPECT_TRUE(seen.insert(e.code).second) << e.code << " twice";
    EXPECT_GE(e.status, 400) << e.code;
    EXPECT_LE(e.status, 599) << e.code;
    EXPECT_FALSE(e.text.empty()) << e.code;
  }
}

TEST(ErrorTable, ThePageMirrorsItRowForRow) {
  const std::string ts = readAll(fs::path(ZUV_SOURCE_DIR) / "frontend/src/core/api/serviceErrors.ts");
  ASSERT_FALSE(ts.empty()) << "frontend/src/core/api/serviceErrors.ts is missing";
  std::vector<std::tuple<std::string, int, std::string>> page, service;
  // Takes one row per line, such as PAYLOAD_TOO_LARGE: { status: 413, text: "..." }, and captures
  // code, status and text. A line of another shape is passed over without a word, so a row split
  // over two lines or holding an escaped quote goes missing from `page` and the comparison fails.
  const std::regex row(R"~(^\s*([A-Z_]+): \{ status: (\d+), text: "([^"]*)" \},\s*$)~");
  std::istringstream lines(ts);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, row)) page.emplace_back(m[1], std::stoi(m[2]), m[3]);
  }
  for (const auto& e : kErrorTable) service.emplace_back(std::string(e.code), e.status, std::string(e.text));
  // Vectors compare in order, so the same rows in another order also fail.
  EXPECT_EQ(page, service) << "frontend/src/core/api/serviceErrors.ts differs from kErrorTable";
}

TEST(ErrorTable, LongFormRefusalsInTheSourcesNameTheTablesStatus) {
  // Runs over the whole text of a file, and \s also matches line breaks, so a refusal split after
  // its brace or comma is found. Only the brace form with a literal status and code matches.
  const std::regex longForm(R"~(ApiError\{\s*(\d{3}),\s*"([A-Z_]+)")~");
  int found = 0;
  for (const auto& f : fs::recursive_directory_iterator(fs::path(ZUV_SOURCE_DIR) / "cloud/src")) {
    if (!f.is_regular_file()) continue;
    // Kept in a named variable because the regex iterator refers into the string and does not copy
    // it.
    const std::string text = readAll(f.path());
    for (std::sregex_iterator it(text.begin(), text.end(), longForm), end; it != end; ++it) {
      ++found;
      const ErrorSpec* spec = ErrorCode::find((*it)[2].str());
      // An assert, since the status is read through the pointer next; a code that is not in the
      // table stops the test here.
      ASSERT_NE(spec, nullptr) << (*it)[2] << " in " << f.path();
      EXPECT_EQ(spec->status, std::stoi((*it)[1])) << (*it)[2] << " in " << f.path();
    }
  }
  // Without this the test would pass having checked nothing, should the pattern stop matching the
  // way refusals are written.
  EXPECT_GT(found, 0);
}

TEST(ErrorTable, RefusalsTakeTheTablesStatusAndText) {
  ApiError e("PAYLOAD_TOO_LARGE");
  EXPECT_EQ(e.status, 413);
  EXPECT_EQ(e.body()["code"], "PAYLOAD_TOO_LARGE");
  EXPECT_EQ(e.body()["error"], "O pedido é demasiado grande.");
  EXPECT_EQ(ApiError::badRequest("x", "INVALID_NAME").status, 400);
  // A status given by hand must agree with the table's: 400 passes for INVALID_NAME above, but
  // throws for STORAGE_FULL.
  EXPECT_THROW(ApiError(400, "STORAGE_FULL", "x"), std::logic_error);
}

}  // namespace
}  // namespace zcloud
