#pragma once
// The bands of one level's strokes that may be (pieces of) zone lines: long,
// thin, solid runs of ink, split where two lines of print touch and joined
// where a glare or a fold broke a line; and how two bands lie when they are
// two lines of one zone. Shared by the locator and the turn check.

#include "sdk/reader/DarkStrokes.h"
#include "sdk/reader/SearchDirections.h"
#include "sdk/reader/ZoneLocator.h"

#include <leptonica/allheaders.h>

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
// The closing kernels: the grey closing must be wider than a stroke, the
// horizontal one wider than the gap between characters (a third of a character).
constexpr int kGreyClosing = 9;
constexpr int kLineClosing = 9;

// A glare band or a fold breaks a line's ink in two: pieces that lie on one
// line, end to start a little apart, are joined into one band.
constexpr double kJoinAngle = Radians(3.0);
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

// How two bands lie when they are two lines of one zone: about parallel
// (angle, radians between their directions), the lower one below the upper
// by about a zone's line spacing (nearest to farthest, in line thicknesses
// across), about as long (the upper's length over the lower's, shortest to
// longest ratio) and ending at about the same cells (ends apart by at most
// endGap of their mean length).
struct PairLimits {
    double angle = 0;
    double nearest = 0, farthest = 0;
    double shortestRatio = 0, longestRatio = 0;
    double endGap = 0;
};

// The candidates' pairs: a zone's lines are printed parallel, of one length,
// starting and ending at the same cells, a little more than a line's height
// apart; these leave room for what blur, a slant and the band's ends, which
// shift by a pixel here and there, make of that.
constexpr PairLimits kPairLimits{Radians(3.0), 1.2, 4.0, 0.85, 1.18, 0.06};

// Roomier limits, for telling cheaply whether a search may find a pair:
// twice the angle, a third nearer and three eighths farther apart. (Where a
// line's pieces join, and so where its band ends, depends on a pixel here
// and there: the lengths and ends are not compared.)
constexpr PairLimits kRoomyPairLimits{2 * kPairLimits.angle,
                                      kPairLimits.nearest - kPairLimits.nearest / 3,
                                      kPairLimits.farthest + kPairLimits.farthest * 3 / 8,
                                      0,
                                      0,
                                      0};

// How well two bands fit the two lines of a zone (within kPairLimits), 0
// when not at all.
double PairScore(const LineBand& upper, const LineBand& lower);

// Whether two bands may be two lines of a zone, by kRoomyPairLimits: side by
// side, about parallel, at about a zone's line spacing.
bool RoughlyPaired(const LineBand& upper, const LineBand& lower);

// Distance from one band's centre to the next one's, across their direction.
double Spacing(const LineBand& upper, const LineBand& lower);

}  // namespace tescaro::reader
