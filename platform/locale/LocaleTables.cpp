#include "platform/locale/LocaleTables.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace tescaro::locale {
namespace {

struct CodePageName {
    unsigned codePage;
    std::string_view icuName;
};

// Only names that ICU 72 resolves; several of them come back with
// U_AMBIGUOUS_ALIAS_WARNING, which is not a failure.
constexpr std::array kCodePageNames{
    CodePageName{874, "windows-874"},   CodePageName{932, "windows-932"},   CodePageName{936, "windows-936"},
    CodePageName{949, "windows-949"},   CodePageName{950, "windows-950"},   CodePageName{1250, "windows-1250"},
    CodePageName{1251, "windows-1251"}, CodePageName{1252, "windows-1252"}, CodePageName{1253, "windows-1253"},
    CodePageName{1254, "windows-1254"}, CodePageName{1255, "windows-1255"}, CodePageName{1256, "windows-1256"},
    CodePageName{1257, "windows-1257"}, CodePageName{1258, "windows-1258"}, CodePageName{20866, "KOI8-R"},
    CodePageName{21866, "KOI8-U"},      CodePageName{28591, "ISO-8859-1"},  CodePageName{28592, "ISO-8859-2"},
    CodePageName{28595, "ISO-8859-5"},  CodePageName{28605, "ISO-8859-15"}, CodePageName{CP_UTF8, "UTF-8"},
};

// One row per locale: its id, its POSIX language, territory and modifier, and
// its ANSI code page. The first row of a language is that language's default,
// both for a POSIX name with an unknown territory and for a locale id whose
// sub-language is not listed.
struct LocaleRow {
    LCID locale;
    std::string_view language;
    std::string_view territory;
    std::string_view modifier;
    unsigned codePage;
};

constexpr std::array kLocales{
    // Cyrillic
    LocaleRow{0x0419, "ru", "RU", "", 1251},
    LocaleRow{0x0819, "ru", "MD", "", 1251},
    LocaleRow{0x0422, "uk", "UA", "", 1251},
    LocaleRow{0x0423, "be", "BY", "", 1251},
    LocaleRow{0x0402, "bg", "BG", "", 1251},
    LocaleRow{0x042F, "mk", "MK", "", 1251},
    LocaleRow{0x281A, "sr", "RS", "", 1251},
    LocaleRow{0x0C1A, "sr", "CS", "", 1251},
    LocaleRow{0x241A, "sr", "RS", "latin", 1250},
    LocaleRow{0x081A, "sr", "CS", "latin", 1250},
    LocaleRow{0x043F, "kk", "KZ", "", 1251},
    LocaleRow{0x0440, "ky", "KG", "", 1251},
    LocaleRow{0x0444, "tt", "RU", "", 1251},
    LocaleRow{0x0450, "mn", "MN", "", 1251},
    LocaleRow{0x0428, "tg", "TJ", "", 1251},
    LocaleRow{0x0443, "uz", "UZ", "", 1254},
    LocaleRow{0x0843, "uz", "UZ", "cyrillic", 1251},
    LocaleRow{0x042C, "az", "AZ", "", 1254},
    LocaleRow{0x082C, "az", "AZ", "cyrillic", 1251},
    // Western European
    LocaleRow{0x0409, "en", "US", "", 1252},
    LocaleRow{0x0809, "en", "GB", "", 1252},
    LocaleRow{0x0C09, "en", "AU", "", 1252},
    LocaleRow{0x1009, "en", "CA", "", 1252},
    LocaleRow{0x1409, "en", "NZ", "", 1252},
    LocaleRow{0x1809, "en", "IE", "", 1252},
    LocaleRow{0x1C09, "en", "ZA", "", 1252},
    LocaleRow{0x4009, "en", "IN", "", 1252},
    LocaleRow{0x0407, "de", "DE", "", 1252},
    LocaleRow{0x0807, "de", "CH", "", 1252},
    LocaleRow{0x0C07, "de", "AT", "", 1252},
    LocaleRow{0x1007, "de", "LU", "", 1252},
    LocaleRow{0x040C, "fr", "FR", "", 1252},
    LocaleRow{0x080C, "fr", "BE", "", 1252},
    LocaleRow{0x0C0C, "fr", "CA", "", 1252},
    LocaleRow{0x100C, "fr", "CH", "", 1252},
    LocaleRow{0x0C0A, "es", "ES", "", 1252},
    LocaleRow{0x080A, "es", "MX", "", 1252},
    LocaleRow{0x2C0A, "es", "AR", "", 1252},
    LocaleRow{0x0410, "it", "IT", "", 1252},
    LocaleRow{0x0810, "it", "CH", "", 1252},
    LocaleRow{0x0413, "nl", "NL", "", 1252},
    LocaleRow{0x0813, "nl", "BE", "", 1252},
    LocaleRow{0x0816, "pt", "PT", "", 1252},
    LocaleRow{0x0416, "pt", "BR", "", 1252},
    LocaleRow{0x041D, "sv", "SE", "", 1252},
    LocaleRow{0x081D, "sv", "FI", "", 1252},
    LocaleRow{0x0406, "da", "DK", "", 1252},
    LocaleRow{0x0414, "nb", "NO", "", 1252},
    LocaleRow{0x0414, "no", "NO", "", 1252},
    LocaleRow{0x0814, "nn", "NO", "", 1252},
    LocaleRow{0x040B, "fi", "FI", "", 1252},
    LocaleRow{0x040F, "is", "IS", "", 1252},
    LocaleRow{0x0403, "ca", "ES", "", 1252},
    LocaleRow{0x042D, "eu", "ES", "", 1252},
    LocaleRow{0x0456, "gl", "ES", "", 1252},
    LocaleRow{0x0436, "af", "ZA", "", 1252},
    LocaleRow{0x0438, "fo", "FO", "", 1252},
    LocaleRow{0x043E, "ms", "MY", "", 1252},
    LocaleRow{0x0441, "sw", "KE", "", 1252},
    LocaleRow{0x0421, "id", "ID", "", 1252},
    LocaleRow{0x0452, "cy", "GB", "", 1252},
    LocaleRow{0x083C, "ga", "IE", "", 1252},
    // Central European
    LocaleRow{0x0415, "pl", "PL", "", 1250},
    LocaleRow{0x0405, "cs", "CZ", "", 1250},
    LocaleRow{0x041B, "sk", "SK", "", 1250},
    LocaleRow{0x040E, "hu", "HU", "", 1250},
    LocaleRow{0x0424, "sl", "SI", "", 1250},
    LocaleRow{0x041A, "hr", "HR", "", 1250},
    LocaleRow{0x0418, "ro", "RO", "", 1250},
    LocaleRow{0x041C, "sq", "AL", "", 1250},
    LocaleRow{0x141A, "bs", "BA", "", 1250},
    // Others
    LocaleRow{0x0408, "el", "GR", "", 1253},
    LocaleRow{0x041F, "tr", "TR", "", 1254},
    LocaleRow{0x040D, "he", "IL", "", 1255},
    LocaleRow{0x040D, "iw", "IL", "", 1255},
    LocaleRow{0x0401, "ar", "SA", "", 1256},
    LocaleRow{0x0C01, "ar", "EG", "", 1256},
    LocaleRow{0x0429, "fa", "IR", "", 1256},
    LocaleRow{0x0420, "ur", "PK", "", 1256},
    LocaleRow{0x0425, "et", "EE", "", 1257},
    LocaleRow{0x0426, "lv", "LV", "", 1257},
    LocaleRow{0x0427, "lt", "LT", "", 1257},
    LocaleRow{0x042A, "vi", "VN", "", 1258},
    LocaleRow{0x041E, "th", "TH", "", 874},
    LocaleRow{0x0411, "ja", "JP", "", 932},
    LocaleRow{0x0804, "zh", "CN", "", 936},
    LocaleRow{0x1004, "zh", "SG", "", 936},
    LocaleRow{0x0404, "zh", "TW", "", 950},
    LocaleRow{0x0C04, "zh", "HK", "", 950},
    LocaleRow{0x1404, "zh", "MO", "", 950},
    LocaleRow{0x0412, "ko", "KR", "", 949},
};

// A character set name reduced to lower-case letters and digits, so that
// "UTF-8", "utf8" and "UTF_8" compare equal.
std::string NormalisedCharset(std::string_view charset) {
    std::string result;
    for (char c : charset) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0) {
            result.push_back(static_cast<char>(std::tolower(byte)));
        }
    }
    return result;
}

