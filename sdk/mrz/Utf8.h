#pragma once
// Minimal UTF-8 <-> code point conversion for the transliteration tables.

#include <string>
#include <string_view>
#include <vector>

namespace tescaro::mrz {

// Code points of UTF-8 text; a malformed sequence becomes U+FFFD and decoding
// goes on with the next byte.
std::u32string DecodeUtf8(std::string_view text);

// Appends one code point as UTF-8 (surrogates and values past U+10FFFF become U+FFFD).
void AppendUtf8(std::string& out, char32_t cp);

// Upper case for the Latin, Latin-1, Latin Extended-A and Cyrillic letters the
// tables know; other code points come back unchanged.
char32_t ToUpperLetter(char32_t cp);

}  // namespace tescaro::mrz
