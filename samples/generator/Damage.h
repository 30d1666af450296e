#pragma once
// The damage models of generated pages, each with its parameters spelled
// out: the degradation classes (Degrade.h) draw the parameters at random, the
// reader's tests (tests/support) choose them. Every model works on an RGB32
// image in place, or returns a new one.

#include "Random.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRect>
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

}  // namespace tescaro::samples
