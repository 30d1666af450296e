#include "Degrade.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tescaro::samples {
namespace {

constexpr double kMarginMm = 6;
constexpr double kLowResCharHeightPx = 14;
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
        return buffer[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3 +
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

}  // namespace

std::optional<Degradation> ParseDegradation(std::string_view name) {
    for (auto d : {Degradation::Clean, Degradation::Noise, Degradation::Blur, Degradation::Jpeg40, Degradation::Rotate,
                   Degradation::LowRes, Degradation::Light})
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
    }
    return "clean";
}

int JpegQuality(Degradation degradation) { return degradation == Degradation::Jpeg40 ? 40 : 92; }

Capture Degrade(const RenderedPage& page, Degradation degradation, double angleDegrees, double dpi, Random& random) {
    const double pxPerMm = dpi / 25.4;
    const QSizeF pageSize = page.image.size();
    QTransform rotation;
    rotation.rotate(-angleDegrees);  // Qt turns clockwise on screen for positive angles
    const QRectF turned = rotation.mapRect(QRectF(QPointF(0, 0), pageSize));
    const double margin = kMarginMm * pxPerMm;
    QImage canvas(static_cast<int>(std::ceil(turned.width() + 2 * margin)),
                  static_cast<int>(std::ceil(turned.height() + 2 * margin)), QImage::Format_RGB32);
    canvas.fill(kBackground);
    canvas.setDotsPerMeterX(page.image.dotsPerMeterX());
    canvas.setDotsPerMeterY(page.image.dotsPerMeterY());

    QTransform place;
    place.translate(canvas.width() / 2.0, canvas.height() / 2.0);
    place.rotate(-angleDegrees);
    place.translate(-pageSize.width() / 2, -pageSize.height() / 2);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setTransform(place);
        painter.drawImage(QPointF(0, 0), page.image);
    }
    Capture capture{canvas, place.map(QPolygonF(page.zonePx)), angleDegrees};

    switch (degradation) {
    case Degradation::Clean:
    case Degradation::Jpeg40:
    case Degradation::Rotate:
        break;
    case Degradation::Noise:
        AddNoise(capture.image, random, 16);
        break;
    case Degradation::Blur:
        Blur(capture.image, 1.1 * dpi / 300);
        break;
    case Degradation::Light:
        UnevenLight(capture.image, random);
        break;
    case Degradation::LowRes: {
        const double factor = kLowResCharHeightPx / (kZoneCharHeightMm * pxPerMm);
        if (factor < 1) {
            const QSize size(std::max(1, static_cast<int>(std::lround(capture.image.width() * factor))),
                             std::max(1, static_cast<int>(std::lround(capture.image.height() * factor))));
            capture.image = capture.image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            QTransform scale;
            scale.scale(factor, factor);
            capture.zone = scale.map(capture.zone);
        }
        break;
    }
    }
    return capture;
}

}  // namespace tescaro::samples
