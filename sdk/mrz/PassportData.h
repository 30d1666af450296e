#pragma once
// What a zone is made from: the holder's and the document's data.

#include "sdk/mrz/Date.h"

#include <string>

namespace tescaro::mrz {

// A document of one of the ICAO formats: passport (TD3), card (TD1, TD2) or
// visa (MRV-A, MRV-B). Names are UTF-8 and are transliterated by the ICAO
// table; codes, number and optional data are written as given (upper case
// zone characters).
struct PassportData {
    // The format's letter ("P" passport; "I", "A" or "C" card; "V" visa),
    // possibly followed by the issuer's type letter, e.g. "PD", "ID".
    std::string documentCode = "P";
    std::string issuingState;  // up to 3 letters, padded with '<'
    std::string surname;  // primary identifier
    std::string givenNames;  // secondary identifier, blank-separated
    // Up to 9 characters; a card (TD1, TD2) takes a longer one, whose overflow
    // goes to the optional data.
    std::string documentNumber;
    std::string nationality;  // up to 3 letters
    Date birthDate;
    char sex = '<';  // 'M', 'F' or '<'
    Date expiryDate;
    // TD3 14 characters, TD1 15 (line 1), TD2 7, MRV-A 16, MRV-B 8.
    std::string optionalData;
    std::string optionalData2;  // TD1 only: line 2, up to 11 characters
    // With no optional data the TD3 check digit may be written as '<' or '0'.
    bool emptyOptionalCheckAsZero = false;
};

// The Russian internal passport. Names are Cyrillic UTF-8.
struct RussianPassportData {
    std::string surname;
    std::string name;
    std::string patronymic;  // may be empty
    std::string series;  // 4 digits
    std::string number;  // 6 digits
    Date birthDate;
    char sex = 'M';  // 'M' or 'F'
    Date issueDate;
    std::string departmentCode;  // "NNN-NNN" or 6 digits
};

}  // namespace tescaro::mrz
