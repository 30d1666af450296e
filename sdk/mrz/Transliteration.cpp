#include "sdk/mrz/Transliteration.h"

#include "platform/text/Utf8.h"
#include "sdk/mrz/LetterCase.h"

#include <array>
#include <optional>

namespace tescaro::mrz {
namespace {

// The codec is platform/text's, shared with the runtime: the tables drop
// U+FFFD, so how many replacements a malformed piece gives never shows in a zone.
using text::AppendUtf8;
using text::DecodeUtf8;

// А..Я (U+0410..U+042F) in the internal passport's table.
constexpr std::string_view kRussianLetters = "ABVGDEJZIQKLMNOPRSTUFHC34WXY9678";
constexpr char32_t kCyrillicA = 0x410;
constexpr char32_t kCyrillicYo = 0x401;

std::optional<char> RussianZoneChar(char32_t upper) {
    if (upper == kCyrillicYo) return '2';
    if (upper >= kCyrillicA && upper < kCyrillicA + kRussianLetters.size()) return kRussianLetters[upper - kCyrillicA];
    return std::nullopt;
}

bool IsSeparator(char32_t cp) {
    return cp == U' ' || cp == U'-' || cp == U'\t' || cp == 0x2010 || cp == 0x2011 || cp == 0xA0;
}

// Appends one '<' for a run of separators, never at the start.
void AppendSeparator(std::string& out) {
    if (!out.empty() && out.back() != '<') out.push_back('<');
}

void TrimTrailingFiller(std::string& out) {
    while (!out.empty() && out.back() == '<') out.pop_back();
}

// ICAO Cyrillic table, А..Я.
constexpr std::array<std::string_view, 32> kIcaoCyrillic = {
    "A", "B", "V", "G", "D", "E",  "ZH", "Z",  "I",  "I",    "K",  "L", "M", "N", "O",  "P",
    "R", "S", "T", "U", "F", "KH", "TS", "CH", "SH", "SHCH", "IE", "Y", "",  "E", "IU", "IA"};

struct LatinRange {
    char32_t first;
    char32_t last;
    std::string_view zone;
};

// Upper-case national Latin letters and what the ICAO table writes for them.
// Letters with a mark keep their base letter; a few become two letters.
constexpr LatinRange kIcaoLatin[] = {
    {0xC0, 0xC3, "A"},    {0xC4, 0xC4, "AE"},  {0xC5, 0xC5, "AA"},  {0xC6, 0xC6, "AE"},  {0xC7, 0xC7, "C"},
    {0xC8, 0xCB, "E"},    {0xCC, 0xCF, "I"},   {0xD0, 0xD0, "D"},   {0xD1, 0xD1, "N"},   {0xD2, 0xD5, "O"},
    {0xD6, 0xD6, "OE"},   {0xD8, 0xD8, "OE"},  {0xD9, 0xDB, "U"},   {0xDC, 0xDC, "UE"},  {0xDD, 0xDD, "Y"},
    {0xDE, 0xDE, "TH"},   {0xDF, 0xDF, "SS"},  {0x100, 0x105, "A"}, {0x106, 0x10D, "C"}, {0x10E, 0x111, "D"},
    {0x112, 0x11B, "E"},  {0x11C, 0x123, "G"}, {0x124, 0x127, "H"}, {0x128, 0x131, "I"}, {0x132, 0x133, "IJ"},
    {0x134, 0x135, "J"},  {0x136, 0x138, "K"}, {0x139, 0x142, "L"}, {0x143, 0x14B, "N"}, {0x14C, 0x151, "O"},
    {0x152, 0x153, "OE"}, {0x154, 0x159, "R"}, {0x15A, 0x161, "S"}, {0x162, 0x167, "T"}, {0x168, 0x173, "U"},
    {0x174, 0x175, "W"},  {0x176, 0x178, "Y"}, {0x179, 0x17E, "Z"}, {0x17F, 0x17F, "S"},
};

std::optional<std::string_view> IcaoZoneText(char32_t upper) {
    if (upper >= kCyrillicA && upper < kCyrillicA + kIcaoCyrillic.size()) return kIcaoCyrillic[upper - kCyrillicA];
    if (upper == kCyrillicYo) return "E";
    for (const auto& range : kIcaoLatin)
        if (upper >= range.first && upper <= range.last) return range.zone;
    return std::nullopt;
}

}  // namespace

std::string RussianToZone(std::string_view utf8) {
    std::string out;
    for (char32_t cp : DecodeUtf8(utf8)) {
        if (IsSeparator(cp)) {
            AppendSeparator(out);
            continue;
        }
        if (const auto zone = RussianZoneChar(ToUpperLetter(cp))) out.push_back(*zone);
    }
    TrimTrailingFiller(out);
    return out;
}

std::string ZoneToRussian(std::string_view zone) {
    std::string out;
    for (char c : zone) {
        if (c == '<') {
            out.push_back(' ');
        } else if (c == '2') {
            AppendUtf8(out, kCyrillicYo);
        } else if (const auto at = kRussianLetters.find(c); at != std::string_view::npos) {
            AppendUtf8(out, kCyrillicA + static_cast<char32_t>(at));
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool IsRussianNameChar(char c) { return c == '<' || (c >= 'A' && c <= 'Z') || (c >= '2' && c <= '9' && c != '5'); }

std::string LatinToZone(std::string_view utf8) {
    std::string out;
    for (char32_t cp : DecodeUtf8(utf8)) {
        if (IsSeparator(cp)) {
            AppendSeparator(out);
            continue;
        }
        const char32_t upper = ToUpperLetter(cp);
        if ((upper >= U'A' && upper <= U'Z') || (upper >= U'0' && upper <= U'9')) {
            out.push_back(static_cast<char>(upper));
        } else if (const auto zone = IcaoZoneText(upper)) {
            out.append(*zone);
        }
    }
    TrimTrailingFiller(out);
    return out;
}

}  // namespace tescaro::mrz
