#pragma once
// What a zone is made from: the holder's and the document's data.

#include "sdk/mrz/Date.h"

#include <string>

namespace tescaro::mrz {

// An international passport (TD3). Names are UTF-8 and are transliterated by
// the ICAO table; codes, number and optional data are written as given (upper
// case zone characters).
struct PassportData {
    std::string documentCode = "P";  // "P" or "P" plus the issuer's type letter, e.g. "PD"
    std::string issuingState;        // up to 3 letters, padded with '<'
    std::string surname;             // primary identifier
    std::string givenNames;          // secondary identifier, blank-separated
    std::string documentNumber;      // up to 9 characters
    std::string nationality;         // up to 3 letters
    Date birthDate;
    char sex = '<';                  // 'M', 'F' or '<'
    Date expiryDate;
    std::string optionalData;        // up to 14 characters
    // With no optional data the check digit may be written as '<' or '0'.
    bool emptyOptionalCheckAsZero = false;
};

// The Russian internal passport. Names are Cyrillic UTF-8.
struct RussianPassportData {
    std::string surname;
    std::string name;
    std::string patronymic;          // may be empty
    std::string series;              // 4 digits
    std::string number;              // 6 digits
    Date birthDate;
    char sex = 'M';                  // 'M' or 'F'
    Date issueDate;
    std::string departmentCode;      // "NNN-NNN" or 6 digits
};

}  // namespace tescaro::mrz
