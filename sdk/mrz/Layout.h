#pragma once
// The layout of each zone format: its shape (lines x characters), what each
// cell may hold, where the fields lie and which check digit covers what.
// Indices are 0-based here; messages for people use 1-based positions.

#include "sdk/mrz/Date.h"
#include "sdk/mrz/Decoded.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tescaro::mrz {

// The zone's lines, each of the layout's length.
using ZoneLines = std::vector<std::string>;

// What one cell may hold.
enum class CellClass : std::uint8_t {
    Digit,
    DigitOrFiller,
    LetterOrFiller,
    AlnumOrFiller,
    Filler,
    Sex,  // M, F or <
    RussianName,  // letters, the digits 2 3 4 6 7 8 9, filler
    OneOf,  // one of CellRule::chars
    CardType,  // a card's second code letter: a letter but V, or filler
};

struct CellRule {
    CellClass cls = CellClass::AlnumOrFiller;
    std::string_view chars;  // for OneOf
};

bool Allows(const CellRule& rule, char c);

// A run of cells of one line.
struct Span {
    int line = 0;
    int begin = 0;
    int length = 0;
};

struct CellAt {
    int line = 0;
    int column = 0;
    friend bool operator==(const CellAt&, const CellAt&) = default;
};

// What a field holds, for the rules that validate it.
enum class FieldType : std::uint8_t { Text, StateCode, Date };

// A named part of the zone, for messages.
struct FieldSpan {
    std::string_view key;
    std::string_view name;  // Russian
    Span span;
    FieldType type = FieldType::Text;
    CenturyRule century = CenturyRule::NotInFuture;  // for dates
};

// A check digit: over the data runs, written at checkAt.
struct CheckRule {
    std::string_view key;
    std::string_view name;  // Russian
    std::vector<Span> data;
    CellAt checkAt;
    // The check may be written as '<' when every data cell is a filler.
    bool fillerWhenEmpty = false;
    // A card's document number longer than the data run: the check cell holds
    // '<', and the number goes on in this run up to its first filler, the
    // last character before the filler being the check digit.
    std::optional<Span> overflow;
};

struct Layout {
    DocumentKind kind;
    int lines = 0;
    int columns = 0;
    std::vector<std::vector<CellRule>> cells;  // [line][column]
    std::vector<FieldSpan> fields;
    std::vector<CheckRule> checks;

    const CellRule& Rule(int line, int column) const;
    // The field a cell belongs to, or null.
    const FieldSpan* FieldAt(int line, int column) const;
};

const Layout& LayoutOf(DocumentKind kind);

// Where a card's long document number spills over: the cells it takes in
// the overflow run (without its check digit) and the check digit's cell; null
// when the check cell holds no '<' or the run starts with a filler.
struct Overflow {
    int length = 0;  // characters of the number in the run
    CellAt check;
};
std::optional<Overflow> OverflowOf(const CheckRule& rule, const ZoneLines& lines);

// The characters a check covers, in order (with an overflow, the whole number).
std::string CheckData(const CheckRule& rule, const ZoneLines& lines);
bool CheckHolds(const CheckRule& rule, const ZoneLines& lines);
bool AllChecksHold(const Layout& layout, const ZoneLines& lines);

// The cells a check reads: its data, its check digit and, when the number
// spills over, the overflow run up to its first filler.
std::vector<CellAt> CoveredCells(const CheckRule& rule, const ZoneLines& lines);

}  // namespace tescaro::mrz
