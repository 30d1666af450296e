#include "Damage.h"

#include <QPainter>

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

}  // namespace tescaro::samples
