#pragma once
// The codes of the warnings a result carries: one closed list, each code with
// the stable ASCII name that the result's JSON and the object model show.
// A new warning is a new enumerator here and its name in WarningCodeName
// (the compiler names a code left without one).

#include <string_view>

namespace tescaro::mrz {

enum class WarningCode {
    CheckDigitMismatch,  // a check digit does not hold
    CharacterRepaired,  // a cell changed so that a check digit holds
    LowConfidence,  // cells read unsurely, or another reading the checks cannot tell apart
    StateCodeChosen,  // a state code taken from the list instead of the best reading
    UnknownStateCode,  // a state code that is not on the list
    UnknownDocumentCode,  // a document code the format does not list, read as printed
    UnexpectedCharacter,  // a character the field's rules do not allow there
    InvalidCharacter,  // a character that is not in the zone's alphabet (text lines)
    InvalidDate,  // a date that does not exist
    LineLength,  // a text line of another length than its format's
    NameMayBeTruncated,  // the name fills its field to the end
    Page,  // which page of a file of several the zone was read on
};

// "CheckDigitMismatch", "CharacterRepaired", ... : the enumerator's own name.
std::string_view WarningCodeName(WarningCode code);

}  // namespace tescaro::mrz
