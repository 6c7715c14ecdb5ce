/*
 * Checks, measures, cuts and folds UTF-8 text held in plain byte strings. Functions that look at
 * whole characters walk the text with next(), which takes a character's width from its lead byte
 * and checks nothing, so isValidUtf8 has to accept a text before they see it. The two folding
 * functions write their result with putUtf8: foldForSearch works from small built-in tables, while
 * foldCode relies on ICU and throws when ICU fails. No state is kept between calls.
 */
#include "core/text.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace zcloud {

namespace {

// Decodes the code point at s[i] of a valid text and moves i past it.
char32_t next(std::string_view s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  // The lead byte gives its low bits and each further byte adds six: "ç" is C3 A7, so 3 shifted by
  // six plus 0x27 makes U+00E7.
  char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += n;
  return cp;
}

// The joiner U+200D and the variation selectors count as marks too, so utf8Prefix treats them as
// part of the letter before them and foldForSearch drops them.
bool combining(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200D;
}

}  // namespace

bool isValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    int n;
    char32_t min;
    // C0 and C1 could only begin overlong forms, and F5 upwards would pass U+10FFFF. A
    // continuation byte in lead position falls through to the refusal as well.
    if (b >= 0xC2 && b <= 0xDF)
      n = 2, min = 0x80;
    else if (b >= 0xE0 && b <= 0xEF)
      n = 3, min = 0x800;
    else if (b >= 0xF0 && b <= 0xF4)
      n = 4, min = 0x10000;
    else
      return false;
    // Tested before the loop below, which reads n - 1 bytes without looking at the end of the
    // text.
    if (i + n > s.size()) return false;
    char32_t cp = b & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (int k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // The lead byte alone does not settle these: E0 80 80 decodes to 0, under the minimum 0x800,
    // and ED A0 80 decodes to the surrogate U+D800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

size_t utf8Length(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string utf8Prefix(std::string_view s, size_t maxChars) {
  size_t i = 0, count = 0, letterStart = 0;
  while (i < s.size()) {
    const size_t at = i;
    const char32_t cp = next(s, i);
    const bool mark = combining(cp);
    // Reached only when one more character follows a full count, so a text of exactly maxChars
    // comes back whole. Marks use up the count: for "a", "e", U+0301 and a limit of 2, the mark is
    // next, the cut moves back to the start of "e" and "a" is left.
    if (count == maxChars) return std::string(s.substr(0, mark ? letterStart : at));
    if (!mark) letterStart = at;
    ++count;
  }
  return std::string(s);
}

bool hasControlChars(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const char32_t c = next(s, i);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C ||
        c == 0x2028 || c == 0x2029)
      return true;
  }
  return false;
}

