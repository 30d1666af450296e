#pragma once
// From the reader's scores to zone characters: the layout's per-cell priors,
// the code list for states, repair of failed check digits from the runner-up
// characters, and what the checks that hold say of unsure cells.

#include "sdk/common/ZoneCells.h"
#include "sdk/mrz/Date.h"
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
    bool seen = true;  // as the reader's cell: false when it saw no print there
    // The reader's own character, kept although the layout forbids it: the
    // reader gave what the cell may hold next to no weight, so that is what
    // is printed. Neither repair nor the rival readings change it.
    bool asRead = false;
};

// A zone's cells as the layout reads them, line by line.
using LaidOutCells = std::vector<std::vector<CellReading>>;

// cells: the layout's shape (checked by the caller). A cell whose characters
// the layout allows got little of the reader's weight keeps the reader's
// character (see CellReading::asRead): the decoding warns of it, and a
// character read with confidence is never swapped for the layout's choice.
LaidOutCells ApplyLayout(const Layout& layout, const ZoneCells& cells);

ZoneLines Lines(const LaidOutCells& reading);

struct Repair {
    int line = 0;  // 0-based cell
    int column = 0;
    char from = '<';  // the cell's pick under the layout's rules, not always what the reader saw
    char to = '<';
    std::string_view check;  // Russian name of the check that led to it
};

// Where a check digit fails, tries the runner-up characters of the least
// confident cells it covers (at most two changed cells a check, a bounded
// search) and keeps the most probable change that makes the checks hold,
// preferring combinations that make the composite check hold too. Only
// runner-ups with real odds against the pick are tried (a letter needs more
// of them in a cell that takes digits too): a cell the reader was sure of
// stays as read and its check fails, for the digit printed may be the wrong
// one and the cells as read are then the least damaging answer. A change
// that would leave a date that does not exist, or an issue or expiry date
// before the birth date, is never made; a check over more than one cell the
// reader could not read at all is left failing (any repair would be a guess);
// the composite check's own repair changes no cell repaired already and makes
// no check hold over more than two changed cells. Changes
// `reading` in place; the confidence of a changed cell becomes the
// probability of its new character. Returns what it changed.
std::vector<Repair> RepairWithChecks(const Layout& layout, LaidOutCells& reading, const Date& today);

// When every check holds, the unsure cells (below `threshold`) the checks
// cover are weighed together: their confidence becomes the probability of
// the reading as chosen among all readings of those cells under which every
// check would still hold. The check digits settle the swaps they can see
// (0/O, 8/B, 1/I), not those they cannot ('<'/K/0/A/U weigh the same modulo
// 10). The search is bounded; past its bound the cells stay unsure.
void ConfirmByChecks(const Layout& layout, LaidOutCells& reading, float threshold);

// Fillers pad a name field to its end: in a field that ends in a run of four
// fillers or more, a letter in that run would begin a name part after the
// padding, which no zone holds. The run's cells become sure of their filler,
// but for the doubt of the layout (the reader's weight outside what the cell
// may hold); a cell the reader did not see stays unseen.
void SettleNamePadding(const Layout& layout, LaidOutCells& reading);

// Another reading of two or three cells the checks read, each changed to a
// live runner-up (see RivalReadings), under which every check would hold as
// well and every date would exist: the checks cannot tell it from the
// reading chosen.
struct Rival {
    struct Change {
        int line = 0;  // 0-based cell
        int column = 0;
        char from = '<';
        char to = '<';
    };
    std::vector<Change> changes;
    enum class Kind {
        Unchecked,  // one cell no check tells, a digit live beside its letter or filler
        Agreeing,  // two or three cells under which every check holds too
        TooMany,  // more live runner-ups under the checks than the search takes, each cell once
    } kind = Kind::Agreeing;
};

// A field that holds a name (or, on the French card, one of its halves).
bool IsNameField(const FieldSpan& field);

// The rivals of the reading when every check holds (a bounded search). One
// check digit rules out any single misread it sees, but two misreads pass it
// one time in ten, and the misreads of one page are not independent (a 7 the
// reader takes for a Z it takes so wherever it stands): the product of small
// runner-up scores does not make such a rival negligible. A runner-up is live
// when it stands out of the rest of the cell's scores and its odds against
// the pick, with digits favoured in the cells that take letters too, are not
// negligible. The favour holds for a 0 beside an O alone (one outline in
// OCR-B); a rival whose every change is another digit beside a letter or a
// filler, live by the favour alone, needs the odds on its own scores, unless
// it repeats one misread, the same pick and runner-up in each of its cells (a
// slip made alike wherever the glyph stands); beside a change of ordinary
// odds such a change counts as any other. One that would pass the checks on
// its own is left to the confidence threshold, except a digit live beside a
// letter or a filler: that is the reader's usual slip, and in a cell no check
// reads, or under checks that weigh the two alike (6 and G, 8 and S, 0 and
// <), nothing rules it out.
// With more live runner-ups under the checks than the search takes, one rival
// of all of them is returned: the checks cannot vouch for so many. Cells of a
// name take no part: a name is judged by its cells' confidence wherever it
// stands, under a check (the French card's composite) or not.
std::vector<Rival> RivalReadings(const Layout& layout, const LaidOutCells& reading, const Date& today);

// A state code the cells chose for a field, when it differs from what the
// cells read best one by one.
struct CodeChoice {
    const FieldSpan* field = nullptr;
    std::string read;  // the cells' best characters
    std::string chosen;  // the code from the list
};

// For every state-code field: the code of the list the cells' scores make the
// most probable is chosen, and the field's confidence becomes its probability
// among the list's codes, cut when the list's codes together got little of
// the reader's weight. When no code of the list is plausible at all, or the
// reader read a code off the list with confidence, the cells keep their
// reading (and stay unsure): a code outside the list is never made up, and
// one read as printed is never replaced.
std::vector<CodeChoice> ChooseStateCodes(const Layout& layout, LaidOutCells& reading);

}  // namespace tescaro::mrz
