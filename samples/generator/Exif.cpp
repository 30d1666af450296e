#include "Exif.h"

#include <QTransform>

namespace tescaro::samples {
namespace {

// Qt's positive angles turn clockwise on screen. The stored pixels are the
// shown picture turned back: for 6 (shown = stored turned clockwise) the
// stored ones are the picture turned counter-clockwise.
double StoredTurnDegrees(int orientation) {
    switch (orientation) {
        case kExifHalfTurn: return 180;
        case kExifQuarterClockwise: return -90;
        case kExifQuarterCounterClockwise: return 90;
        default: return 0;
    }
}

QTransform ShownToStored(QSizeF shown, int orientation) {
    const double turn = StoredTurnDegrees(orientation);
    QTransform rotation;
    rotation.rotate(turn);
    // The turned frame's bounding box moved back to the origin.
    const QRectF box = rotation.mapRect(QRectF(QPointF(0, 0), shown));
    return rotation * QTransform::fromTranslate(-box.left(), -box.top());
}

void AppendBigEndian16(QByteArray& out, int value) {
    out.append(static_cast<char>((value >> 8) & 0xff));
    out.append(static_cast<char>(value & 0xff));
}

// An EXIF APP1 segment: "Exif\0\0", then a little-endian TIFF header and one
// IFD holding the Orientation tag (0x0112, SHORT, one value) and no next IFD.
QByteArray OrientationSegment(int orientation) {
    static const char kTiff[] = {
        'I',  'I',  0x2a, 0x00, 0x08, 0x00, 0x00, 0x00,  // byte order, magic, offset of IFD0
        0x01, 0x00,  // one entry
        0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00,  // tag 0x0112, type SHORT, count 1
        0x00, 0x00, 0x00, 0x00,  // the value, left-justified (set below)
        0x00, 0x00, 0x00, 0x00,  // no next IFD
    };
    QByteArray payload("Exif\0\0", 6);
    payload.append(kTiff, sizeof kTiff);
    payload[6 + 18] = static_cast<char>(orientation);
    QByteArray segment;
    segment.append(static_cast<char>(0xff));
    segment.append(static_cast<char>(0xe1));
    AppendBigEndian16(segment, static_cast<int>(payload.size()) + 2);  // the length counts itself
    segment.append(payload);
    return segment;
}

}  // namespace

QImage StoredPixels(const QImage& upright, int orientation) {
    const double turn = StoredTurnDegrees(orientation);
    if (turn == 0) return upright;
    QImage stored = upright.transformed(QTransform().rotate(turn));
    stored.setDotsPerMeterX(upright.dotsPerMeterX());
    stored.setDotsPerMeterY(upright.dotsPerMeterY());
    return stored;
}

QPolygonF StoredPoints(const QPolygonF& points, QSizeF shownSize, int orientation) {
    return ShownToStored(shownSize, orientation).map(points);
}

QByteArray WithExifOrientation(const QByteArray& jpeg, int orientation) {
    if (orientation < 1 || orientation > 8) return {};
    if (jpeg.size() < 4 || static_cast<unsigned char>(jpeg[0]) != 0xff || static_cast<unsigned char>(jpeg[1]) != 0xd8)
        return {};
    int at = 2;
    // A JFIF APP0 segment must come first; the EXIF block goes after it.
    if (jpeg.size() >= 10 && static_cast<unsigned char>(jpeg[2]) == 0xff &&
        static_cast<unsigned char>(jpeg[3]) == 0xe0 && jpeg.mid(6, 4) == "JFIF") {
        const int length = (static_cast<unsigned char>(jpeg[4]) << 8) | static_cast<unsigned char>(jpeg[5]);
        if (2 + 2 + length > jpeg.size()) return {};
        at = 2 + 2 + length;
    }
    QByteArray out = jpeg.left(at);
    out.append(OrientationSegment(orientation));
    out.append(jpeg.mid(at));
    return out;
}

}  // namespace tescaro::samples
