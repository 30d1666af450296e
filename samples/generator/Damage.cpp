#include "Damage.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tescaro::samples {
namespace {

constexpr double kPi = 3.141592653589793;

int Clamp(double v) { return static_cast<int>(std::clamp(std::lround(v), 0L, 255L)); }

template <typename PerPixel>
void ForEachPixel(QImage& image, PerPixel perPixel) {
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) row[x] = perPixel(x, y, row[x]);
    }
}

}  // namespace

void AddNoise(QImage& image, Random& random, double sigma) {
    ForEachPixel(image, [&](int, int, QRgb p) {
        const double common = sigma * random.Gaussian();
        return qRgb(Clamp(qRed(p) + common + 0.3 * sigma * random.Gaussian()),
                    Clamp(qGreen(p) + common + 0.3 * sigma * random.Gaussian()),
                    Clamp(qBlue(p) + common + 0.3 * sigma * random.Gaussian()));
    });
}

// One draw a pixel, split into three uniform parts whose sum is near enough
// to a Gaussian.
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

// Two passes: along the rows, then down the columns.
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

void UnevenLight(QImage& image, const Lighting& lighting) {
    const double dx = std::cos(lighting.angle), dy = std::sin(lighting.angle);
    const double w = image.width(), h = image.height();
    const double spotX = lighting.spot.x(), spotY = lighting.spot.y();
    const double spotRadius = 0.45 * std::max(w, h);
    const double depth = lighting.depth;
    ForEachPixel(image, [&](int x, int y, QRgb p) {
        const double t = ((x - w / 2) * dx + (y - h / 2) * dy) / std::hypot(w, h) + 0.5;  // 0..1 across
        const double r = std::hypot(x - spotX, y - spotY) / spotRadius;
        const double light = std::clamp(1.0 - depth * t + 0.12 * std::exp(-r * r), 0.3, 1.15);
        // Warm light: red falls off least.
        return qRgb(Clamp(qRed(p) * light), Clamp(qGreen(p) * light * 0.97), Clamp(qBlue(p) * light * 0.92));
    });
}

// Separable, so two passes.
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

void GlareBand(QImage& image, const Glare& glare) {
    const QPointF centre = glare.centre;
    const double nx = std::cos(glare.normalAngle), ny = std::sin(glare.normalAngle);
    const double core = glare.core, soft = glare.soft, strength = glare.strength;
    ForEachPixel(image, [&](int x, int y, QRgb p) {
        const double d = std::abs((x - centre.x()) * nx + (y - centre.y()) * ny);
        if (d > core + soft) return p;
        const double t = d <= core ? 1.0 : 0.5 + 0.5 * std::cos(kPi * (d - core) / soft);
        const double a = strength * t;
        return qRgb(Clamp(qRed(p) + a * (252 - qRed(p))), Clamp(qGreen(p) + a * (252 - qGreen(p))),
                    Clamp(qBlue(p) + a * (248 - qBlue(p))));
    });
}

void Fade(QImage& image, QRect area, double amount, QColor toward) {
    area &= image.rect();
    const int tr = toward.red(), tg = toward.green(), tb = toward.blue();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = row[x];
            row[x] = qRgb(Clamp(qRed(p) + amount * (tr - qRed(p))), Clamp(qGreen(p) + amount * (tg - qGreen(p))),
                          Clamp(qBlue(p) + amount * (tb - qBlue(p))));
        }
    }
}

QImage Project(const QImage& page, const QTransform& place, QSize size, QColor background) {
    QImage canvas(size, QImage::Format_RGB32);
    canvas.fill(background);
    canvas.setDotsPerMeterX(page.dotsPerMeterX());
    canvas.setDotsPerMeterY(page.dotsPerMeterY());
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setTransform(place);
        painter.drawImage(QPointF(0, 0), page);
    }
    return canvas;
}

