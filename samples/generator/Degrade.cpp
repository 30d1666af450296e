#include "Degrade.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tescaro::samples {
namespace {

constexpr double kMarginMm = 6;
constexpr double kLowResCharHeightPx = 14;
constexpr double kPi = 3.141592653589793;
const QColor kBackground(164, 160, 154);

int Clamp(double v) { return static_cast<int>(std::clamp(std::lround(v), 0L, 255L)); }

template <typename PerPixel>
void ForEachPixel(QImage& image, PerPixel perPixel) {
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) row[x] = perPixel(x, y, row[x]);
    }
}

void AddNoise(QImage& image, Random& random, double sigma) {
    ForEachPixel(image, [&](int, int, QRgb p) {
        const double common = sigma * random.Gaussian();
        return qRgb(Clamp(qRed(p) + common + 0.3 * sigma * random.Gaussian()),
                    Clamp(qGreen(p) + common + 0.3 * sigma * random.Gaussian()),
                    Clamp(qBlue(p) + common + 0.3 * sigma * random.Gaussian()));
    });
}

// Sensor grain, cheaper than AddNoise: one draw a pixel, split into three
// uniform parts whose sum is near enough to a Gaussian of `sigma`, the same on
// the three channels.
void AddGrain(QImage& image, Random& random, double sigma) {
    // The sum of three uniforms on [-0.5, 0.5) has a variance of 1/4.
    const double scale = 2 * sigma / 2097152.0;
    ForEachPixel(image, [&](int, int, QRgb p) {
        const auto bits = static_cast<std::uint64_t>(random.Unit() * 9007199254740992.0);
        const double sum = static_cast<double>(bits & 0x1fffff) + static_cast<double>((bits >> 21) & 0x1fffff) +
                           static_cast<double>((bits >> 42) & 0x7ff) * 1024.0 - 1.5 * 2097152.0;
        const double n = scale * sum;
        return qRgb(Clamp(qRed(p) + n), Clamp(qGreen(p) + n), Clamp(qBlue(p) + n));
    });
}

// Separable Gaussian blur of the three colour channels.
void Blur(QImage& image, double sigma) {
    const int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    std::vector<double> kernel(static_cast<std::size_t>(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        const double w = std::exp(-0.5 * i * i / (sigma * sigma));
        kernel[static_cast<std::size_t>(i + radius)] = w;
        sum += w;
    }
    for (double& w : kernel) w /= sum;
    const int width = image.width();
    const int height = image.height();
    std::vector<double> buffer(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    auto at = [&](int x, int y, int c) -> double& {
        return buffer[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) *
                          3 +
                      static_cast<std::size_t>(c)];
    };
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            double r = 0, g = 0, b = 0;
            for (int k = -radius; k <= radius; ++k) {
                const QRgb p = row[std::clamp(x + k, 0, width - 1)];
                const double w = kernel[static_cast<std::size_t>(k + radius)];
                r += w * qRed(p);
                g += w * qGreen(p);
                b += w * qBlue(p);
            }
            at(x, y, 0) = r;
            at(x, y, 1) = g;
            at(x, y, 2) = b;
        }
    }
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            double c[3] = {0, 0, 0};
            for (int k = -radius; k <= radius; ++k) {
                const int yy = std::clamp(y + k, 0, height - 1);
                const double w = kernel[static_cast<std::size_t>(k + radius)];
                for (int ch = 0; ch < 3; ++ch) c[ch] += w * at(x, yy, ch);
            }
            row[x] = qRgb(Clamp(c[0]), Clamp(c[1]), Clamp(c[2]));
        }
    }
}

