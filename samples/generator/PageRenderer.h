#pragma once
// Draws passport data pages at a given resolution: the visual zone with its
// labels, a photo placeholder, and the machine-readable zone in OCR-B at
// 10 characters per inch and the zone's character height.

#include "Person.h"

#include <QImage>
#include <QRectF>
#include <QString>

#include <array>
#include <string>

namespace tescaro::samples {

// Character height and pitch of the zone, and the distance between its lines' baselines.
inline constexpr double kZoneCharHeightMm = 2.4;
inline constexpr double kZonePitchMm = 2.54;
inline constexpr double kZoneLineSpacingMm = 4.3;

struct RenderedPage {
    QImage image;
    QRectF zonePx;  // the zone's cells, in pixels of `image`
};

class PageRenderer {
public:
    // Loads the fonts; throws std::runtime_error naming a font file that is missing.
    explicit PageRenderer(double dpi);

    // The TD3 data page (125 x 88 mm).
    RenderedPage RenderTd3(const Td3Page& page, const std::array<std::string, 2>& zone) const;
    // The spread of a Russian internal passport: the issuing page above the
    // personal-data page (two 125 x 88 mm pages), the zone at the bottom.
    RenderedPage RenderRussianSpread(const RussianPage& page, const std::array<std::string, 2>& zone) const;

private:
    double dpi_;
    QString ocrFamily_;
    QString sansFamily_;
    QString sansBoldFamily_;
};

}  // namespace tescaro::samples