void PrintSecurityBackground(QImage& image, const QRectF& zone, const SecurityPrint& print, Random& random) {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.setBrush(Qt::NoBrush);
    // The fine lines: each family a stack of waves at its own slant and phase.
    painter.setClipRect(print.area);
    painter.setPen(QPen(print.colour, print.lineWidthPx));
    const QRectF area = print.area;
    for (int family = 0; family < print.families; ++family) {
        const double slant = random.Uniform(-0.25, 0.25);
        const double phase = random.Uniform(0, 2 * kPi);
        const double wavelength = print.wavelengthPx * random.Uniform(0.8, 1.25);
        const double reach = std::abs(slant) * area.width() + print.amplitudePx;
        for (double base = area.top() - reach; base <= area.bottom() + reach; base += print.periodPx) {
            QPainterPath path;
            const int steps = std::max(8, static_cast<int>(area.width() / 3));
            for (int i = 0; i <= steps; ++i) {
                const double x = area.left() + area.width() * i / steps;
                const double y = base + slant * (x - area.left()) +
                                 print.amplitudePx * std::sin(2 * kPi * (x - area.left()) / wavelength + phase +
                                                              0.13 * (base - area.top()) / print.periodPx);
                if (i == 0)
                    path.moveTo(x, y);
                else
                    path.lineTo(x, y);
            }
            painter.drawPath(path);
        }
    }
    painter.setClipping(false);
    // Microtext: rows of tiny glyph-like marks just above the zone and
    // just below it (documents keep the gaps between the lines clear).
    if (print.microtextHeightPx > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(print.microtextColour);
        const double h = print.microtextHeightPx;
        const double gap = print.lineSpacingPx - print.capitalsPx;
        for (const double y : {zone.top() - 0.5 * gap - h / 2, zone.bottom() + 0.4 * gap - h / 2}) {
            for (double x = zone.left() - 2 * h; x < zone.right() + 2 * h; x += h * random.Uniform(0.6, 0.9)) {
                if (random.Chance(0.18)) continue;  // a space
                const double w = h * random.Uniform(0.25, 0.55);
                painter.drawRect(QRectF(x, y + h * random.Uniform(0, 0.3), w, h * random.Uniform(0.55, 1.0)));
            }
        }
    }
    // Dense print (a block of hatching or a column of text) that ends right
    // at the lines' first cells.
    if (print.touchingWidthPx > 0) {
        painter.setPen(QPen(print.touchingColour, std::max(1.0, print.lineWidthPx * 1.5)));
        const double right = zone.left() - 0.02 * print.capitalsPx;
        const double step = std::max(2.0, print.lineWidthPx * 3);
        for (double x = right - print.touchingWidthPx; x <= right; x += step * random.Uniform(0.7, 1.3)) {
            const double top = zone.top() - random.Uniform(0, 0.3) * zone.height();
            const double bottom = zone.bottom() + random.Uniform(0, 0.3) * zone.height();
            painter.drawLine(QPointF(x, top), QPointF(x + random.Uniform(-1, 1) * step, bottom));
        }
    }
}

void DrawMark(QImage& image, const Mark& mark) {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.setOpacity(mark.opacity);
    const QRectF& box = mark.box;
    switch (mark.shape) {
        case MarkShape::Ellipse:
            painter.setPen(QPen(mark.colour, mark.penPx));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(box);
            break;
        case MarkShape::Box:
            painter.setPen(Qt::NoPen);
            painter.setBrush(mark.colour);
            painter.drawRect(box);
            break;
        case MarkShape::Stamp: {
            painter.translate(box.center());
            painter.rotate(mark.angleDegrees);
            const double r = std::min(box.width(), box.height()) / 2;
            painter.setPen(QPen(mark.colour, mark.penPx));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(QPointF(0, 0), r, r);
            painter.drawEllipse(QPointF(0, 0), 0.72 * r, 0.72 * r);
            // A row of letter-like strokes across the middle.
            for (int i = -4; i <= 4; ++i) {
                const double x = i * 0.15 * r;
                painter.drawLine(QPointF(x - 0.04 * r, -0.16 * r), QPointF(x + 0.04 * r, 0.16 * r));
                painter.drawLine(QPointF(x - 0.05 * r, 0.16 * r), QPointF(x + 0.05 * r, 0.16 * r));
            }
            break;
        }
        case MarkShape::Strokes: {
            painter.setPen(QPen(mark.colour, mark.penPx, Qt::SolidLine, Qt::RoundCap));
            QPainterPath path;
            path.moveTo(box.left(), box.center().y());
            const int waves = 3;
            for (int i = 1; i <= waves; ++i) {
                const double x0 = box.left() + box.width() * (i - 0.5) / waves,
                             x1 = box.left() + box.width() * i / waves;
                path.quadTo(QPointF(x0, i % 2 == 1 ? box.top() : box.bottom()), QPointF(x1, box.center().y()));
            }
            painter.drawPath(path);
            break;
        }
    }
}

