#pragma once
// Places a rendered page on a background like a photo or scan of it, and
// degrades it the way real captures are degraded.

#include "PageRenderer.h"
#include "Random.h"

#include <QImage>
#include <QPolygonF>

#include <optional>
#include <string_view>

namespace tescaro::samples {

enum class Degradation { Clean, Noise, Blur, Jpeg40, Rotate, LowRes, Light };

std::optional<Degradation> ParseDegradation(std::string_view name);
std::string_view DegradationName(Degradation degradation);

// JPEG quality to save with: about 40 for Jpeg40, high otherwise.
int JpegQuality(Degradation degradation);

struct Capture {
    QImage image;
    QPolygonF zone;      // corners of the zone's cells in `image`
    double angleDegrees; // counter-clockwise rotation of the page
};

// angleDegrees: the page's rotation; for Rotate without an explicit angle
// the caller draws it at random. The zone's capitals of a LowRes capture are
// about 14 pixels high.
Capture Degrade(const RenderedPage& page, Degradation degradation, double angleDegrees, double dpi, Random& random);

}  // namespace tescaro::samples
