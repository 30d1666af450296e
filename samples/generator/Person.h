#pragma once
// Fictitious holders and documents for generated pages.

#include "Random.h"
#include "sdk/mrz/PassportData.h"

#include <string>

namespace tescaro::samples {

// What the visual zone of a Russian internal passport shows besides the zone.
struct RussianPage {
    mrz::RussianPassportData data;
    std::string birthPlace;  // UTF-8, upper case
    std::string authority;  // issuing department, UTF-8, upper case
};

// What the visual zone of an ICAO document (passport, card, visa) shows besides the zone.
struct IcaoPage {
    mrz::PassportData data;
    std::string stateName;  // e.g. "UTOPIA"
    std::string birthPlace;
    std::string authority;
    mrz::Date issueDate;
};

RussianPage MakeRussianPerson(Random& random);
IcaoPage MakeTd3Person(Random& random);
// An identity card: TD1 (three lines of 30) or TD2 (two of 36). Some TD1
// document numbers are longer than the 9 cells of their slot.
IcaoPage MakeCardPerson(Random& random, bool td1);
// Makes a TD2 card's document number longer than its 9 cells (10 to 12
// characters, spilling into the optional data) and shortens the optional data
// to leave the spill its room.
void LengthenCardNumber(IcaoPage& page, Random& random);
// A visa: MRV-A (two lines of 44) or MRV-B (two of 36).
IcaoPage MakeVisaPerson(Random& random, bool formatA);
// A French national identity card of 1988-2021: a 12-digit card number (year
// and month of issue, department, serial number), sometimes the issuing
// office, no expiry in the zone.
IcaoPage MakeFrenchCardPerson(Random& random);

}  // namespace tescaro::samples
