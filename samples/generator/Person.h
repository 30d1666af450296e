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
    std::string authority;   // issuing department, UTF-8, upper case
};

// What the visual zone of an international passport shows besides the zone.
struct Td3Page {
    mrz::PassportData data;
    std::string stateName;   // e.g. "UTOPIA"
    std::string birthPlace;
    std::string authority;
    mrz::Date issueDate;
};

RussianPage MakeRussianPerson(Random& random);
Td3Page MakeTd3Person(Random& random);

}  // namespace tescaro::samples
