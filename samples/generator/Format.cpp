#include "Format.h"

namespace tescaro::samples {
namespace {

// Sizes: the passport data page is ID-3 (125 x 88 mm); the Russian internal
// passport is photographed as its spread, two such pages one above the other.
const FormatInfo kTd3{"td3", "Td3Passport", 2, 44, 125, 88, 29};
const FormatInfo kRussian{"ru", "RussianInternalPassport", 2, 44, 125, 176, 17};
// Cards are ID-1 (85.6 x 54 mm) and ID-2 (105 x 74 mm). A visa is a sticker
// on a passport page: format A 120 x 80 mm, format B 105 x 74 mm; the page
// around it is what is photographed.
const FormatInfo kTd1{"td1", "Td1Card", 3, 30, 85.6, 54, 31};
const FormatInfo kTd2{"td2", "Td2Card", 2, 36, 105, 74, 37};
const FormatInfo kMrvA{"mrva", "MrvAVisa", 2, 44, 125, 88, 41};
const FormatInfo kMrvB{"mrvb", "MrvBVisa", 2, 36, 125, 88, 43};
const FormatInfo kFrenchCard{"fra", "FrenchIdentityCard", 2, 36, 105, 74, 47};

}  // namespace

const FormatInfo& InfoOf(Format format) {
    switch (format) {
        case Format::Td3: return kTd3;
        case Format::Russian: return kRussian;
        case Format::Td1: return kTd1;
        case Format::Td2: return kTd2;
        case Format::MrvA: return kMrvA;
        case Format::MrvB: return kMrvB;
        case Format::FrenchCard: return kFrenchCard;
    }
    return kTd3;
}

std::vector<Cell> CheckDigitCells(Format format) {
    switch (format) {
        case Format::Td3: return {{1, 9}, {1, 19}, {1, 27}, {1, 42}, {1, 43}};
        // Its expiry slot and check digit are fillers.
        case Format::Russian: return {{1, 9}, {1, 19}, {1, 42}, {1, 43}};
        case Format::Td1: return {{0, 14}, {1, 6}, {1, 14}, {1, 29}};
        case Format::Td2: return {{1, 9}, {1, 19}, {1, 27}, {1, 35}};
        case Format::MrvA:
        case Format::MrvB: return {{1, 9}, {1, 19}, {1, 27}};
        case Format::FrenchCard: return {{1, 12}, {1, 33}, {1, 35}};
    }
    return {};
}

const std::vector<Format>& AllFormats() {
    static const std::vector<Format> formats = {Format::Td3,  Format::Russian, Format::Td1,       Format::Td2,
                                                Format::MrvA, Format::MrvB,    Format::FrenchCard};
    return formats;
}

std::optional<Format> ParseFormat(std::string_view name) {
    for (Format format : AllFormats())
        if (InfoOf(format).name == name) return format;
    return std::nullopt;
}

}  // namespace tescaro::samples