std::string trimText(std::string_view s) {
  auto blankEndingAt = [&](size_t e) -> size_t {  // bytes of the blank that ends at e, or 0
    const auto c = static_cast<unsigned char>(s[e - 1]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    // The byte before must be C2: "à" is C3 A0 and also ends in A0, and cutting that byte would
    // break the letter.
    if (c == 0xA0 && e >= 2 && static_cast<unsigned char>(s[e - 2]) == 0xC2) return 2;
    return 0;
  };
  auto blankStartingAt = [&](size_t b) -> size_t {
    const auto c = static_cast<unsigned char>(s[b]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    if (c == 0xC2 && b + 1 < s.size() && static_cast<unsigned char>(s[b + 1]) == 0xA0) return 2;
    return 0;
  };
  size_t b = 0, e = s.size();
  while (b < e)
    if (size_t n = blankStartingAt(b))
      b += n;
    else
      break;
  while (e > b)
    if (size_t n = blankEndingAt(e))
      e -= n;
    else
      break;
  return std::string(s.substr(b, e - b));
}

namespace {

void putUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Latin-1 letters U+00C0..U+00FF without their accents, in lower case ('\0': kept as it is).
constexpr char kLatin1Base[] =
    "aaaaaa\0ceeeeiiii"      // C0..CF
    "\0nooooo\0\0uuuuy\0\0"  // D0..DF
    "aaaaaa\0ceeeeiiii"      // E0..EF
    "\0nooooo\0\0uuuuy\0y";  // F0..FF

}  // namespace

std::string foldForSearch(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    char32_t c = next(s, i);
    if (combining(c)) continue;
    if (c < 0x80) {
      if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
    } else if (c >= 0xC0 && c <= 0xFF && kLatin1Base[c - 0xC0] != '\0') {
      c = static_cast<unsigned char>(kLatin1Base[c - 0xC0]);
    } else if (c >= 0x100 && c <= 0x17F) {
      // Latin Extended-A comes in upper/lower pairs of one base letter.
      static const char kBase[] =
          "aaaaaaccccccccdd??eeeeeeeeeegggggggghh??iiiiiiiii?iijjkk?llllllll??nnnnnn???oooooo??rrrrrrsssssssstttt??"
          "uuuuuuuuuuuuwwyyyzzzzzzs";
      if (kBase[c - 0x100] != '?') c = static_cast<unsigned char>(kBase[c - 0x100]);
    }
    putUtf8(out, c);
  }
  return out;
}

namespace {

// Goes by Unicode category, so it finds characters that the fixed ranges of hasControlChars leave
// out, such as the zero-width space U+200B.
bool invisible(char32_t c) {
  const int8_t t = u_charType(static_cast<UChar32>(c));
  return t == U_CONTROL_CHAR || t == U_FORMAT_CHAR || t == U_LINE_SEPARATOR || t == U_PARAGRAPH_SEPARATOR;
}

}  // namespace

// Shares its test with foldCode, so a text that passes here loses no character to foldCode's first
// step.
bool hasInvisibleChars(std::string_view s) {
  size_t i = 0;
  while (i < s.size())
    if (invisible(next(s, i))) return true;
  return false;
}

std::string foldCode(std::string_view s) {
  icu::UnicodeString text;
  size_t i = 0;
  while (i < s.size()) {
    const char32_t c = next(s, i);
    if (!invisible(c)) text.append(static_cast<UChar32>(c));
  }
  // One error code serves both normalizations: ICU calls do nothing once it holds a failure, so
  // the check after the second covers the first too. The normalizer is ICU's shared instance and
  // is not freed here.
  UErrorCode err = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(err);
  if (U_FAILURE(err)) throw std::runtime_error("no NFKC data");
  icu::UnicodeString folded = nfkc->normalize(text, err);
  // The root locale keeps the result the same on every machine; under a Turkish locale "I" would
  // become a dotless i.
  folded.toLower(icu::Locale::getRoot());
  folded = nfkc->normalize(folded, err);
  if (U_FAILURE(err)) throw std::runtime_error("NFKC failed");
  std::string out;
  // A space is only noted here and written before the next visible character. Leading ones are not
  // noted while out is empty and trailing ones are never written, so "  A  1 " gives "a 1".
  bool space = false;
  for (int32_t k = 0; k < folded.length();) {
    const UChar32 c = folded.char32At(k);
    k += U16_LENGTH(c);
    if (u_charType(c) == U_SPACE_SEPARATOR) {
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    putUtf8(out, static_cast<char32_t>(c));
  }
  // UPC-A is EAN-13 with a leading 0: a scanner set to either form reads one barcode.
  if (out.size() == 12 && out.find_first_not_of("0123456789") == std::string::npos) out = '0' + out;
  return out;
}

std::string escapeForLog(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    // The backslash is escaped too, as \x5c, so a literal "\x0a" in the text cannot be confused
    // with an escaped line break. Bytes from 0x80 up pass unchanged, which leaves accented letters
    // readable.
    if (c < 0x20 || c == 0x7f || c == '\\') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

}  // namespace zcloud
