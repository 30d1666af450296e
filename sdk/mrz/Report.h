#pragma once
// Everything one recognition produced, as the service reports and serialises it.

#include "sdk/mrz/Decoded.h"

#include <cstdint>
#include <optional>

namespace tescaro::mrz {

// Where the zone lies on the image, in pixels of the image as loaded.
struct ZoneGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    double angleDegrees = 0;  // the zone's skew, counter-clockwise
};

struct Report {
    Decoded decoded;
    std::int64_t elapsedMs = 0;
    std::int64_t allocatedBytes = 0;
    int imageWidth = 0;
    int imageHeight = 0;
    std::optional<ZoneGeometry> zone;
};

}  // namespace tescaro::mrz
