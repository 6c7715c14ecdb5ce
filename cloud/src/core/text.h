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
// The form in which two product codes are the same code: every Latin letter in lower case, its
// accents kept ("AÇO-1" and "aço-1" meet, "aco-1" does not), a Latin-1 letter and its base
// letter with the combining mark alike ("Ç" and "C" + U+0327). The import's duplicate check and
// the database's uniqueness (the products' stored code_key) both compare this.
std::string foldCode(std::string_view s);
// Control characters, DEL and backslashes written as \xNN, so that no text put into a log line
// can start a line of its own or pass for an escape.
std::string escapeForLog(std::string_view s);

}  // namespace zcloud
