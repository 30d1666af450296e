#pragma once
// Finding and reading the machine-readable zone of a passport page: two lines
// of 44 OCR-B characters at a fixed pitch, anywhere on the page, skewed by up to
// about ten degrees, at any print size from about 14 pixels high.

#include "sdk/common/Pix.h"
#include "sdk/common/ZoneCells.h"

#include <memory>
#include <string>

namespace tescaro::reader {

inline constexpr int kZoneLines = 2;
inline constexpr int kZoneLineLength = 44;

struct ZoneReading {
    bool found = false;  // a zone of 2 lines x 44 characters was located and read
    ZoneCells cells;     // when found: 2 lines of 44 cells, upper line first
    // When found: the zone's axis-aligned bounding box in page pixels, the angle of
    // its lines in degrees (positive when they descend to the right, that is, the
    // zone is turned clockwise), and the height of its capital letters in pixels.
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
    ZoneReading Read(PIX* page) const;

 private:
    explicit ZoneReader(std::unique_ptr<GlyphModels> models);
    std::unique_ptr<GlyphModels> models_;
};

}  // namespace tescaro::reader
