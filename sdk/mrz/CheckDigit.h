#pragma once
// The check digit of the machine-readable zone: character values (digits as
// themselves, A=10 .. Z=35, filler '<' = 0) times the repeating weights 7, 3, 1,
// summed, modulo 10.

#include <string_view>

namespace tescaro::mrz {

// Value of one zone character in the check sum, or -1 for a character the
// zone may not hold.
int CharValue(char c);

// The check digit (0..9) of a run of zone characters, or -1 when the run holds
// a character the zone may not hold.
int CheckDigit(std::string_view text);

// The check digit as the zone writes it ('0'..'9'), or '\0' for a run that
// holds a character the zone may not hold.
char CheckDigitChar(std::string_view text);

}  // namespace tescaro::mrz
