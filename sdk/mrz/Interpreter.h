#pragma once
// Turns the zone lines of a known kind into fields, checks and warnings. Does
// not repair anything: it reports what the lines say.

#include "sdk/mrz/Date.h"
#include "sdk/mrz/Decoded.h"
#include "sdk/mrz/Layout.h"

#include <array>
#include <string>
#include <vector>

namespace tescaro::mrz {

struct Interpretation {
    std::vector<Field> fields;
    std::vector<Check> checks;
    std::vector<Warning> warnings;
    bool allChecksHold = true;
    // No cell breaks the layout, every date is a real date and every state
    // code is on the list.
    bool wellFormed = true;
    // Keys of the layout's fields (FieldSpan::key) that break those rules.
    std::vector<std::string> malformedFields;
};

// lines: the layout's shape.
Interpretation Interpret(const Layout& layout, const ZoneLines& lines, const Date& today);

// "строка L, позиция P" for a 0-based cell.
std::string CellPlace(int line, int column);

}  // namespace tescaro::mrz
