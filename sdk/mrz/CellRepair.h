#pragma once
// From the reader's scores to zone characters: the layout's per-cell priors,
// then repair of failed check digits from the runner-up characters.

#include "sdk/common/ZoneCells.h"
#include "sdk/mrz/Layout.h"

#include <array>
#include <string>
#include <vector>

namespace tescaro::mrz {

// One cell after the layout's prior.
struct CellReading {
    std::array<float, kZoneAlphabetSize> p{};  // renormalised over what the cell may hold
    char chosen = '<';
    // Probability of the chosen character, lowered when the reader gave the
    // characters the cell may hold little weight altogether.
    float confidence = 0;
};

using ZoneReading = std::array<std::vector<CellReading>, kZoneLines>;

// cells: two lines of 44 cells.
ZoneReading ApplyLayout(const Layout& layout, const ZoneCells& cells);

std::array<std::string, kZoneLines> Lines(const ZoneReading& reading);

struct Repair {
    int line = 0;  // 0-based cell
    int column = 0;
    char from = '<';
    char to = '<';
    std::string_view check;  // Russian name of the check that led to it
};

// Where a check digit fails, tries the runner-up characters of the least
// confident cells it covers (at most two changed cells a check, a bounded
// search) and keeps the most probable change that makes the checks hold,
// preferring combinations that make the composite check hold too. Changes
// `reading` in place; the confidence of a changed cell becomes the
// probability of its new character. Returns what it changed.
std::vector<Repair> RepairWithChecks(const Layout& layout, ZoneReading& reading);

// Where a check covers exactly one cell below `threshold` and every check
// holds, that cell's confidence becomes its probability among the characters
// under which all checks would still hold: the check digits settle the swaps
// they can see (0/O, 8/B, 1/I), not those they cannot ('<'/K/0/A/U weigh the
// same modulo 10). Two or more unsure cells under one check stay unsure.
void ConfirmByChecks(const Layout& layout, ZoneReading& reading, float threshold);

}  // namespace tescaro::mrz
