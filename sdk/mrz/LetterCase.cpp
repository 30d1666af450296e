#include "sdk/mrz/LetterCase.h"

namespace tescaro::mrz {

char32_t ToUpperLetter(char32_t cp) {
    if (cp >= U'a' && cp <= U'z') return cp - 0x20;
    // Latin-1: à..þ map to À..Þ, except the division sign.
    if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 0x20;
    if (cp == 0xFF) return 0x178;
    // Latin Extended-A pairs upper/lower as even/odd, shifted by one in two runs.
    if ((cp >= 0x100 && cp <= 0x137) || (cp >= 0x14A && cp <= 0x177)) return (cp & 1u) ? cp - 1 : cp;
    if ((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E)) return (cp & 1u) ? cp : cp - 1;
    // Cyrillic: а..я -> А..Я, ѐ..џ -> Ѐ..Џ.
    if (cp >= 0x430 && cp <= 0x44F) return cp - 0x20;
    if (cp >= 0x450 && cp <= 0x45F) return cp - 0x50;
    return cp;
}

}  // namespace tescaro::mrz
