#include "platform/text/FileName.h"

#include "platform/text/Utf8.h"

#include <cstddef>

namespace tescaro::text {

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
std::size_t WellFormedLength(std::string_view text) {
    const std::u32string decoded = DecodeUtf8(text.substr(0, text.size() < 4 ? text.size() : 4));
    if (decoded.empty() || decoded.front() == 0xFFFD) {
        // U+FFFD itself is well formed when its three bytes stand there.
        return text.substr(0, 3) == "\xEF\xBF\xBD" ? 3 : 0;
    }
    const char32_t cp = decoded.front();
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

}  // namespace

std::u16string FileNameToUtf16(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    std::size_t start = 0;  // of the run of well-formed text not yet converted
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = WellFormedLength(bytes.substr(at));
        if (length > 0) {
            at += length;
            continue;
        }
        out += Utf8ToUtf16(bytes.substr(start, at - start));
        out += static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[at]));
        start = ++at;
    }
    out += Utf8ToUtf16(bytes.substr(start));
    return out;
}

std::string Utf16ToFileName(std::u16string_view wide) {
    std::string out;
    out.reserve(wide.size());
    std::size_t start = 0;
    for (std::size_t at = 0; at < wide.size(); ++at) {
        const char16_t unit = wide[at];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        if (high && at + 1 < wide.size() && wide[at + 1] >= 0xDC00 && wide[at + 1] <= 0xDFFF) {
            ++at;  // a pair: ordinary text
            continue;
        }
        if (unit < 0xDC80 || unit > 0xDCFF) continue;  // other lone surrogates become U+FFFD below
        out += Utf16ToUtf8(wide.substr(start, at - start));
        out += static_cast<char>(unit - 0xDC00);
        start = at + 1;
    }
    out += Utf16ToUtf8(wide.substr(start));
    return out;
}

}  // namespace tescaro::text
