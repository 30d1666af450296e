#pragma once
// Values of a decoded zone meant for programs, beside the display ones of
// Decoded.h, which stay as they are (Russian dates ДД.ММ.ГГГГ, sex "М"/"Ж").

#include "sdk/mrz/Decoded.h"

#include <optional>
#include <string>

namespace tescaro::mrz {

// The field's value for programs:
// - a date field (key ending in "_date"): ISO 8601, "1967-05-08", or with an
//   unknown day "1967-05", with an unknown month "1967"; none when the zone's
//   characters are no date;
// - "sex": the ICAO code "M", "F" or "X" (unspecified, '<' in the zone); none
//   for any other character;
// - any other field: its value as it is.
std::optional<std::string> MachineValue(const Field& field);

}  // namespace tescaro::mrz
