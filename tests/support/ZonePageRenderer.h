#pragma once
// Test pages for the zone reader: a page with a two-line OCR-B zone drawn at a
// known place, size and angle, some other print around it, and the usual harm
// done by cameras and scanners (blur, noise, uneven light, JPEG).

#include "sdk/common/Pix.h"

#include <string>

namespace tescaro::testing {

struct PageOptions {
    double dpi = 300;               // zone pitch is dpi / 10 pixels
    double pageWidthMm = 125;
    double pageHeightMm = 176;      // a passport spread: two data pages stacked
    double zoneLeftMm = 6.5;        // left edge of the zone's first cell, before rotation
    double zoneTopMm = 152;         // top of the upper line's capitals, before rotation
    double lineSpacingMm = 4.2;     // baseline to baseline
    double angleDegrees = 0;        // the whole page turned about the zone's centre, clockwise
    bool clutter = true;            // a photo-like block and lines of other text
    double blurSigma = 0;           // Gaussian blur, pixels
    double noiseSigma = 0;          // Gaussian noise, grey levels
    bool unevenLight = false;       // a strong gradient and a shadow
    int jpegQuality = 0;            // 0: no JPEG round trip
    unsigned seed = 1;              // for the noise
};

// Draws the two zone lines (44 characters each) on a page and returns it as an
// 8 bpp image. The font is the system's OCR-B; fails the calling test if missing.
PixPtr RenderZonePage(const std::string& upperLine, const std::string& lowerLine, const PageOptions& options);

// A page with print but no zone.
PixPtr RenderPageWithoutZone(const PageOptions& options);

// Two zone lines with varied plausible content, fixed by the seed.
struct ZoneText {
    std::string upper, lower;
};
ZoneText MakeZoneText(unsigned seed);

}  // namespace tescaro::testing
