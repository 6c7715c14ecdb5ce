// Text counted in characters, cut without splitting letters, and the typed body reader.
#include <gtest/gtest.h>

#include "core/fields.h"
#include "core/text.h"

namespace zcloud {
namespace {

using nlohmann::json;

// Checks the UTF-8 helpers against hand-picked byte strings, and Fields against JSON bodies built
// in place. Malformed text is spelled out as hex bytes. A Fields reader hands back a result that
// either dereferences to the value or carries an ApiError, so the tests probe both sides.
struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
};

class Utf8Validity : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Validity, IsJudged) { EXPECT_EQ(isValidUtf8(GetParam().bytes), GetParam().valid); }

// Bad rows each break a different rule: C0 AF and E0 80 AF spell U+002F in too many bytes, ED A0
// 80 is U+D800, and F4 90 80 80 is U+110000, one past the last code point. Row names become test
// names, so they must stay unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Validity,
    ::testing::Values(Utf8Case{"Ascii", "Ana", true}, Utf8Case{"Accents", "Conceição", true},
                      Utf8Case{"FourBytes", "\xF0\x9F\x98\x80", true}, Utf8Case{"Empty", "", true},
                      Utf8Case{"StrayContinuation", "a\x80", false}, Utf8Case{"CutInTheMiddle", "Concei\xC3", false},
                      Utf8Case{"OverlongSlash", "\xC0\xAF", false}, Utf8Case{"OverlongThree", "\xE0\x80\xAF", false},
                      Utf8Case{"Surrogate", "\xED\xA0\x80", false}, Utf8Case{"PastTheLast", "\xF4\x90\x80\x80", false},
                      Utf8Case{"Latin1", "Jo\xE3o", false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Text, LengthsAreCharactersNotBytes) {
  EXPECT_EQ(utf8Length("ção"), 3u);
  EXPECT_EQ(utf8Length("ááááá"), 5u);  // ten bytes
  EXPECT_EQ(utf8Length("\xF0\x9F\x98\x80x"), 2u);
}

TEST(Text, CutsNeverSplitALetter) {
  // The limit counts code points, yet a base letter and its mark stay together. With "ab" plus e
  // and U+0301, a limit of 3 would end between e and the mark, so the cut backs up to "ab".
  // Literals are split before an e because a hex escape swallows any hex digit after it.
  struct {
    std::string in;
    size_t max;
    std::string out;
  } rows[] = {
      {"Conceição", 7, "Conceiç"},
      {"ããããã", 3, "ããã"},
      {"abc", 10, "abc"},
      {"e\xCC\x81"
       "e\xCC\x81",
       2, "e\xCC\x81"},  // e + combining acute is one letter of two code points
      {"ab"
       "e\xCC\x81",
       3, "ab"},  // the mark does not fit: its letter goes too
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 1, "\xF0\x9F\x98\x80"},
  };
  for (const auto& r : rows) {
    const std::string cut = utf8Prefix(r.in, r.max);
    EXPECT_EQ(cut, r.out) << r.in;
    EXPECT_TRUE(isValidUtf8(cut)) << r.in;
  }
}

TEST(Text, ControlAndDirectionCharactersAreFound) {
  // The NUL row passes its length, since a plain literal would end at the NUL. C2 85 is U+0085, E2
  // 80 AE the right-to-left override and E2 81 A6 an isolate.
  for (const std::string& bad : {std::string("a\nb"), std::string("a\tb"), std::string("a\0b", 3), std::string("a\x7F"),
                                 std::string("a\xC2\x85"),
                                 std::string("a\xE2\x80\xAE"
                                             "b"),
                                 std::string("\xE2\x81\xA6x")})
    EXPECT_TRUE(hasControlChars(bad)) << bad;
  // The º is C2 BA and shares its lead byte with U+0085, so the lead byte alone cannot decide.
  for (const std::string good : {"Kianda Comércio, Lda", "Ana-Maria d'Almeida", "Loja nº 2"})
    EXPECT_FALSE(hasControlChars(good)) << good;
}

TEST(Text, TrimDropsBlanksAndNoBreakSpaces) {
  EXPECT_EQ(trimText("  Ana \t"), "Ana");
  EXPECT_EQ(trimText("\xC2\xA0 Ana\xC2\xA0"), "Ana");
  EXPECT_EQ(trimText("   "), "");
  EXPECT_EQ(trimText("Ã"), "Ã");  // C3 83: not a blank
}

TEST(Text, LogEscapingLeavesNoControlCharacterOrBackslash) {
  EXPECT_EQ(escapeForLog("/api/x\nGET /api/forged 200"), "/api/x\\x0aGET /api/forged 200");
  // The backslash is escaped too, so input that already contains the text \x0a cannot pass for an
  // escaped newline.
  EXPECT_EQ(escapeForLog("a\r\x1b[31m\\"), "a\\x0d\\x1b[31m\\x5c");
  EXPECT_EQ(escapeForLog("del\x7f"), "del\\x7f");
  EXPECT_EQ(escapeForLog("/api/lojas/Kinaxixi-Ç"), "/api/lojas/Kinaxixi-Ç");
}

TEST(Fields, ReadsEachTypeAndRefusesTheWrongOne) {
  const json body{{"s", "texto"}, {"b", true}, {"i", 42}, {"o", {{"k", 1}}}, {"l", {"a", "b"}}, {"n", nullptr}};
  Fields f(body);
  EXPECT_EQ(*f.text("s"), "texto");
  EXPECT_TRUE(*f.boolean("b"));
  EXPECT_EQ(*f.optInteger("i"), 42);
  EXPECT_EQ(*f.object("o"), (json{{"k", 1}}));
  EXPECT_EQ(*f.optTextList("l"), (std::vector<std::string>{"a", "b"}));
  // Absent and null read alike.
  EXPECT_EQ(*f.text("n"), "");
  // Two layers: the result succeeds, and the optional inside it is empty.
  EXPECT_FALSE(f.optText("missing")->has_value());
  EXPECT_FALSE(*f.boolean("missing"));

  // Values are refused rather than coerced: 1.5 is not truncated, one number spoils the whole
  // list, and UINT64_MAX does not fit a signed 64-bit integer.
  const json wrong{{"s", 1}, {"b", "yes"}, {"i", 1.5}, {"o", "x"}, {"l", {"a", 2}}, {"big", UINT64_MAX}};
  Fields w(wrong);
  for (const auto& e : {w.text("s").ok(), w.boolean("b").ok(), w.optInteger("i").ok(), w.object("o").ok(),
                        w.optTextList("l").ok(), w.optInteger("big").ok()})
    EXPECT_FALSE(e);
  const ApiError err = w.boolean("b").error();
  EXPECT_EQ(err.status, 400);
  EXPECT_EQ(err.code, "INVALID_FIELD");
  EXPECT_NE(err.message.find("«b»"), std::string::npos);
}

TEST(Fields, BodiesThatAreNoObjectAndTextsThatAreNoUtf8AreRefused) {
  for (const json& body : {json::array({1}), json("x"), json(3)}) {
    Fields f(body);
    EXPECT_EQ(f.text("a").error().code, "INVALID_FIELD") << body.dump();
  }
  // The json type stores these bytes unchecked and would throw only on dump, so the reader has to
  // check them.
  const json bad{{"name", std::string("Jo\xE3o")}, {"list", {std::string("\xFF")}}};
  EXPECT_EQ(Fields(bad).text("name").error().code, "INVALID_FIELD");
  EXPECT_FALSE(Fields(bad).optTextList("list").ok());
}

}  // namespace
}  // namespace zcloud
