#pragma once
// The page as the zone reader looks at it: the page itself and halved copies of
// it in grey, down to a few dozen pixels.

#include "sdk/common/Pix.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tescaro::reader {

// Colour is not ink: the zone is printed in black, while marks drawn over it
// (a red ellipse, a translucent box, a stamp, a ballpoint line), guilloche
// and the card's own tints are coloured. A pixel's grey is its luminance (to
// the bit the same as Leptonica's pixConvertRGBToLuminance) raised by
// kShadeGain times its shade beyond kNeutralShade, in full where its
// brightest channel reaches kBrightFrom + kBrightSpan, not at all under
// kBrightFrom. The shade is how far its luminance lies under its brightest
// channel: what a colour takes from the luminance that a grey as bright in
// its brightest channel keeps. A mark leaves a channel bright, ink leaves
// none. So grey and near-grey pixels (paper under a colour cast, a camera's
// colour noise) keep their luminance, a saturated mark comes out about as
// light as paper, black print stays dark also under a translucent mark, and
// print whose edges a camera's lens or demosaicing coloured (dark, with every
// channel low) stays nearly as dark as its luminance.
// The shade and not the spread of the channels, because colours of one
// spread darken the luminance unequally: a blue by about 0.8 of its spread, a
// red by 0.7, a yellow by 0.2. A thin dark-blue pen or stamp line comes back
// from a camera and JPEG (whose colour is at half resolution) with its edges
// half as colourful as its core, about (120, 130, 190) around (45, 70, 170),
// and must still be lifted, while a yellow or pink paper's tint, and print's
// soft edges on it, hardly darken and are left as they are.
inline constexpr int kNeutralShade = 20;
inline constexpr float kShadeGain = 3.5f;
inline constexpr int kBrightFrom = 100, kBrightSpan = 100;

inline float LuminanceOf(float r, float g, float b) {
    return L_RED_WEIGHT * r + L_GREEN_WEIGHT * g + L_BLUE_WEIGHT * b;
}

// How much of its shade past the neutral one lifts a pixel whose brightest
// channel is `brightest`: 0 to kShadeGain, rising by kLiftSlope a grey level
// from kBrightFrom.
inline constexpr float kLiftSlope = kShadeGain / static_cast<float>(kBrightSpan);
inline float ShadeLift(float brightest) {
    return std::min(std::max((brightest - static_cast<float>(kBrightFrom)) * kLiftSlope, 0.0f), kShadeGain);
}

inline std::uint8_t InkGrayOf(l_uint32 pixel) {
    const auto red = static_cast<float>((pixel >> L_RED_SHIFT) & 0xff);
    const auto green = static_cast<float>((pixel >> L_GREEN_SHIFT) & 0xff);
    const auto blue = static_cast<float>((pixel >> L_BLUE_SHIFT) & 0xff);
    const float brightest = std::max(std::max(red, green), blue);
    const float luminance = LuminanceOf(red, green, blue);
    const float shade = brightest - luminance;
    const float value = luminance + ShadeLift(brightest) * std::max(shade - static_cast<float>(kNeutralShade), 0.0f);
    // Rounded as Leptonica rounds its luminance (the float widened to double).
    return static_cast<std::uint8_t>(std::min(255.0, static_cast<double>(value) + 0.5));
}

class PagePyramid {
public:
    // Every level is 8 bpp grey. Level 0 is the page itself when it is 8 bpp grey,
    // read in place and never handed to Leptonica (whose reference counts are not
    // atomic, and many of whose functions clone their input), so that other
    // threads may read the same page at once; a 32 bpp colour page is read once
    // into a private grey copy (GrayCopy: InkGrayOf every pixel), a page of any other
    // kind converted to one. A dim page (photographed in low light: its
    // brightest paper darker than mid-grey) is read through a brightened
    // private copy. Level 1 is made from level 0 in one pass; every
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
// blocks of a 32 bpp source turned to grey by InkGrayOf first. Reads the source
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
