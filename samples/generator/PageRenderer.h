#pragma once
// Draws document pages (passports, cards, visas) at a given resolution: the visual zone with its
// labels, a photo placeholder, and the machine-readable zone in OCR-B at
// 10 characters per inch and the zone's character height.

#include "Person.h"

#include <QImage>
#include <QRectF>
#include <QString>

#include <string>
#include <vector>

namespace tescaro::samples {

// Character height and pitch of the zone, and the distance between its lines' baselines.
inline constexpr double kZoneCharHeightMm = 2.4;
inline constexpr double kZonePitchMm = 2.54;
inline constexpr double kZoneLineSpacingMm = 4.3;

// The zone's lines, top first: two or three lines of one length.
using ZoneLines = std::vector<std::string>;

struct RenderedPage {
    QImage image;
    QRectF zonePx;  // the zone's cells, in pixels of `image` (where they are, even when not drawn)
};

// What a page shows beyond its document's data.
struct PageOptions {
    bool drawZone = true;  // false: the zone's place is left blank
    QString textAboveZone;  // a line of ordinary text just above the zone, none when empty
    double textGapMm = 1.0;  // between that line's baseline and the zone's first capitals
    double textCapMm = 1.8;  // its capital height
};

class PageRenderer {
public:
    // Loads the fonts; throws std::runtime_error naming a font file that is missing.
    explicit PageRenderer(double dpi);

    // The TD3 data page (125 x 88 mm).
    RenderedPage RenderTd3(const IcaoPage& page, const ZoneLines& zone, const PageOptions& options = {}) const;
    // The spread of a Russian internal passport: the issuing page above the
    // personal-data page (two 125 x 88 mm pages), the zone at the bottom.
    RenderedPage RenderRussianSpread(const RussianPage& page, const ZoneLines& zone,
                                     const PageOptions& options = {}) const;

    // An identity card: the back of a TD1 card (85.6 x 54 mm) with its three
    // lines, or the front of a TD2 card (105 x 74 mm) with its photo and two.
    RenderedPage RenderCard(const IcaoPage& page, const ZoneLines& zone, bool td1,
                            const PageOptions& options = {}) const;
    // A visa sticker (format A 120 x 80 mm, B 105 x 74 mm) on a 125 x 88 mm
    // passport page; the zone at the sticker's bottom edge.
    RenderedPage RenderVisa(const IcaoPage& page, const ZoneLines& zone, bool formatA,
                            const PageOptions& options = {}) const;

private:
    double dpi_;
    QString ocrFamily_;
    QString sansFamily_;
    QString sansBoldFamily_;
};

}  // namespace tescaro::samples
