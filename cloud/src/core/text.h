// Text as people count it: UTF-8 checks, lengths in characters (code points), cuts that never
// split a letter, and the control characters refused in names.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace zcloud {

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates, nothing past
// U+10FFFF.
bool isValidUtf8(std::string_view s);
// Code points of a valid UTF-8 text ("ção" is 3).
size_t utf8Length(std::string_view s);
// At most maxChars code points of a valid UTF-8 text. A letter followed by combining marks
// ("e" + U+0301) is kept whole or dropped whole.
std::string utf8Prefix(std::string_view s, size_t maxChars);
// C0 controls (tab and line breaks included), DEL, C1 controls, and the bidirectional
// overrides and isolates that make a name read differently from what it is.
bool hasControlChars(std::string_view s);
// Without leading and trailing ASCII blanks and no-break spaces.
std::string trimText(std::string_view s);
// The form a search compares: lower case, the accents of Latin letters dropped ("Água" and
// "agua" meet), combining marks dropped, everything else kept. For valid UTF-8.
std::string foldForSearch(std::string_view s);
// The form in which two scanned codes are the same code, for product codes and barcodes alike
// (one name space): control and format characters (zero-width spaces, joiners, bidirectional
// marks) dropped, NFKC ("１２３" is "123", "ﬁ" is "fi"), lower case, NFKC again (so a letter
// and its combining form meet: "Ÿ", "ÿ" and "y" + U+0308), every run of Unicode spaces one
// space, trimmed; twelve ASCII digits (UPC-A) read as the thirteen of their EAN-13 form, with
// the leading 0. Accents are kept: "aço-1" and "aco-1" are two codes. The page's offline
// look-up folds alike (frontend/src/domain/scanCode.ts).
std::string foldCode(std::string_view s);
// Characters a code may not hold: C0 and C1 controls, DEL, format characters (zero-width
// spaces and joiners, the bidirectional controls, the soft hyphen) and the line separators.
bool hasInvisibleChars(std::string_view s);
// Control characters, DEL and backslashes written as \xNN, so that no text put into a log line
// can start a line of its own or pass for an escape.
std::string escapeForLog(std::string_view s);

}  // namespace zcloud
