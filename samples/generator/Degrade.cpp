#include "Degrade.h"

#include "Damage.h"

#include <QTransform>

#include <vector>

#include <algorithm>
#include <cmath>

namespace tescaro::samples {
namespace {

constexpr double kMarginMm = 6;
constexpr double kLowResCharHeightPx = 14;
constexpr double kPi = 3.141592653589793;
const QColor kBackground(164, 160, 154);

// The ink of the zone (and a little around it) made thinner or heavier: thin
// strokes lose about a pixel at 300 dpi (a third of their width), on some
// pages two (worn ribbons leave hairlines); heavy ones gain two to four.
QImage WithInk(const RenderedPage& page, bool heavy, double pxPerMm, Random& random) {
    QImage image = page.image.copy();
    const int margin = static_cast<int>(std::lround(1.5 * pxPerMm));
    const QRect area = page.zonePx.toAlignedRect().adjusted(-margin, -margin, margin, margin);
    const double radiusMm = heavy ? random.Uniform(0.08, 0.16) : random.Uniform(0.07, 0.1);
    const bool hairline = !heavy && random.Chance(0.3);
    Morphology(image, area, std::max(1, static_cast<int>(std::lround(radiusMm * pxPerMm))), heavy, !heavy && !hairline);
    if (!heavy) {
        Fade(image, area, random.Uniform(0.0, 0.2), QColor(230, 230, 230));
    }
    return image;
}

// Light falling off across the page in a random direction, with a bright spot.
Lighting DrawLighting(const QImage& image, Random& random) {
    Lighting lighting;
    lighting.angle = random.Uniform(0, 6.283185307179586);
    const double w = image.width(), h = image.height();
    const double spotX = random.Uniform(0.2, 0.8) * w;  // drawn in this order: x, then y
    lighting.spot = QPointF(spotX, random.Uniform(0.2, 0.8) * h);
    lighting.depth = random.Uniform(0.45, 0.6);
    return lighting;
}

// A bright stripe of reflected light crossing the zone at a steep angle,
// over part of its length: the ink under it keeps little contrast. None when
// the zone has no length.
std::optional<Glare> DrawGlare(const QPolygonF& zone, Random& random) {
    const QPointF along = zone[1] - zone[0];
    const double length = std::hypot(along.x(), along.y());
    if (length <= 0) return std::nullopt;
    const QPointF unit = along / length;
    Glare glare;
    glare.centre = (zone[0] + zone[2]) / 2 + unit * length * random.Uniform(-0.35, 0.35);
    const double tilt = random.Uniform(55, 125) * kPi / 180;  // from the lines' direction
    const double lineAngle = std::atan2(unit.y(), unit.x());
    glare.normalAngle = lineAngle + tilt - kPi / 2;
    glare.core = length * random.Uniform(0.04, 0.1);
    glare.soft = length * random.Uniform(0.03, 0.08);
    glare.strength = random.Uniform(0.45, 0.7);
    return glare;
}

void AddGlare(QImage& image, const QPolygonF& zone, Random& random) {
    if (const auto glare = DrawGlare(zone, random)) GlareBand(image, *glare);
}

// The page seen by a camera that is not square to it: one edge nearer than
// the opposite one, the corners a little off, then turned by `angleDegrees`.
// Returns the page's corners in a frame whose origin is the corners' bounding box.
QPolygonF TiltedCorners(QSizeF size, double angleDegrees, Random& random) {
    const double w = size.width(), h = size.height();
    QPolygonF quad{QPointF(0, 0), QPointF(w, 0), QPointF(w, h), QPointF(0, h)};
    // 5 to 15 percent: a phone tilted some 10 to 30 degrees from square.
    const double shrink = random.Uniform(0.85, 0.95);
    const int far = random.Int(0, 3);  // which edge is farther from the camera: top, right, bottom, left
    const int a = far, b = (far + 1) % 4;
    const QPointF middle = (quad[a] + quad[b]) / 2;
    quad[a] = middle + (quad[a] - middle) * shrink;
    quad[b] = middle + (quad[b] - middle) * shrink;
    const double jitter = 0.01 * std::hypot(w, h);
    for (QPointF& p : quad) p += QPointF(random.Uniform(-jitter, jitter), random.Uniform(-jitter, jitter));
    QTransform rotation;
    rotation.rotate(-angleDegrees);
    quad = rotation.map(quad);
    const QPointF origin = quad.boundingRect().topLeft();
    quad.translate(-origin);
    return quad;
}

// Scales the capture's image and its zone corners by `factor` (< 1 only).
void Shrink(Capture& capture, double factor) {
    if (factor >= 1) return;
    const QSize size(std::max(1, static_cast<int>(std::lround(capture.image.width() * factor))),
                     std::max(1, static_cast<int>(std::lround(capture.image.height() * factor))));
    capture.image = capture.image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QTransform scale;
    scale.scale(factor, factor);
    capture.zone = scale.map(capture.zone);
}

// Puts the page on the background: turned by `angleDegrees` about its
// centre, or through the projective map onto `corners` when given.
Capture Place(const QImage& pageImage, const QRectF& zonePx, double angleDegrees, double margin,
              const std::optional<QPolygonF>& corners) {
    const QSizeF pageSize = pageImage.size();
    QTransform place;
    QSizeF body;
    if (corners) {
        const QPolygonF from{QPointF(0, 0), QPointF(pageSize.width(), 0), QPointF(pageSize.width(), pageSize.height()),
                             QPointF(0, pageSize.height())};
        QPolygonF to = corners->translated(margin, margin);
        QTransform::quadToQuad(from, to, place);
        body = corners->boundingRect().size();
    } else {
        QTransform rotation;
        rotation.rotate(-angleDegrees);  // Qt turns clockwise on screen for positive angles
        body = rotation.mapRect(QRectF(QPointF(0, 0), pageSize)).size();
    }
    const QSize canvasSize(static_cast<int>(std::ceil(body.width() + 2 * margin)),
                           static_cast<int>(std::ceil(body.height() + 2 * margin)));
    if (!corners) {
        place.translate(canvasSize.width() / 2.0, canvasSize.height() / 2.0);
        place.rotate(-angleDegrees);
        place.translate(-pageSize.width() / 2, -pageSize.height() / 2);
    }
    const QImage canvas = Project(pageImage, place, canvasSize, kBackground);
    const QPolygonF zone{zonePx.topLeft(), zonePx.topRight(), zonePx.bottomRight(), zonePx.bottomLeft()};
    return Capture{canvas, place.map(zone), angleDegrees};
}

// A pale colour that security print uses, or a grey.
QColor SecurityColour(Random& random) {
    static const std::vector<QColor> colours = {QColor(236, 170, 186), QColor(160, 206, 214), QColor(176, 212, 168),
                                                QColor(214, 196, 150), QColor(196, 178, 226), QColor(168, 168, 176)};
    QColor colour = random.Pick(colours);
    const double depth = random.Uniform(0.85, 1.1);  // some prints are fainter, some stronger
    return QColor(std::clamp(static_cast<int>(255 - (255 - colour.red()) * depth), 0, 255),
                  std::clamp(static_cast<int>(255 - (255 - colour.green()) * depth), 0, 255),
                  std::clamp(static_cast<int>(255 - (255 - colour.blue()) * depth), 0, 255));
}

// What the real-capture classes print or draw over the page before it is
// captured: security print, marks, watermark letters, the booklet's bend.
// `zonePx` follows the zone where the page bends. Draws nothing, and nothing
// from `random`, for the other classes.
void OverPrint(QImage& image, QRectF& zonePx, Degradation degradation, double pxPerMm, Random& random) {
    const QRectF zone = zonePx;
    const double lineSpacing = kZoneLineSpacingMm * pxPerMm, capitals = kZoneCharHeightMm * pxPerMm;
    switch (degradation) {
        case Degradation::SecurityPrint: {
            SecurityPrint print;
            print.area = zone.adjusted(-random.Uniform(2, 12) * pxPerMm, -random.Uniform(1, 4) * pxPerMm,
                                       random.Uniform(2, 12) * pxPerMm, random.Uniform(1, 4) * pxPerMm);
            print.colour = SecurityColour(random);
            print.lineWidthPx = random.Uniform(0.06, 0.13) * pxPerMm;
            print.periodPx = random.Uniform(0.4, 0.9) * pxPerMm;
            print.amplitudePx = random.Uniform(0.3, 1.2) * pxPerMm;
            print.wavelengthPx = random.Uniform(4, 12) * pxPerMm;
            print.families = random.Int(1, 3);
            print.lineSpacingPx = lineSpacing;
            print.capitalsPx = capitals;
            if (random.Chance(0.6)) {
                print.microtextHeightPx = random.Uniform(0.35, 0.6) * pxPerMm;
                const int grey = random.Int(90, 150);
                print.microtextColour =
                    random.Chance(0.5) ? QColor(grey, grey, grey + 8) : SecurityColour(random).darker(140);
            }
            if (random.Chance(0.5)) {
                print.touchingWidthPx = random.Uniform(2, 7) * pxPerMm;
                const int grey = random.Int(80, 150);
                print.touchingColour =
                    random.Chance(0.5) ? QColor(grey, grey, grey) : SecurityColour(random).darker(150);
            }
            PrintSecurityBackground(image, zone, print, random);
            break;
        }
        case Degradation::Marks: {
            static const std::vector<QColor> pens = {QColor(214, 32, 40), QColor(40, 70, 200), QColor(226, 40, 120)};
            // One reviewer, one pen: a second mark is of the first one's
            // colour, and a translucent box is the only mark when drawn.
            const QColor pen = random.Pick(pens);
            const int count = random.Int(1, 2);
            for (int i = 0; i < count; ++i) {
                Mark mark;
                mark.shape = static_cast<MarkShape>(random.Int(0, 3));
                if (i > 0 && mark.shape == MarkShape::Box) break;
                mark.colour = pen;
                mark.penPx = random.Uniform(0.3, 0.7) * pxPerMm;
                switch (mark.shape) {
                    case MarkShape::Ellipse:
                        // Drawn a little tight, so that it crosses the lines' ends.
                        mark.box = zone.adjusted(random.Uniform(-2, 6) * pxPerMm, -random.Uniform(2, 5) * pxPerMm,
                                                 -random.Uniform(-2, 6) * pxPerMm, random.Uniform(2, 5) * pxPerMm);
                        break;
                    case MarkShape::Box:
                        mark.colour = random.Chance(0.5) ? QColor(255, 70, 70) : QColor(255, 230, 60);
                        mark.opacity = random.Uniform(0.3, 0.55);
                        mark.box = zone.adjusted(-random.Uniform(0, 3) * pxPerMm, -random.Uniform(0.5, 2) * pxPerMm,
                                                 random.Uniform(-20, 3) * pxPerMm, random.Uniform(0.5, 2) * pxPerMm);
                        break;
                    case MarkShape::Stamp: {
                        mark.opacity = random.Uniform(0.6, 0.9);
                        const double r = random.Uniform(7, 13) * pxPerMm;
                        const QPointF centre(zone.left() + random.Uniform(0.1, 0.9) * zone.width(),
                                             zone.center().y() + random.Uniform(-0.8, 0.8) * zone.height());
                        mark.box = QRectF(centre - QPointF(r, r), QSizeF(2 * r, 2 * r));
                        mark.angleDegrees = random.Uniform(-40, 40);
                        break;
                    }
                    case MarkShape::Strokes: {
                        const double from = random.Uniform(0, 0.6), to = from + random.Uniform(0.2, 0.4);
                        mark.box = QRectF(zone.left() + from * zone.width(), zone.top(), (to - from) * zone.width(),
                                          zone.height());
                        mark.penPx = random.Uniform(0.2, 0.4) * pxPerMm;
                        break;
                    }
                }
                DrawMark(image, mark);
                if (mark.shape == MarkShape::Box) break;
            }
            break;
        }
        case Degradation::Watermark: {
            static const std::vector<QString> texts = {"SPECIMEN", "SAMPLE", "MUSTER", "VOID", "PHOTO", "MODELO"};
            Watermark watermark;
            watermark.text = random.Pick(texts);
            watermark.heightPx = random.Uniform(6, 14) * pxPerMm;
            watermark.centre = zone.center() + QPointF(random.Uniform(-0.3, 0.3) * zone.width(),
                                                       random.Uniform(-0.5, 0.5) * zone.height());
            watermark.angleDegrees = random.Uniform(-25, 25);
            watermark.outline = random.Chance(0.5);
            const int grey = random.Int(110, 170);
            watermark.colour = QColor(grey, grey, grey + 10);
            watermark.opacity = watermark.outline ? random.Uniform(0.7, 1.0) : random.Uniform(0.35, 0.6);
            watermark.penPx = random.Uniform(0.15, 0.3) * pxPerMm;
            DrawWatermark(image, watermark);
            break;
        }
        case Degradation::Booklet: {
            Bend bend;
            bend.sagPx = random.Uniform(0.6, 2.0) * pxPerMm;
            bend.crowdPx = random.Uniform(1, 4) * pxPerMm;
            bend.shade = random.Uniform(0.2, 0.45);
            bend.spineRight = random.Chance(0.5);
            QPolygonF corners{zone.topLeft(), zone.topRight(), zone.bottomRight(), zone.bottomLeft()};
            image = BendPage(image, bend, corners);
            zonePx = corners.boundingRect();
            break;
        }
        default: break;
    }
}

}  // namespace

const std::vector<Degradation>& AllDegradations() {
    static const std::vector<Degradation> all = {
        Degradation::Clean,     Degradation::Noise,    Degradation::Blur,          Degradation::Jpeg40,
        Degradation::Rotate,    Degradation::LowRes,   Degradation::Light,         Degradation::Perspective,
        Degradation::Glare,     Degradation::ThinInk,  Degradation::HeavyInk,      Degradation::TextNearZone,
        Degradation::Small,     Degradation::Turned,   Degradation::Skew,          Degradation::Exif,
        Degradation::Phone,     Degradation::NoZone,   Degradation::BadCheckDigit, Degradation::SecurityPrint,
        Degradation::SmallSoft, Degradation::Marks,    Degradation::Watermark,     Degradation::Booklet,
        Degradation::DarkPhoto, Degradation::Vertical, Degradation::NoZonePhoto,
    };
    return all;
}

std::optional<Degradation> ParseDegradation(std::string_view name) {
    for (auto d : AllDegradations())
        if (DegradationName(d) == name) return d;
    return std::nullopt;
}

std::string_view DegradationName(Degradation degradation) {
    switch (degradation) {
        case Degradation::Clean: return "clean";
        case Degradation::Noise: return "noise";
        case Degradation::Blur: return "blur";
        case Degradation::Jpeg40: return "jpeg40";
        case Degradation::Rotate: return "rotate";
        case Degradation::LowRes: return "lowres";
        case Degradation::Light: return "light";
        case Degradation::Perspective: return "perspective";
        case Degradation::Glare: return "glare";
        case Degradation::ThinInk: return "thin";
        case Degradation::HeavyInk: return "heavy";
        case Degradation::TextNearZone: return "textnear";
        case Degradation::Small: return "small";
        case Degradation::Turned: return "turned";
        case Degradation::Skew: return "skew";
        case Degradation::Exif: return "exif";
        case Degradation::Phone: return "phone";
        case Degradation::NoZone: return "nozone";
        case Degradation::BadCheckDigit: return "badcheck";
        case Degradation::SecurityPrint: return "security";
        case Degradation::SmallSoft: return "smallsoft";
        case Degradation::Marks: return "marks";
        case Degradation::Watermark: return "watermark";
        case Degradation::Booklet: return "booklet";
        case Degradation::DarkPhoto: return "dark";
        case Degradation::Vertical: return "vertical";
        case Degradation::NoZonePhoto: return "nozonephoto";
    }
    return "clean";
}

int JpegQuality(Degradation degradation) {
    switch (degradation) {
        case Degradation::Jpeg40: return 40;
        case Degradation::Phone:
        case Degradation::NoZonePhoto: return 75;
        case Degradation::SmallSoft:
        case Degradation::Vertical:
        case Degradation::Booklet: return 80;
        case Degradation::DarkPhoto: return 70;
        case Degradation::Small: return 85;
        default: return 92;
    }
}

double DrawAngle(Degradation degradation, Random& random) {
    switch (degradation) {
        case Degradation::Rotate: return random.Uniform(1.0, 5.0) * (random.Chance(0.5) ? 1 : -1);
        case Degradation::Turned: return 90.0 * random.Int(1, 3) + random.Uniform(-2.0, 2.0);
        case Degradation::Skew: return random.Uniform(5.0, 30.0) * (random.Chance(0.5) ? 1 : -1);
        case Degradation::Phone:
        case Degradation::NoZonePhoto: return random.Uniform(-6.0, 6.0);
        case Degradation::Booklet:
        case Degradation::DarkPhoto: return random.Uniform(-4.0, 4.0);
        case Degradation::Vertical: return (random.Chance(0.5) ? 90.0 : 270.0) + random.Uniform(-1.5, 1.5);
        case Degradation::SmallSoft:
        case Degradation::Marks:
        case Degradation::Watermark: return random.Uniform(-2.0, 2.0);
        case Degradation::Perspective: return random.Uniform(-4.0, 4.0);
        default: return 0;
    }
}

Capture Degrade(const RenderedPage& page, Degradation degradation, double angleDegrees, double dpi, Random& random) {
    const double pxPerMm = dpi / 25.4;
    const double margin = kMarginMm * pxPerMm;
    const bool tilted = degradation == Degradation::Perspective || degradation == Degradation::Phone ||
                        degradation == Degradation::Booklet || degradation == Degradation::DarkPhoto ||
                        degradation == Degradation::NoZonePhoto;
    const bool thin = degradation == Degradation::ThinInk || (degradation == Degradation::Phone && random.Chance(0.3));
    const bool heavy = degradation == Degradation::HeavyInk;
    QImage inked = thin || heavy ? WithInk(page, heavy, pxPerMm, random) : page.image;
    QRectF zonePx = page.zonePx;
    OverPrint(inked, zonePx, degradation, pxPerMm, random);
    const auto corners = tilted ? std::optional(TiltedCorners(page.image.size(), angleDegrees, random)) : std::nullopt;
    Capture capture = Place(inked, zonePx, angleDegrees, margin, corners);
    // The zone's capitals in pixels at the page's own resolution.
    const double capitals = kZoneCharHeightMm * pxPerMm;

    switch (degradation) {
        case Degradation::Clean:
        case Degradation::Jpeg40:
        case Degradation::Rotate:
        case Degradation::Perspective:
        case Degradation::ThinInk:
        case Degradation::HeavyInk:
        case Degradation::TextNearZone:
        case Degradation::Turned:
        case Degradation::Skew:
        case Degradation::Exif:
        case Degradation::NoZone:
        case Degradation::BadCheckDigit: break;
        case Degradation::Noise: AddNoise(capture.image, random, 16); break;
        case Degradation::Blur: Blur(capture.image, 1.1 * dpi / 300); break;
        case Degradation::Light: UnevenLight(capture.image, DrawLighting(capture.image, random)); break;
        case Degradation::Glare: AddGlare(capture.image, capture.zone, random); break;
        case Degradation::LowRes: Shrink(capture, kLowResCharHeightPx / capitals); break;
        case Degradation::Small: Shrink(capture, random.Uniform(18, 30) / capitals); break;
        case Degradation::Phone:
        case Degradation::NoZonePhoto:
            // Light and glare vary slowly, so they can come after the scaling, which is cheaper.
            Shrink(capture, random.Uniform(22, 34) / capitals);
            UnevenLight(capture.image, DrawLighting(capture.image, random));
            if (random.Chance(0.6)) AddGlare(capture.image, capture.zone, random);
            Blur(capture.image, random.Uniform(0.5, 0.8));
            AddGrain(capture.image, random, 6);
            break;
        case Degradation::SecurityPrint:
        case Degradation::Marks:
        case Degradation::Watermark:
            Shrink(capture, random.Uniform(14, 26) / capitals);
            Blur(capture.image, random.Uniform(0.4, 0.7));
            AddGrain(capture.image, random, 3);
            break;
        case Degradation::SmallSoft:
            Shrink(capture, random.Uniform(7, 9.2) / capitals);
            Blur(capture.image, random.Uniform(0.45, 0.8));
            AddGrain(capture.image, random, 3);
            break;
        case Degradation::Booklet:
            Shrink(capture, random.Uniform(16, 26) / capitals);
            UnevenLight(capture.image, DrawLighting(capture.image, random));
            Blur(capture.image, random.Uniform(0.6, 0.9));
            AddGrain(capture.image, random, 5);
            break;
        case Degradation::DarkPhoto: {
            static const std::vector<QColor> casts = {QColor(255, 214, 160), QColor(255, 236, 210),
                                                      QColor(200, 220, 255)};
            Shrink(capture, random.Uniform(9, 13) / capitals);
            const QColor cast = random.Pick(casts);
            Darken(capture.image, random.Uniform(0.22, 0.4), cast);
            Blur(capture.image, random.Uniform(0.6, 0.9));
            AddGrain(capture.image, random, random.Uniform(2.5, 4.5));
            break;
        }
        case Degradation::Vertical:
            Shrink(capture, random.Uniform(9, 14) / capitals);
            Blur(capture.image, random.Uniform(0.45, 0.75));
            AddGrain(capture.image, random, 3);
            break;
    }
    return capture;
}

}  // namespace tescaro::samples
