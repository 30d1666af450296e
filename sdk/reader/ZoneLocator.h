#pragma once
// Finding where the machine-readable zone may be: groups of two or three long,
// thin, parallel bands of dark print of equal length (the zone's lines) on a
// page of any scale, turned any way.

#include "sdk/reader/DarkStrokes.h"

#include <leptonica/allheaders.h>

#include <memory>
#include <vector>

namespace tescaro::reader {

// One text line seen as a band of ink, in page pixels (pixel centres at integers).
struct LineBand {
    double centerX = 0, centerY = 0;  // centroid of the band's ink
    double angle = 0;  // direction of the band, radians from the x axis (y down)
    double start = 0, end = 0;  // extent of the ink along the direction, relative to the centroid
    double thickness = 0;  // across the direction
};

// The same band read the other way (turned by half a turn).
LineBand Reversed(const LineBand& band);

// Bands that may be the zone's lines (2 or 3), upper line first, best candidates first.
struct ZoneCandidate {
    std::vector<LineBand> lines;
    double score = 0;  // geometric agreement with a zone, higher is better
};

// What searches of one page in one direction share: the levels searched (the
// page turned, for a turned search) and their top-hats, so that a search at
// another contrast makes neither again. Keeps the last direction searched;
// for one page (pyramid) and one thread.
class LocatorCache {
public:
    LocatorCache();
    ~LocatorCache();
    LocatorCache(const LocatorCache&) = delete;
    LocatorCache& operator=(const LocatorCache&) = delete;

    struct Direction;

private:
    friend std::vector<ZoneCandidate> LocateZoneCandidates(const std::vector<PIX*>&, int, double, StrokeContrast,
                                                           LocatorCache*);
    std::unique_ptr<Direction> direction_;
};

// Looks for the zone on a page given as a pyramid of images, each half the size of
// the one before (pyramid[0] is the page, 8 or 32 bpp; the others 8 bpp), all
// read in place. Finds lines within kMaxAngle of `turn` (radians, clockwise;
// the searches of SearchDirections.h overlap), whose direction is then
// reported within a quarter turn of `turn`.
// The lines' print is told from the paper by `contrast` (see FindDarkStrokes);
// at the glare contrast each level also keeps the strokes marked on the finer
// level below it, and a direction in which the faint contrast shows no long piece
// of a line gives no candidate.
// Never throws for odd images; returns at most maxCandidates candidates, none when
// nothing looks like a zone. A cache, when given, must have served only this
// pyramid; the result is the same with it or without.
std::vector<ZoneCandidate> LocateZoneCandidates(const std::vector<PIX*>& pyramid, int maxCandidates, double turn = 0,
                                                StrokeContrast contrast = StrokeContrast::Usual,
                                                LocatorCache* cache = nullptr);

}  // namespace tescaro::reader
