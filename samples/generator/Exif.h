#pragma once
// Photos as phones store them: the pixels as the sensor saw them, and an EXIF
// Orientation tag that says how to turn them to show the picture upright.

#include <QByteArray>
#include <QImage>
#include <QPolygonF>

namespace tescaro::samples {

// EXIF orientations without mirroring: 1 upright, 3 turned half round, 6 to be
// turned a quarter clockwise to show, 8 a quarter counter-clockwise.
inline constexpr int kExifUpright = 1;
inline constexpr int kExifHalfTurn = 3;
inline constexpr int kExifQuarterClockwise = 6;
inline constexpr int kExifQuarterCounterClockwise = 8;

// The pixels a file with `orientation` stores so that it shows `upright`.
// Orientations other than 3, 6 and 8 leave the image as it is.
QImage StoredPixels(const QImage& upright, int orientation);

// `points` of the shown (upright) image of `shownSize` mapped into the stored pixels.
QPolygonF StoredPoints(const QPolygonF& points, QSizeF shownSize, int orientation);

// The JPEG file `jpeg` with an APP1 segment holding an EXIF block whose only
// tag is Orientation, placed after the JFIF header if there is one, else right
// after the start-of-image marker. Returns an empty array when `jpeg` does not
// start with a start-of-image marker or `orientation` is outside 1..8.
QByteArray WithExifOrientation(const QByteArray& jpeg, int orientation);

}  // namespace tescaro::samples
