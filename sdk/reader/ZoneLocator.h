#pragma once
// Finding where the machine-readable zone may be: pairs of long, thin, parallel
// bands of dark print (the zone's two lines) on a page of any scale.

#include <leptonica/allheaders.h>

#include <vector>

namespace tescaro::reader {

// One text line seen as a band of ink, in page pixels (pixel centres at integers).
struct LineBand {
    double centerX = 0, centerY = 0;  // centroid of the band's ink
    double angle = 0;                 // direction of the band, radians from the x axis (y down)
    double start = 0, end = 0;        // extent of the ink along the direction, relative to the centroid
    double thickness = 0;             // across the direction
};

// Two bands that may be the zone's lines, upper line first, best candidates first.
struct ZoneCandidate {
    LineBand lines[2];
    double score = 0;  // geometric agreement with a zone, higher is better
};

// Looks for the zone on a page given as a pyramid of images, each half the size of
// the one before (pyramid[0] is the page, 8 or 32 bpp; the others 8 bpp), all
// read in place. Never throws for odd images;
// returns at most maxCandidates candidates, none when nothing looks like a zone.
std::vector<ZoneCandidate> LocateZoneCandidates(const std::vector<PIX*>& pyramid, int maxCandidates);

}  // namespace tescaro::reader
