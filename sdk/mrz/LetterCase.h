#pragma once
// Letter case for the transliteration tables.

namespace tescaro::mrz {

// Upper case for the Latin, Latin-1, Latin Extended-A and Cyrillic letters the
// tables know; other code points come back unchanged.
char32_t ToUpperLetter(char32_t cp);

}  // namespace tescaro::mrz
