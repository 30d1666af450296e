#pragma once
// The page as the zone reader looks at it: the page itself and halved copies of
// it in grey, down to a few dozen pixels.

#include "sdk/common/Pix.h"

#include <cstdint>
#include <vector>

namespace tescaro::reader {

// Grey level of a 32 bpp pixel, to the bit the same as Leptonica's
// pixConvertRGBToLuminance.
inline std::uint8_t LuminanceOf(l_uint32 pixel) {
    const auto r = static_cast<float>((pixel >> L_RED_SHIFT) & 0xff);
    const auto g = static_cast<float>((pixel >> L_GREEN_SHIFT) & 0xff);
    const auto b = static_cast<float>((pixel >> L_BLUE_SHIFT) & 0xff);
    return static_cast<std::uint8_t>(static_cast<double>(L_RED_WEIGHT * r + L_GREEN_WEIGHT * g + L_BLUE_WEIGHT * b) +
                                     0.5);
}

class PagePyramid {
public:
    // Every level is 8 bpp grey. Level 0 is the page itself when it is 8 bpp grey,
    // read in place and never handed to Leptonica (whose reference counts are not
    // atomic, and many of whose functions clone their input), so that other
    // threads may read the same page at once; a 32 bpp colour page is read once
    // into a private grey copy (GrayCopy: its grey to the bit), a page of any other
    // kind converted to one. Level 1 is made from level 0 in one pass; every
    // further level is half the one before. The levels are empty when the page
    // cannot be converted, and stop early when memory runs out.
    explicit PagePyramid(PIX* page);

    // Level 0 first; all 8 bpp, none colormapped.
    const std::vector<PIX*>& Levels() const { return levels_; }

private:
    std::vector<PixPtr> owned_;
    std::vector<PIX*> levels_;
};

// A grey copy of an 8 bpp or 32 bpp image without colormap, reading the source in
// place (see PagePyramid). Null on another kind of image or when out of memory.
PixPtr GrayCopy(PIX* image);

// Each pixel the mean of a 2 x 2 block of the source (rounded down; an odd last
// row or column dropped), as Leptonica's pixScaleAreaMap2 gives for 8 bpp, the
// blocks of a 32 bpp source turned to grey by LuminanceOf first. Reads the source
// in place. Null on another kind of image, one under 2 x 2, or when out of memory.
PixPtr HalveToGray(PIX* image);

struct SearchedLevel {
    double toPage;  // page pixels a level pixel
    PIX* level;  // 8 bpp
};

// The pyramid's levels a search looks at, finest first: level 0 only for
// small pages (on a large one a zone whose characters are under 8 pixels high
// could not be read anyway), a colour level 0 in grey (made into `grayPage`),
// and none under 24 pixels across.
std::vector<SearchedLevel> SearchedLevels(const std::vector<PIX*>& pyramid, PixPtr& grayPage);

}  // namespace tescaro::reader
