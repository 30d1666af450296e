#pragma once
// The bands of one level's strokes that may be (pieces of) zone lines: long,
// thin, solid runs of ink, split where two lines of print touch and joined
// where a glare or a fold broke a line; and how two bands lie when they are
// two lines of one zone. Shared by the locator and the turn check.

#include "sdk/reader/DarkStrokes.h"
#include "sdk/reader/ZoneLocator.h"

#include <leptonica/allheaders.h>

#include <numbers>
#include <vector>

namespace tescaro::reader {

// The locator works on a pyramid of halved pages. On each level it looks for
// zone lines whose characters are a few pixels high, so that every zone from
// small to large falls into one level's range, and the work is done where the
// page is small. The band thickness window of a level, in level pixels:
constexpr double kMinThickness = 3.5;
constexpr double kMaxThickness = 15.0;
// A zone line is 30, 36 or 44 cells long and about one cell high (OCR-B caps are
// 0.98 of the pitch, digits 1.07), so the band is 28 to 42 times as long as it is thick.
constexpr double kMinElongation = 14.0;
constexpr double kMaxElongation = 90.0;
// Pieces of a line broken by glare are kept from this elongation on, to be
// joined; among faint print, whose lines a glare breaks into more and shorter
// pieces, from the shorter one (on a page of good print that would add every
// word of ordinary text to the joining, for nothing).
constexpr double kMinPieceElongation = 10.0;
constexpr double kMinFaintPieceElongation = 5.0;
// Lines this far from the searched direction are still found: the horizontal
// closing joins the characters of a line turned this much, and six directions
// a sixth of a half turn apart cover every angle with room to spare.
constexpr double kMaxAngle = 25.0 * std::numbers::pi / 180.0;
// The closing kernels: the grey closing must be wider than a stroke, the
// horizontal one wider than the gap between characters (a third of a character).
constexpr int kGreyClosing = 9;
constexpr int kLineClosing = 9;

// A glare band or a fold breaks a line's ink in two: pieces that lie on one
// line, end to start a little apart, are joined into one band.
constexpr double kJoinAngle = 3.0 * std::numbers::pi / 180.0;
constexpr double kJoinOffset = 0.5;  // line thicknesses across
constexpr double kJoinGap = 8.0;  // line thicknesses along

// How far apart pieces of one line may lie: in angle, across (line
// thicknesses) and along it (line thicknesses of gap, or of overlap).
struct JoinLimits {
    double angle = kJoinAngle, offset = kJoinOffset, gap = kJoinGap, overlap = 1;
};

// Joins the bands that are pieces of one line, in place.
void JoinPieces(std::vector<LineBand>& bands, const JoinLimits& limits = {});

// What a piece of a zone line is, in level pixels: how far it may lean from
// the rows, how thick it is, how long for its thickness, and how much of its
// extent its ink fills.
struct PieceLimits {
    double maxAngle = kMaxAngle;
    double minThickness = kMinThickness, maxThickness = kMaxThickness;
    double minElongation = kMinPieceElongation, maxElongation = kMaxElongation;
    double solidity = 0.55;
};

// The pieces of lines among a level's strokes, in page pixels, not joined.
std::vector<LineBand> FindPieces(PIX* ink, double toPage, const PieceLimits& limits);

// The bands of a level's strokes, in page pixels; `pieces` is set when a
// piece of a line as long as the usual contrast asks for was found, joined
// into a band or not.
std::vector<LineBand> FindBands(PIX* ink, double toPage, StrokeContrast contrast, bool& pieces);

// How well two bands fit the two lines of a zone, 0 when not at all.
double PairScore(const LineBand& upper, const LineBand& lower);

// Whether two bands may be two lines of a zone, by limits far roomier than
// PairScore's: side by side, about parallel, at about a zone's line spacing.
// (Where a line's pieces join, and so where its band ends, depends on a
// pixel here and there: the lengths and ends are not compared.)
bool RoughlyPaired(const LineBand& upper, const LineBand& lower);

// Distance from one band's centre to the next one's, across their direction.
double Spacing(const LineBand& upper, const LineBand& lower);

}  // namespace tescaro::reader
