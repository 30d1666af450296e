#pragma once
// UTF-8 <-> UTF-16 and UTF-8 <-> code points: the one codec of the project's
// own run-time texts (the runtime's wide strings, exception messages, file
// paths, the zone's transliteration). It stands on nothing.
//
// Bad input is never refused: each malformed piece becomes one U+FFFD and the
// text goes on. In UTF-8 a malformed piece is a byte that cannot start a
// sequence, or a sequence from its lead byte up to (not including) the byte
// that breaks it, or a whole sequence whose value is overlong, a surrogate or
// past U+10FFFF. In UTF-16 it is a surrogate without its partner. Nothing
// throws but allocation.

#include <string>
#include <string_view>

namespace tescaro::text {

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// The code points of UTF-8 text, malformed pieces as above.
std::u32string DecodeUtf8(std::string_view text);

// Appends one code point as UTF-8; a surrogate or a value past U+10FFFF is
// appended as U+FFFD.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace tescaro::text
