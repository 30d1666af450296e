#pragma once
// Turning what the locator looks at, so that lines at an angle on the page lie
// along the rows: a grey level of the page (for a turned search), or a level's
// strokes (for the turn check, which turns only the ink, at a fraction of the
// cost).

#include "sdk/common/Pix.h"

#include <cmath>

namespace tescaro::reader {

// The page's grey level at scale 2^levelIndex, turned by -turn about the page's
// centre so that lines at angle `turn` on the page lie along its rows. Back
// maps a point of the turned page to the page.
struct TurnedFrame {
    double turn = 0;
    double pageCentreX = 0, pageCentreY = 0;  // page pixels
    double turnedCentreX = 0, turnedCentreY = 0;  // turned page pixels
    void Back(double tx, double ty, double& px, double& py) const {
        const double c = std::cos(turn), s = std::sin(turn), dx = tx - turnedCentreX, dy = ty - turnedCentreY;
        px = pageCentreX + c * dx - s * dy;
        py = pageCentreY + s * dx + c * dy;
    }
};

// The level (8 bpp, `scale` page pixels a pixel) turned into the frame, at the
// same scale, bilinear; off the page is white.
PixPtr TurnLevel(PIX* level, double scale, const TurnedFrame& frame, double turnedWidth, double turnedHeight);

// Strokes turned by -turn (radians, clockwise) about their middle so that
// lines at `turn` on the page lie along the rows, the whole page kept. Each
// stroke pixel is moved to the nearest pixel of the turned image, which costs
// only as much as there are strokes; the few pixels no stroke pixel lands on
// lie within a row of stroke pixels, where FindPieces' closing along the rows
// fills them.
// `room` pixels of white are kept around the turned strokes (for a closing
// along the rows).
PixPtr TurnStrokes(PIX* ink, double turn, double room);

}  // namespace tescaro::reader
