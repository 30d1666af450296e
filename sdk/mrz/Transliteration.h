#pragma once
// Transliteration of names into the zone's alphabet and back.
//
// The Russian internal passport writes one zone character per Cyrillic letter
// (seven letters become digits), so its table can be read back. International
// passports use the ICAO table, which writes some letters as two or four Latin
// letters and drops the soft sign; it is one-way.

#include <string>
#include <string_view>

namespace tescaro::mrz {

// Zone characters of a name written in the internal passport's table. Letters
// of either case are accepted; a blank or a hyphen becomes one '<' (runs of
// them become one '<'), leading and trailing ones are dropped; any other
// character (apostrophe, dot, a letter outside the table) is left out.
std::string RussianToZone(std::string_view utf8);

// Cyrillic (upper case, UTF-8) of zone characters written in the internal
// passport's table. '<' becomes a blank. Both 'E' and '2' are accepted for the
// letter Ё: '2' reads as Ё, 'E' as Е (the two cannot be told apart). A
// character that stands for no letter ('0', '1', '5') is kept as it is.
std::string ZoneToRussian(std::string_view zone);

// Whether a zone character can stand in a name of the internal passport
// (a letter, one of the digits 2 3 4 6 7 8 9, or the filler).
bool IsRussianNameChar(char c);

// Zone characters of a name for an international passport: Latin letters keep
// their base letter (national letters by the ICAO table, e.g. Ä -> AE,
// ß -> SS), Cyrillic by the ICAO table (Ж -> ZH, Щ -> SHCH, Ь left out), digits
// are kept, a blank or hyphen becomes one '<', and other punctuation is left
// out without a filler (O'NEIL -> ONEIL).
std::string LatinToZone(std::string_view utf8);

}  // namespace tescaro::mrz
