#pragma once
// Finding and reading the machine-readable zone of a document: two or three
// lines of OCR-B characters at a fixed pitch (2 x 44 on passports and large
// visas, 2 x 36 on small cards and visas, 3 x 30 on identity cards), anywhere on
// the page, turned any way, at any print size from about 14 pixels high.

#include "sdk/common/Pix.h"
#include "sdk/common/ZoneCells.h"

#include <memory>
#include <string>

namespace tescaro::reader {

// What reading a page gives: whether it holds a zone and, when it does, the
// scores of the zone's cells and where the zone lies.
struct PageReading {
    bool found = false;  // a zone of two or three lines of equal length was located and read
    // When found: the zone's lines, upper line first (as the zone is read, whatever
    // way the page is turned), every line with as many cells as the page shows
    // (all lines the same length). The reader does not judge the shape: a zone of
    // a shape no document has is returned as it was seen, unless lines of a
    // document's shape (2 x 44, 2 x 36, 3 x 30) were also read on the page, which
    // are then preferred (a glare or faded ink leaves part of a zone, which reads
    // as a shorter zone). A zone of no document's shape counts only when one of
    // its lines reads two fillers side by side, as every zone's does: without
    // them, the lines of ordinary print that read as such a zone are no zone.
    ZoneCells cells;
    // When found: the zone's axis-aligned bounding box in page pixels, the angle of
    // its lines in degrees, in (-180, 180] (positive when they descend to the right,
    // that is, the zone is turned clockwise; 90 when the page lies turned a quarter
    // clockwise, 180 when it is upside down), and the height of its capital letters
    // in pixels.
    int left = 0, top = 0, width = 0, height = 0;
    double skewDegrees = 0;
    double characterHeightPx = 0;
};

class GlyphModels;

class ZoneReader {
public:
    // Renders the glyph models from the OCR-B font the build was configured with
    // (Debian's fonts-ocr-b), or from fontPath. Throws std::runtime_error with a
    // Russian message naming the font file when it is missing or unusable.
    static std::unique_ptr<ZoneReader> Create();
    static std::unique_ptr<ZoneReader> Create(const std::string& fontPath);

    ~ZoneReader();
    ZoneReader(const ZoneReader&) = delete;
    ZoneReader& operator=(const ZoneReader&) = delete;

    // Finds and reads the zone on a page of any depth Leptonica produces (1, 2, 4,
    // 8, 16 or 32 bpp, colormapped or not). A null page, an odd image or a page
    // without a zone gives found = false; it does not throw. Read changes nothing
    // in the reader nor in the page (not even its reference count), so one reader
    // may serve several threads at once, on the same page or on different ones.
    PageReading Read(PIX* page) const;

private:
    explicit ZoneReader(std::unique_ptr<GlyphModels> models);
    std::unique_ptr<GlyphModels> models_;
};

}  // namespace tescaro::reader
