#pragma once
// UTF-8 <-> UTF-16 for texts that cross between the runtime's wide strings and
// the project's UTF-8 texts (exception messages, file paths). Malformed input
// becomes U+FFFD; nothing throws but allocation.

#include <string>
#include <string_view>

std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
