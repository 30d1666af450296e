#pragma once

// Text as hexadecimal units, so that a failing comparison shows the bytes.

#include <cstdio>
#include <string>
#include <string_view>

namespace tescaro::locale::testing {

inline std::string Hex(std::string_view bytes) {
    std::string result;
    for (char byte : bytes) {
        char unit[4];
        std::snprintf(unit, sizeof unit, "%02X ", static_cast<unsigned char>(byte));
        result += unit;
    }
    if (!result.empty()) result.pop_back();
    return result;
}

inline std::string Hex(std::u16string_view units) {
    std::string result;
    for (char16_t unit : units) {
        char text[6];
        std::snprintf(text, sizeof text, "%04X ", static_cast<unsigned>(unit));
        result += text;
    }
    if (!result.empty()) result.pop_back();
    return result;
}

}  // namespace tescaro::locale::testing
