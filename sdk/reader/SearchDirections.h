#pragma once
// The directions a page is searched in, and how far each search reaches: the
// limits that must move together, whichever file uses them. Angles in
// radians, clockwise, from the page's rows.

#include <iterator>
#include <numbers>

namespace tescaro::reader {

constexpr double Radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// A page is searched in six directions over a half turn (a line read one
// way is the same line read the other way), a sixth of a half turn apart:
// upright first, then, when that finds no zone or a poor one, the others.
constexpr int kSearchDirections = 6;
constexpr double kSixth = std::numbers::pi / kSearchDirections;
constexpr double kSixthDegrees = 180.0 / kSearchDirections;
// The turned searches, in the order they are tried.
constexpr double kTurnedSearches[] = {3 * kSixth, kSixth, -kSixth, 2 * kSixth, -2 * kSixth};
static_assert(static_cast<int>(std::size(kTurnedSearches)) == kSearchDirections - 1);

// The locator's reach: lines this far from the searched direction are still
// found (the closing along the rows joins the characters of a line turned
// this much). Neighbouring searches overlap, so every angle is within reach
// of one with room to spare.
constexpr double kMaxAngleDegrees = 25.0;
constexpr double kMaxAngle = Radians(kMaxAngleDegrees);
static_assert(kMaxAngleDegrees > kSixthDegrees / 2);

// A zone the upright search found leaning at least 0.4 of the way towards
// a neighbouring direction may be seen better by the search in that one,
// which then has it well within its reach; a zone leaning less is where the
// upright search sees it best, and no other search is made.
constexpr double kLeanForNeighbourDegrees = 0.4 * kSixthDegrees;
constexpr double kLeanForNeighbour = Radians(kLeanForNeighbourDegrees);
static_assert(kSixthDegrees - kLeanForNeighbourDegrees < kMaxAngleDegrees);

}  // namespace tescaro::reader