// Light falling off across the page in a random direction, with a bright spot.
void UnevenLight(QImage& image, Random& random) {
    const double angle = random.Uniform(0, 6.283185307179586);
    const double dx = std::cos(angle), dy = std::sin(angle);
    const double w = image.width(), h = image.height();
    const double spotX = random.Uniform(0.2, 0.8) * w, spotY = random.Uniform(0.2, 0.8) * h;
    const double spotRadius = 0.45 * std::max(w, h);
    const double depth = random.Uniform(0.45, 0.6);
    ForEachPixel(image, [&](int x, int y, QRgb p) {
        const double t = ((x - w / 2) * dx + (y - h / 2) * dy) / std::hypot(w, h) + 0.5;  // 0..1 across
        const double r = std::hypot(x - spotX, y - spotY) / spotRadius;
        const double light = std::clamp(1.0 - depth * t + 0.12 * std::exp(-r * r), 0.3, 1.15);
        // Warm light: red falls off least.
        return qRgb(Clamp(qRed(p) * light), Clamp(qGreen(p) * light * 0.97), Clamp(qBlue(p) * light * 0.92));
    });
}

// Grey-level erosion (`darken` false: the lighter neighbour wins, strokes get
// thinner) or dilation of the ink inside `area`, by a square of `radius`
// pixels on each side, or with `oneSided` on one side only (a stroke changes
// by `radius`, not twice that); separable, so two passes.
void Morphology(QImage& image, QRect area, int radius, bool darken, bool oneSided) {
    area &= image.rect();
    if (area.isEmpty() || radius < 1) return;
    auto pick = [darken](int a, int b) { return darken ? std::min(a, b) : std::max(a, b); };
    auto pass = [&](bool horizontal) {
        const QImage source = image.copy(area);
        for (int y = 0; y < area.height(); ++y) {
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(area.top() + y)) + area.left();
            for (int x = 0; x < area.width(); ++x) {
                int r = qRed(source.pixel(x, y)), g = qGreen(source.pixel(x, y)), b = qBlue(source.pixel(x, y));
                for (int k = oneSided ? 0 : -radius; k <= radius; ++k) {
                    const int xx = horizontal ? std::clamp(x + k, 0, area.width() - 1) : x;
                    const int yy = horizontal ? y : std::clamp(y + k, 0, area.height() - 1);
                    const QRgb p = source.pixel(xx, yy);
                    r = pick(r, qRed(p));
                    g = pick(g, qGreen(p));
                    b = pick(b, qBlue(p));
                }
                out[x] = qRgb(r, g, b);
            }
        }
    };
    pass(true);
    pass(false);
}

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
        const double fade = random.Uniform(0.0, 0.2);
        for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x) {
                const QRgb p = row[x];
                row[x] = qRgb(Clamp(qRed(p) + fade * (230 - qRed(p))), Clamp(qGreen(p) + fade * (230 - qGreen(p))),
                              Clamp(qBlue(p) + fade * (230 - qBlue(p))));
            }
        }
    }
    return image;
}

// A bright stripe of reflected light crossing the zone at a steep angle,
// over part of its length: the ink under it keeps little contrast.
void GlareBand(QImage& image, const QPolygonF& zone, Random& random) {
    const QPointF along = zone[1] - zone[0];
    const double length = std::hypot(along.x(), along.y());
    if (length <= 0) return;
    const QPointF unit = along / length;
    const QPointF centre = (zone[0] + zone[2]) / 2 + unit * length * random.Uniform(-0.35, 0.35);
    const double tilt = random.Uniform(55, 125) * kPi / 180;  // from the lines' direction
    // The band's normal, in image axes.
    const double lineAngle = std::atan2(unit.y(), unit.x());
    const double nx = std::cos(lineAngle + tilt - kPi / 2), ny = std::sin(lineAngle + tilt - kPi / 2);
    const double core = length * random.Uniform(0.04, 0.1);
    const double soft = length * random.Uniform(0.03, 0.08);
    const double strength = random.Uniform(0.45, 0.7);
    ForEachPixel(image, [&](int x, int y, QRgb p) {
        const double d = std::abs((x - centre.x()) * nx + (y - centre.y()) * ny);
        if (d > core + soft) return p;
        const double t = d <= core ? 1.0 : 0.5 + 0.5 * std::cos(kPi * (d - core) / soft);
        const double a = strength * t;
        return qRgb(Clamp(qRed(p) + a * (252 - qRed(p))), Clamp(qGreen(p) + a * (252 - qGreen(p))),
                    Clamp(qBlue(p) + a * (248 - qBlue(p))));
    });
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
    QImage canvas(static_cast<int>(std::ceil(body.width() + 2 * margin)),
                  static_cast<int>(std::ceil(body.height() + 2 * margin)), QImage::Format_RGB32);
    canvas.fill(kBackground);
    canvas.setDotsPerMeterX(pageImage.dotsPerMeterX());
    canvas.setDotsPerMeterY(pageImage.dotsPerMeterY());
    if (!corners) {
        place.translate(canvas.width() / 2.0, canvas.height() / 2.0);
        place.rotate(-angleDegrees);
        place.translate(-pageSize.width() / 2, -pageSize.height() / 2);
    }
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setTransform(place);
        painter.drawImage(QPointF(0, 0), pageImage);
    }
    const QPolygonF zone{zonePx.topLeft(), zonePx.topRight(), zonePx.bottomRight(), zonePx.bottomLeft()};
    return Capture{canvas, place.map(zone), angleDegrees};
}

}  // namespace

