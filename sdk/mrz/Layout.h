#pragma once
// The layout of a passport zone (2 lines of 44): what each cell may hold, where
// the fields lie and which check digit covers what. Indices are 0-based here;
// messages for people use 1-based positions.

#include "sdk/mrz/Decoded.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tescaro::mrz {

inline constexpr int kZoneLines = 2;
inline constexpr int kZoneColumns = 44;

// What one cell may hold.
enum class CellClass : std::uint8_t {
    Digit,
    DigitOrFiller,
    LetterOrFiller,
    AlnumOrFiller,
    Filler,
    Sex,          // M, F or <
    RussianName,  // letters, the digits 2 3 4 6 7 8 9, filler
    Exact,        // exactly CellRule::exact
};

struct CellRule {
    CellClass cls = CellClass::AlnumOrFiller;
    char exact = '\0';
};

bool Allows(const CellRule& rule, char c);

// A run of cells of one line.
struct Span {
    int line = 0;
    int begin = 0;
    int length = 0;
};

// A named part of the zone, for messages.
struct FieldSpan {
    std::string_view key;
    std::string_view name;  // Russian
    Span span;
};

// A check digit on line 2: over the data runs, written at checkAt.
struct CheckRule {
    std::string_view key;
    std::string_view name;  // Russian
    std::vector<Span> data;
    int checkAt = 0;
    // The check may be written as '<' when every data cell is a filler.
    bool fillerWhenEmpty = false;
};

struct Layout {
    DocumentKind kind;
    std::array<std::array<CellRule, kZoneColumns>, kZoneLines> cells;
    std::vector<FieldSpan> fields;
    std::vector<CheckRule> checks;

    // The field a cell belongs to, or null.
    const FieldSpan* FieldAt(int line, int column) const;
};

const Layout& LayoutOf(DocumentKind kind);

// The characters a check covers, in order.
std::string CheckData(const CheckRule& rule, std::string_view line2);
bool CheckHolds(const CheckRule& rule, std::string_view line2);

}  // namespace tescaro::mrz
