#pragma once
// File names between bytes and UTF-16, losslessly.
//
// A Linux file name is bytes, most often UTF-8 but not always (a name written
// on a Windows-1251 system, a damaged one). The service takes names as UTF-16
// wide strings. So that any name reaches the file it names, each byte that is
// not part of well-formed UTF-8 travels as one lone low surrogate U+DC80 +
// (byte - 0x80): the convention Python calls "surrogateescape". Well-formed
// UTF-8 converts as usual, so an ordinary name is the same wide string either
// way, and a name typed as text (never holding a lone surrogate) is
// unchanged. Bytes below 0x80 are always well formed.

#include <string>
#include <string_view>

namespace tescaro::text {

// The wide form of the file name `bytes`.
std::u16string FileNameToUtf16(std::string_view bytes);

// The bytes of the file name `wide`: each lone surrogate U+DC80..U+DCFF back
// to its byte, any other lone surrogate as U+FFFD in UTF-8, the rest as UTF-8.
std::string Utf16ToFileName(std::u16string_view wide);

}  // namespace tescaro::text
