#pragma once
// Places a rendered page on a background like a photo or scan of it, and
// degrades it the way real captures are degraded.

#include "PageRenderer.h"
#include "Random.h"

#include <QImage>
#include <QPolygonF>

#include <optional>
#include <string_view>
#include <vector>

namespace tescaro::samples {

// The classes of generated pages. Most are damage to the capture (Degrade);
// TextNearZone, NoZone, NoZonePhoto and BadCheckDigit change what is printed, and Exif how
// the file stores the pixels - the caller does those.
enum class Degradation {
    Clean,
    Noise,
    Blur,
    Jpeg40,
    Rotate,
    LowRes,
    Light,
    Perspective,  // a phone held at an angle: a projective warp of the page
    Glare,  // a bright, low-contrast band across part of the zone
    ThinInk,  // the zone's strokes eroded
    HeavyInk,  // the zone's strokes dilated
    TextNearZone,  // a line of ordinary text just above the zone
    Small,  // the zone's capitals 18 to 30 pixels high
    Turned,  // a quarter, half or three-quarter turn, give or take 2 degrees
    Skew,  // turned 5 to 30 degrees either way
    Exif,  // upright, but stored turned with an EXIF orientation saying so
    Phone,  // perspective, uneven light, glare, small, soft, noisy, compressed
    NoZone,  // the page without its zone
    BadCheckDigit,  // one check digit of the zone is wrong
    // Real captures, as specimens of real documents show them:
    SecurityPrint,  // guilloche, microtext and dense print behind the zone and up to its lines' starts
    SmallSoft,  // the zone's capitals 7 to 9 pixels high, out of focus, compressed
    Marks,  // coloured marks over the zone: a pen ellipse, a translucent box, a stamp, pen strokes
    Watermark,  // large letters across the zone, pale or outlined
    Booklet,  // an open booklet photographed: the page bends toward the spine, shaded, at an angle
    DarkPhoto,  // a phone photo in low light: dark, noisy, colour cast, soft, small, compressed
    Vertical,  // a card's zone turned a quarter, small and soft as scans of cards give it
    NoZonePhoto,  // the page without its zone, photographed as Phone does
};

const std::vector<Degradation>& AllDegradations();
std::optional<Degradation> ParseDegradation(std::string_view name);
std::string_view DegradationName(Degradation degradation);

// JPEG quality to save with: about 40 for Jpeg40, lower for phone-like
// classes, high otherwise.
int JpegQuality(Degradation degradation);

// The page's counter-clockwise rotation for a class when none is asked for:
// Rotate 1..5 degrees, Turned a multiple of 90 +-2, Skew 5..30, Phone +-6,
// Perspective +-4, otherwise 0. Draws from `random` only for those classes.
double DrawAngle(Degradation degradation, Random& random);

struct Capture {
    QImage image;
    QPolygonF zone;  // corners of the zone's cells in `image`: top-left, top-right, bottom-right, bottom-left
    double angleDegrees;  // counter-clockwise rotation of the page
};

// angleDegrees: the page's rotation (see DrawAngle). The zone's capitals of a
// LowRes capture are about 14 pixels high, of a Small one 18 to 30, of a
// Phone one 22 to 34, of a SmallSoft one 7 to 9, of a DarkPhoto one 9 to 13,
// of a Vertical one 9 to 14, of the other real-capture classes 14 to 26.
Capture Degrade(const RenderedPage& page, Degradation degradation, double angleDegrees, double dpi, Random& random);

}  // namespace tescaro::samples
