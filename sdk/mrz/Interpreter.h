#pragma once
// Turns two zone lines of a known kind into fields, checks and warnings. Does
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
    // No cell breaks the layout and every date is a real date.
    bool wellFormed = true;
};

// lines: two lines of exactly 44 zone characters.
Interpretation Interpret(const Layout& layout, const std::array<std::string, 2>& lines, const Date& today);

// "строка L, позиция P" for a 0-based cell.
std::string CellPlace(int line, int column);

}  // namespace tescaro::mrz
