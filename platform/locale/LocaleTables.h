#pragma once

// Tables behind the code-page layer: which locale ids and POSIX locale names
// mean which Windows code page, and which ICU converter serves a code page.
// Pure functions of their arguments; safe from any thread.

#include <string_view>

#include "platform/locale/CodePage.h"

namespace tescaro::locale {

inline constexpr LCID kEnglishUnitedStates = 0x0409;

// The ICU converter name for a Windows code page number ("windows-1251",
// "UTF-8", ...), or an empty view when this layer does not support the page.
// ICU itself refuses bare numbers such as "1251".
std::string_view IcuConverterName(unsigned codePage);

// What a POSIX locale name ("ru_RU.UTF-8", "de_DE.ISO-8859-1@euro", "C", "")
// means for the user defaults.
struct PosixLocaleDefaults {
    LCID locale;  // its language and territory as a locale id; 1033 when unknown
    unsigned codePage;  // CP_UTF8 for UTF-8, C, POSIX and ""; else the language's ANSI page
};
PosixLocaleDefaults DefaultsOfPosixLocale(std::string_view name);

}  // namespace tescaro::locale