const std::vector<Degradation>& AllDegradations() {
    static const std::vector<Degradation> all = {
        Degradation::Clean,  Degradation::Noise,   Degradation::Blur,          Degradation::Jpeg40,
        Degradation::Rotate, Degradation::LowRes,  Degradation::Light,         Degradation::Perspective,
        Degradation::Glare,  Degradation::ThinInk, Degradation::HeavyInk,      Degradation::TextNearZone,
        Degradation::Small,  Degradation::Turned,  Degradation::Skew,          Degradation::Exif,
        Degradation::Phone,  Degradation::NoZone,  Degradation::BadCheckDigit,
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
    }
    return "clean";
}

int JpegQuality(Degradation degradation) {
    switch (degradation) {
        case Degradation::Jpeg40: return 40;
        case Degradation::Phone: return 75;
        case Degradation::Small: return 85;
        default: return 92;
    }
}

double DrawAngle(Degradation degradation, Random& random) {
    switch (degradation) {
        case Degradation::Rotate: return random.Uniform(1.0, 5.0) * (random.Chance(0.5) ? 1 : -1);
        case Degradation::Turned: return 90.0 * random.Int(1, 3) + random.Uniform(-2.0, 2.0);
        case Degradation::Skew: return random.Uniform(5.0, 30.0) * (random.Chance(0.5) ? 1 : -1);
        case Degradation::Phone: return random.Uniform(-6.0, 6.0);
        case Degradation::Perspective: return random.Uniform(-4.0, 4.0);
        default: return 0;
    }
}

Capture Degrade(const RenderedPage& page, Degradation degradation, double angleDegrees, double dpi, Random& random) {
    const double pxPerMm = dpi / 25.4;
    const double margin = kMarginMm * pxPerMm;
    const bool tilted = degradation == Degradation::Perspective || degradation == Degradation::Phone;
    const bool thin = degradation == Degradation::ThinInk || (degradation == Degradation::Phone && random.Chance(0.3));
    const bool heavy = degradation == Degradation::HeavyInk;
    const QImage inked = thin || heavy ? WithInk(page, heavy, pxPerMm, random) : page.image;
    const auto corners = tilted ? std::optional(TiltedCorners(page.image.size(), angleDegrees, random)) : std::nullopt;
    Capture capture = Place(inked, page.zonePx, angleDegrees, margin, corners);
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
        case Degradation::Light: UnevenLight(capture.image, random); break;
        case Degradation::Glare: GlareBand(capture.image, capture.zone, random); break;
        case Degradation::LowRes: Shrink(capture, kLowResCharHeightPx / capitals); break;
        case Degradation::Small: Shrink(capture, random.Uniform(18, 30) / capitals); break;
        case Degradation::Phone:
            // Light and glare vary slowly, so they can come after the scaling, which is cheaper.
            Shrink(capture, random.Uniform(22, 34) / capitals);
            UnevenLight(capture.image, random);
            if (random.Chance(0.6)) GlareBand(capture.image, capture.zone, random);
            Blur(capture.image, random.Uniform(0.5, 0.8));
            AddGrain(capture.image, random, 6);
            break;
    }
    return capture;
}

}  // namespace tescaro::samples