// For a language we do not know, the character set still says which family
// of Windows pages the user's text belongs to.
unsigned CodePageOfCharset(const std::string& charset) {
    struct Row {
        std::string_view charset;
        unsigned codePage;
    };
    static constexpr std::array kCharsets{
        Row{"iso88591", 1252}, Row{"iso885915", 1252}, Row{"cp1252", 1252},   Row{"iso88592", 1250},
        Row{"cp1250", 1250},   Row{"iso88595", 1251},  Row{"koi8r", 1251},    Row{"koi8u", 1251},
        Row{"cp1251", 1251},   Row{"iso88597", 1253},  Row{"iso88599", 1254}, Row{"iso88598", 1255},
        Row{"iso88596", 1256}, Row{"iso885913", 1257}, Row{"tis620", 874},    Row{"eucjp", 932},
        Row{"sjis", 932},      Row{"shiftjis", 932},   Row{"gb2312", 936},    Row{"gbk", 936},
        Row{"gb18030", 936},   Row{"euckr", 949},      Row{"big5", 950},      Row{"big5hkscs", 950},
    };
    for (const Row& row : kCharsets) {
        if (row.charset == charset) return row.codePage;
    }
    return 1252;  // what Windows falls back to for a language it has no page for
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// The row of language and modifier with this territory, else the first of
// language and modifier. A modifier no row knows (such as "euro") changes
// nothing; one that names a script ("latin", "cyrillic") chooses the row.
const LocaleRow* FindPosixLocale(std::string_view language, std::string_view territory, std::string_view modifier) {
    const auto find = [&](std::string_view wantedModifier) -> const LocaleRow* {
        const LocaleRow* sameLanguage = nullptr;
        for (const LocaleRow& row : kLocales) {
            if (!EqualsIgnoringCase(row.language, language) || !EqualsIgnoringCase(row.modifier, wantedModifier)) {
                continue;
            }
            if (EqualsIgnoringCase(row.territory, territory)) return &row;
            if (sameLanguage == nullptr) sameLanguage = &row;
        }
        return sameLanguage;
    };
    if (!modifier.empty()) {
        if (const LocaleRow* row = find(modifier)) return row;
    }
    return find("");
}

}  // namespace

