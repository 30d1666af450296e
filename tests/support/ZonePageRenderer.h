#pragma once
// Test pages for the zone reader: a page with an OCR-B zone of any number of
// lines drawn at a known place, size and angle, some other print around it, and
// the usual harm done by cameras and scanners (blur, noise, uneven light, glare,
// thin or heavy ink, perspective, JPEG) at chosen strengths, done by the page
// generator's damage models (samples/generator/Damage.h).

#include "sdk/common/Pix.h"

#include <string>
#include <vector>

namespace tescaro::testing {

struct PageOptions {
    double dpi = 300;  // zone pitch is dpi / 10 pixels
    double pageWidthMm = 125;
    double pageHeightMm = 176;  // a passport spread: two data pages stacked
    double zoneLeftMm = 6.5;  // left edge of the zone's first cell, before rotation
    double zoneTopMm = 152;  // top of the upper line's capitals, before rotation
    double lineSpacingMm = 4.2;  // baseline to baseline
    double angleDegrees = 0;  // the page's print turned about the zone's centre, clockwise
    int quarterTurns = 0;  // then the whole image turned clockwise by this many quarters
    bool clutter = true;  // a photo-like block and lines of other text
    std::string textAbove;  // a line of ordinary text this far above the zone's first line
    double textAboveMm = 4.2;  // baseline to baseline
    double inkWeight = 0;  // pen width added around (> 0) or taken from (< 0) each glyph, in pixels
    double perspective = 0;  // the page's right edge this much shorter than its left (0.1: 10%)
    double glare = 0;  // a bright band across the zone: 0 none, 1 paper-white at its middle
    double blurSigma = 0;  // Gaussian blur, pixels
    double noiseSigma = 0;  // Gaussian noise, grey levels
    bool unevenLight = false;  // a strong gradient and a shadow
    int jpegQuality = 0;  // 0: no JPEG round trip
    // Fine grey guilloche behind the zone and round it, and a row of
    // microtext just above it and just below it (samples::PrintSecurityBackground).
    bool securityPrint = false;
    // With it, a block of dense hatching whose right edge touches the lines' first cells.
    bool printTouchingLineStarts = false;
    unsigned seed = 1;  // for the noise
};

// Draws the zone lines (each character in its own cell) on a page and returns it
// as an 8 bpp image. The font is the system's OCR-B; fails the calling test if missing.
PixPtr RenderZonePage(const std::vector<std::string>& lines, const PageOptions& options);
PixPtr RenderZonePage(const std::string& upperLine, const std::string& lowerLine, const PageOptions& options);

// A page with print but no zone.
PixPtr RenderPageWithoutZone(const PageOptions& options);

// Where a point of the page as drawn (before the quarter turns, in pixels) lands
// in the image RenderZonePage returns.
struct PagePoint {
    double x = 0, y = 0;
};
PagePoint TurnedPoint(PagePoint drawn, const PageOptions& options);

// Two zone lines with varied plausible content, fixed by the seed.
struct ZoneText {
    std::string upper, lower;
};
ZoneText MakeZoneText(unsigned seed);

// Zone lines of the given shape (lines x length) with varied content, fixed by the seed.
std::vector<std::string> MakeZoneLines(int lines, int length, unsigned seed);

}  // namespace tescaro::testing
