#pragma once
// The damage models of generated pages, each with its parameters spelled
// out: the degradation classes (Degrade.h) draw the parameters at random, the
// reader's tests (tests/support) choose them. Every model works on an RGB32
// image in place, or returns a new one.

#include "Random.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QPolygonF>
#include <QRect>
#include <QString>
#include <QTransform>

namespace tescaro::samples {

// Gaussian noise of `sigma` grey levels, mostly the same on the three channels.
void AddNoise(QImage& image, Random& random, double sigma);

// Sensor grain, cheaper than AddNoise: one draw a pixel, the same on the
// three channels, near enough to a Gaussian of `sigma`.
void AddGrain(QImage& image, Random& random, double sigma);

// Separable Gaussian blur of the three colour channels, `sigma` in pixels.
void Blur(QImage& image, double sigma);

// Light falling off across the page, with a bright spot.
struct Lighting {
    double angle = 0;  // radians: the direction, in image axes, in which the light falls off
    QPointF spot;  // the bright spot's centre, in pixels
    double depth = 0.5;  // how much darker the far side is: 0 none, 1 black
};
void UnevenLight(QImage& image, const Lighting& lighting);

// Grey-level erosion (`darken` false: the lighter neighbour wins, strokes get
// thinner) or dilation of the ink inside `area`, by a square of `radius`
// pixels on each side, or with `oneSided` on one side only (a stroke changes
// by `radius`, not twice that).
void Morphology(QImage& image, QRect area, int radius, bool darken, bool oneSided);

// Each pixel of `area` moved `amount` of the way toward `toward` (faded ink).
void Fade(QImage& image, QRect area, double amount, QColor toward);

// A straight band of reflected light: full strength within `core` pixels of
// the line through `centre`, fading out over `soft` more.
struct Glare {
    QPointF centre;
    double normalAngle = 0;  // radians: the band's normal, in image axes
    double core = 0;
    double soft = 1;
    double strength = 0.5;  // 0 nothing, 1 paper-white in the core
};
void GlareBand(QImage& image, const Glare& glare);

// The page drawn through `place` (a turn, a projective warp) onto a canvas of
// `size` filled with `background`, smoothly resampled.
QImage Project(const QImage& page, const QTransform& place, QSize size, QColor background);

// Security print behind a zone and right up to it, as identity documents
// print it: families of fine wavy lines across `area`, a row of microtext
// (tiny glyph-like marks) just above the zone and one just below it, and a
// block of dense print whose right edge touches the lines' first cells. The
// zone's ink stays on top (the print is laid under it, multiplied).
struct SecurityPrint {
    QRectF area;  // where the lines lie, pixels
    QColor colour;  // of the fine lines
    double lineWidthPx = 1;
    double periodPx = 6;  // between neighbouring lines of a family
    double amplitudePx = 4, wavelengthPx = 60;  // of their waves
    int families = 2;  // crossing families, each at its own slant
    double microtextHeightPx = 0;  // 0: none
    QColor microtextColour;
    double lineSpacingPx = 50, capitalsPx = 28;  // the zone's baseline to baseline and capital height
    double touchingWidthPx = 0;  // the dense block's width, 0: none
    QColor touchingColour;
};
// zone: the zone's cells, from its first line's capitals to its last line's baseline.
void PrintSecurityBackground(QImage& image, const QRectF& zone, const SecurityPrint& print, Random& random);

// Marks drawn over a document by hand or by a stamp, multiplied onto it.
enum class MarkShape {
    Ellipse,  // an outline round a box, drawn with a pen
    Box,  // a translucent box over it, as a highlighter or an image editor draws it
    Stamp,  // a round stamp: two rings and a row of strokes, turned
    Strokes,  // pen lines across it
};
struct Mark {
    MarkShape shape = MarkShape::Ellipse;
    QRectF box;  // what the mark covers, pixels
    QColor colour;
    double opacity = 1;  // 0 nothing, 1 the full colour
    double penPx = 3;
    double angleDegrees = 0;  // a stamp's turn
};
void DrawMark(QImage& image, const Mark& mark);

// Large letters across the page: pale, as a stock photo's watermark lays
// them over it, or outlined in grey, as a specimen's overprint.
struct Watermark {
    QString text;
    QPointF centre;
    double heightPx = 100;
    double angleDegrees = 0;
    bool outline = false;  // false: filled with paper white at `opacity`
    QColor colour;  // of an outline
    double opacity = 0.4;
    double penPx = 2;
};
void DrawWatermark(QImage& image, const Watermark& watermark);

// An open booklet's page: the page bends away toward its spine (the right
// edge when `spineRight`): its lines sag by up to `sagPx` and crowd together
// along them by up to `crowdPx` there, and the paper darkens toward the
// spine by up to `shade` (0..1). Returns the page bent; `zone` is mapped.
struct Bend {
    double sagPx = 0, crowdPx = 0, shade = 0;
    bool spineRight = true;
};
QImage BendPage(const QImage& page, const Bend& bend, QPolygonF& zone);

// Low light: every channel scaled by `level` (0..1) times the light's
// colour `cast` (a warm lamp, a cool screen).
void Darken(QImage& image, double level, QColor cast);

}  // namespace tescaro::samples
