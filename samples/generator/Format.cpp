#include "Format.h"

namespace tescaro::samples {
namespace {

// Sizes: the passport data page is ID-3 (125 x 88 mm); the Russian internal
// passport is photographed as its spread, two such pages one above the other.
const FormatInfo kTd3{"td3", "Td3Passport", 2, 44, 125, 88, 29};
const FormatInfo kRussian{"ru", "RussianInternalPassport", 2, 44, 125, 176, 17};

}  // namespace

const FormatInfo& InfoOf(Format format) {
    switch (format) {
    case Format::Td3: return kTd3;
    case Format::Russian: return kRussian;
    }
    return kTd3;
}

std::vector<Cell> CheckDigitCells(Format format) {
    switch (format) {
    case Format::Td3: return {{1, 9}, {1, 19}, {1, 27}, {1, 42}, {1, 43}};
    // Its expiry slot and check digit are fillers.
    case Format::Russian: return {{1, 9}, {1, 19}, {1, 42}, {1, 43}};
    }
    return {};
}

const std::vector<Format>& AllFormats() {
    static const std::vector<Format> formats = {Format::Td3, Format::Russian};
    return formats;
}

std::optional<Format> ParseFormat(std::string_view name) {
    for (Format format : AllFormats())
        if (InfoOf(format).name == name) return format;
    return std::nullopt;
}

}  // namespace tescaro::samples
