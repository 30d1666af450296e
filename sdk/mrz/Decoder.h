#pragma once
// Decodes a machine-readable zone of any ICAO format (TD1, TD2, TD3, MRV-A,
// MRV-B) or of the Russian internal passport: from text lines, or from the
// zone reader's per-cell scores with the layout's priors, the list of state
// codes and repair by the check digits.
//
// The format comes from the zone's shape and its document code:
//   3 lines of 30: I, A or C -> TD1;
//   2 lines of 36: I, A or C -> TD2 (IDFRA and the French national card's
//     fields -> that card), V -> MRV-B;
//   2 lines of 44: P -> TD3 (PNRUS: the Russian internal passport), V -> MRV-A.
// Any other shape is UnsupportedLayout. A document code the shape does not
// take (E, a digit after the first letter) is read as printed in the shape's
// card or passport format and warned of ("UnknownDocumentCode"); such a zone
// is never "Success". It is UnsupportedLayout only when its lines do not
// follow that format either (a fifth of the cells or more hold what the
// layout forbids there).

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

// The level a name's cells are held to instead, when every check digit of the
// zone holds and nothing was repaired (never above the threshold above). No
// check covers a name, and the reader scores small or soft letters of real
// print lower than it does on generated pages: on 42 real specimen documents
// every name cell of the legible ones (their checks holding) was right down
// to 0.59, while a name held to 0.9 kept 9 of 30 perfect reads from "Success".
// Generated real-capture pages (watermark, booklet, dark, small soft print)
// misread name letters at every score, and their checks hold nonetheless,
// but those are lines read a cell off or print taken for a zone, which other
// cells give away, and an F read for an E, which kFadedBarConfidence holds.
// Measured with today's reader on the four generated corpora (6480 pages):
// no wrong field under "Success" at any level from 0.85 down to 0.65 (the
// real-capture ones) or 0.75 (the others); on the specimens none down to 0.7.
// 0.8 keeps a band of 0.15 above the lowest level measured clean: perfect
// reads given "Success" rose from 25 to 26 of 31 on the specimens and from
// 1518 to 1544 of the 1645 real-capture pages that allow one.
inline constexpr float kDefaultNameConfidenceThreshold = 0.80f;

// The level an F of a name is held to when an E is the reader's runner-up
// there, whatever the thresholds: print too soft or faint, or a watermark
// over it, takes away an E's lower bar, and nothing adds one to an F. On the
// generated pages (6480, real-capture classes included) every F misread for
// an E scored 0.943 or less, every F read right over an E 0.968 or more; the
// specimens had no F over an E, only E over F, all right.
inline constexpr float kFadedBarConfidence = 0.97f;

// A kind that is not accepted gives NotRecognized with a message that says so.
struct DecodeOptions {
    DocumentKinds accepted = DocumentKinds::All();
    float confidenceThreshold = kDefaultConfidenceThreshold;
    float nameConfidenceThreshold = kDefaultNameConfidenceThreshold;
    // The day birth and issue dates must not lie after (century inference);
    // today when unset.
    std::optional<Date> today;
};

// Decodes text lines (blank lines and surrounding blanks are ignored; lower
// case is taken as upper case). The shape is the line count and the format
// length nearest to the longest line (within 2 characters; a line of another
// length is a "LineLength" warning). Nothing is repaired: every cell counts as
// read with full confidence. Status is Success only when the lines have the
// zone's shape, every check digit holds, every cell fits the layout, every
// date exists and every state code is on the list.
Decoded DecodeLines(const std::vector<std::string>& lines, const DecodeOptions& options = {});

// Decodes the reader's cells, whose shape (lines x cells, every line as long)
// is the zone's as the reader found it. Chooses the document kind, applies the
// layout's priors, takes state codes from the list ("StateCodeChosen" when
// that differs from the best reading), repairs failed check digits from
// runner-up characters (each change is a "CharacterRepaired" warning) and
// reports cells below the confidence threshold ("LowConfidence"; the cells of
// a name: below the name threshold, when every check holds unrepaired; an F
// whose runner-up is an E: below kFadedBarConfidence). A cell the
// checks cover need not reach the threshold on its own when the checks that
// hold settle it (see ConfirmByChecks), nor a filler of a name's padding (see
// SettleNamePadding). Status is Success only when every
// check digit holds, every cell is confident or settled so, no other likely
// reading of two or three cells would make the checks hold too (see
// RivalReadings; each such reading is a "LowConfidence" warning), every date
// exists, every state code is on the list and nothing had to be repaired;
// otherwise the fields in doubt are marked and named in the message.
Decoded DecodeCells(const ZoneCells& cells, const DecodeOptions& options = {});

}  // namespace tescaro::mrz
