#pragma once
// Decodes a passport's machine-readable zone: from text lines, or from the
// zone reader's per-cell scores with the layout's priors and repair by the
// check digits.

#include "sdk/common/ZoneCells.h"
#include "sdk/mrz/Date.h"
#include "sdk/mrz/Decoded.h"

#include <optional>
#include <string>
#include <vector>

namespace tescaro::mrz {

// Below it a cell counts as uncertain and the result cannot be "Success".
// Chosen on generated pages of every degradation class at 80 to 300 dpi
// (bench/mrz): none gave a wrong field under "Success" at 0.8 or 0.9, and the
// reader made no misreads there to set it from; 0.9 keeps a margin.
inline constexpr float kDefaultConfidenceThreshold = 0.90f;

struct DecodeOptions {
    bool acceptTd3 = true;
    bool acceptRussianInternal = true;
    float confidenceThreshold = kDefaultConfidenceThreshold;
    // The day birth and issue dates must not lie after (century inference);
    // today when unset.
    std::optional<Date> today;
};

// Decodes text lines (blank lines and surrounding blanks are ignored; lower
// case is taken as upper case). Nothing is repaired: every cell counts as
// read with full confidence. Status is Success only when the lines have the
// zone's shape, every check digit holds and every cell fits the layout.
Decoded DecodeLines(const std::vector<std::string>& lines, const DecodeOptions& options = {});

// Decodes the reader's cells (two lines of 44). Chooses the document kind,
// applies the layout's priors, repairs failed check digits from runner-up
// characters (each change is a "CharacterRepaired" warning) and reports cells
// below the confidence threshold ("LowConfidence"). Status is Success only
// when every check digit holds, every cell's confidence reaches the threshold
// and nothing had to be repaired.
Decoded DecodeCells(const ZoneCells& cells, const DecodeOptions& options = {});

}  // namespace tescaro::mrz