std::string_view IcuConverterName(unsigned codePage) {
    for (const CodePageName& entry : kCodePageNames) {
        if (entry.codePage == codePage) return entry.icuName;
    }
    return {};
}

PosixLocaleDefaults DefaultsOfPosixLocale(std::string_view name) {
    if (name.empty() || name == "C" || name == "POSIX") return {kEnglishUnitedStates, CP_UTF8};

    // language[_territory][.charset][@modifier]
    std::string_view modifier;
    if (const auto at = name.find('@'); at != std::string_view::npos) {
        modifier = name.substr(at + 1);
        name = name.substr(0, at);
    }
    std::string_view charset;
    if (const auto dot = name.find('.'); dot != std::string_view::npos) {
        charset = name.substr(dot + 1);
        name = name.substr(0, dot);
    }
    std::string_view territory;
    if (const auto underscore = name.find('_'); underscore != std::string_view::npos) {
        territory = name.substr(underscore + 1);
        name = name.substr(0, underscore);
    }

    const LocaleRow* row = FindPosixLocale(name, territory, modifier);
    const LCID locale = row != nullptr ? row->locale : kEnglishUnitedStates;
    const std::string normalisedCharset = NormalisedCharset(charset);
    if (normalisedCharset == "utf8" || name == "C" || name == "POSIX") return {locale, CP_UTF8};
    if (row != nullptr) return {locale, row->codePage};
    return {locale, CodePageOfCharset(normalisedCharset)};
}

}  // namespace tescaro::locale

unsigned CodePageOfLocale(LCID locale) {
    using tescaro::locale::kLocales;
    // Bits 16-19 choose a sort order and do not change the code page; anything
    // above them is not a locale id.
    if ((locale & 0xFFF00000U) != 0) return 0;
    const LCID language = locale & 0xFFFFU;
    for (const auto& row : kLocales) {
        if (row.locale == language) return row.codePage;
    }
    const LCID primaryLanguage = language & 0x03FFU;
    if (primaryLanguage == 0) return 0;  // neutral and the special default ids
    for (const auto& row : kLocales) {
        if ((row.locale & 0x03FFU) == primaryLanguage) return row.codePage;
    }
    return 0;
}