void DrawWatermark(QImage& image, const Watermark& watermark) {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font("DejaVu Sans");
    font.setBold(true);
    font.setPixelSize(std::max(4, static_cast<int>(std::lround(watermark.heightPx / 0.73))));
    QPainterPath path;
    path.addText(QPointF(0, 0), font, watermark.text);
    const QRectF bounds = path.boundingRect();
    painter.translate(watermark.centre);
    painter.rotate(watermark.angleDegrees);
    painter.translate(-bounds.center());
    painter.setOpacity(watermark.opacity);
    if (watermark.outline) {
        painter.setCompositionMode(QPainter::CompositionMode_Multiply);
        painter.setPen(QPen(watermark.colour, watermark.penPx));
        painter.setBrush(Qt::NoBrush);
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255));
    }
    painter.drawPath(path);
}

QImage BendPage(const QImage& page, const Bend& bend, QPolygonF& zone) {
    const int width = page.width(), height = page.height();
    // Where a page column lands (u its place across the page from the free
    // edge, 0, to the spine, 1): crowded by crowdPx u^3 toward the spine, and
    // sagging by sagPx u^2.
    const auto along = [&](double x) {
        const double u = bend.spineRight ? x / width : 1 - x / width;
        return std::pair{u, bend.spineRight ? x - bend.crowdPx * u * u * u : x + bend.crowdPx * u * u * u};
    };
    // For each output column, the page column that lands there (the map is
    // monotonic: a few steps of Newton's method from the column itself).
    std::vector<double> source(static_cast<std::size_t>(width));
    for (int X = 0; X < width; ++X) {
        double x = X;
        for (int step = 0; step < 6; ++step) {
            const auto [u, landed] = along(x);
            const double slope = 1 - 3 * bend.crowdPx * u * u / width;
            x -= (landed - X) / std::max(0.2, slope);
        }
        source[static_cast<std::size_t>(X)] = x;
    }
    QImage out(page.size(), QImage::Format_RGB32);
    out.fill(QColor(255, 255, 255));
    const QImage in = page.convertToFormat(QImage::Format_RGB32);
    for (int X = 0; X < width; ++X) {
        const double x = source[static_cast<std::size_t>(X)];
        const double u = std::clamp(bend.spineRight ? x / width : 1 - x / width, 0.0, 1.0);
        const double sag = bend.sagPx * u * u;
        const double light = 1 - bend.shade * u * u * u * u;
        const int x0 = static_cast<int>(std::floor(x));
        const double fx = x - x0;
        for (int Y = 0; Y < height; ++Y) {
            const double y = Y - sag;
            const int y0 = static_cast<int>(std::floor(y));
            const double fy = y - y0;
            double c[3] = {0, 0, 0};
            double w = 0;
            for (int dy = 0; dy <= 1; ++dy)
                for (int dx = 0; dx <= 1; ++dx) {
                    const int sx = x0 + dx, sy = y0 + dy;
                    if (sx < 0 || sy < 0 || sx >= width || sy >= height) continue;
                    const double k = (dx ? fx : 1 - fx) * (dy ? fy : 1 - fy);
                    const QRgb p = reinterpret_cast<const QRgb*>(in.constScanLine(sy))[sx];
                    c[0] += k * qRed(p);
                    c[1] += k * qGreen(p);
                    c[2] += k * qBlue(p);
                    w += k;
                }
            if (w <= 0) continue;
            reinterpret_cast<QRgb*>(out.scanLine(Y))[X] =
                qRgb(Clamp(c[0] / w * light), Clamp(c[1] / w * light), Clamp(c[2] / w * light));
        }
    }
    for (QPointF& corner : zone) {
        const auto [u, landed] = along(corner.x());
        corner = QPointF(landed, corner.y() + bend.sagPx * std::clamp(u, 0.0, 1.0) * std::clamp(u, 0.0, 1.0));
    }
    return out;
}

void Darken(QImage& image, double level, QColor cast) {
    const double r = level * cast.red() / 255.0, g = level * cast.green() / 255.0, b = level * cast.blue() / 255.0;
    ForEachPixel(image,
                 [&](int, int, QRgb p) { return qRgb(Clamp(qRed(p) * r), Clamp(qGreen(p) * g), Clamp(qBlue(p) * b)); });
}

}  // namespace tescaro::samples
