#pragma once
// One generated page from its format, seed and class: the holder, the zone,
// the rendered and degraded page, the file's bytes and the ground truth.
// The same request always gives the same page.

#include "Degrade.h"
#include "Format.h"
#include "PageRenderer.h"
#include "Truth.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace tescaro::samples {

struct PageRequest {
    Format format = Format::Russian;
    std::uint64_t seed = 1;
    double dpi = 300;
    Degradation degradation = Degradation::Clean;
    std::optional<double> angleDegrees;  // drawn by class when unset (DrawAngle)
};

struct GeneratedPage {
    Capture capture;  // as the page is shown (upright for Exif)
    ZoneLines zone;  // the lines printed, empty when there is no zone
    Fields fields;  // what a decoder must find; empty when there is no zone
    bool successAllowed = true;  // false when no reading of the page may be a "Success"
    std::optional<Cell> wrongCheckDigit;
    QString textAboveZone;
    int exifOrientation = 1;  // how the file's pixels are to be turned to show them
};

// Throws std::runtime_error when a font is missing (see PageRenderer) and
// std::invalid_argument when the drawn data does not fit the zone.
GeneratedPage Generate(const PageRequest& request, const PageRenderer& renderer);

// The JPEG file of the page at its class's quality; for a page with an EXIF
// orientation, the stored pixels turned and the tag written. Empty on failure.
QByteArray EncodeFile(const GeneratedPage& page, Degradation degradation);

}  // namespace tescaro::samples
