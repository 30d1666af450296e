#pragma once
// Whether a turned search may find anything on a page, told for far less than
// the search costs.

#include <leptonica/allheaders.h>

#include <memory>
#include <vector>

namespace tescaro::reader {

// Whether a search in a direction may find anything, told for far less than
// the search costs: false only when the page's strokes, turned that way, show
// no two pieces of lines that could be two of a zone's lines, nor a block of
// lines that touch, at any contrast, even by limits roomier than the
// searches' (the upright page's strokes are turned, not the page, which is
// what a search pays most for). The first question costs most: it makes the
// upright levels' strokes, which the others share. True when that
// cannot be told (an odd image, memory short). For one page (pyramid, which
// it reads in place and must outlive it) and one thread.
class TurnCheck {
public:
    explicit TurnCheck(const std::vector<PIX*>& pyramid);
    ~TurnCheck();
    TurnCheck(const TurnCheck&) = delete;
    TurnCheck& operator=(const TurnCheck&) = delete;

    // turn in radians, clockwise, as LocateZoneCandidates takes it.
    bool MayHoldLines(double turn);

    struct Strokes;

private:
    const std::vector<PIX*>& pyramid_;
    std::unique_ptr<Strokes> strokes_;  // made at the first question
};

}  // namespace tescaro::reader
