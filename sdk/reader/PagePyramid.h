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
// the bit the same as Leptonica's pixConvertRGBToLuminance) raised by the
// larger of two lifts, each in full where the pixel's brightest channel is
// bright and not at all where it is dark (a mark leaves a channel bright, ink
// leaves none):
// - its chroma (the spread of its channels) beyond kNeutralChroma, times
//   kChromaGain, from a brightest channel of kChromaFrom over kBrightSpan;
// - its shade (how far its luminance lies under its brightest channel: what
//   a colour takes from the luminance that a grey as bright in its brightest
//   channel keeps) beyond kNeutralShade, times kShadeGain, from kShadeFrom
//   over kBrightSpan, and only as far as the shade is the colour's part of
//   the pixel's darkness (255 - luminance), none under kColourShareFrom, in
//   full from kColourShareFull, or the pixel is pale (too light for the
//   core of a stroke): in full from a luminance of kPaleFrom + kPaleSpan,
//   not at all under kPaleFrom.
// So grey and near-grey pixels (paper under a colour cast, a camera's colour
// noise) keep their luminance, a saturated mark comes out about as light as
// paper, black print stays dark also under a translucent mark, and print
// whose edges a camera's lens or demosaicing coloured (dark, with every
// channel low) stays nearly as dark as its luminance.
// The shade lift is for thin dark-blue pen or stamp lines: a blue darkens
// the luminance by about 0.8 of its spread (a red by 0.7, a yellow by 0.2),
// and such a line comes back from a camera and JPEG (whose colour is at half
// resolution) with its edges half as colourful as its core, about (120, 130,
// 190) around (45, 70, 170): the chroma lift leaves those edges a faint
// stroke over the zone. Their shade is 0.45 of their darkness or more. Real
// print in a coloured photo is darker for its shade: black print under a
// translucent red box, about (125, 75, 65), or mid-grey stroke edges in a
// photo with a blue or cyan cast, about (100, 110, 140), have shades of
// 0.15 to 0.25 of their darkness: lifted by their shade, real documents'
// strokes thinned. They keep the chroma lift's grey, as a cyan or green paper
// (whose shade is small for its chroma) keeps its brightening. Pale guilloche
// lines in the zone, about (165, 165, 200), are lifted by their shade all the
// same.
inline constexpr int kNeutralChroma = 40;
inline constexpr float kChromaGain = 2.0f;
inline constexpr int kChromaFrom = 110;
inline constexpr int kNeutralShade = 20;
inline constexpr float kShadeGain = 3.5f;
inline constexpr int kShadeFrom = 100;
inline constexpr int kBrightSpan = 100;
inline constexpr float kColourShareFrom = 0.25f, kColourShareFull = 0.4f;
inline constexpr int kPaleFrom = 120, kPaleSpan = 40;

inline float LuminanceOf(float r, float g, float b) {
    return L_RED_WEIGHT * r + L_GREEN_WEIGHT * g + L_BLUE_WEIGHT * b;
}

// How much of a colour measure past its neutral value lifts a pixel whose
// brightest channel is `brightest`: 0 to `gain`, rising by `gain` /
// kBrightSpan a grey level from `from`.
inline constexpr float kChromaSlope = kChromaGain / static_cast<float>(kBrightSpan);
inline constexpr float kShadeSlope = kShadeGain / static_cast<float>(kBrightSpan);
inline float BrightLift(float brightest, float from, float slope, float gain) {
    return std::min(std::max((brightest - from) * slope, 0.0f), gain);
}

// 0 to 1: how far `shade` is the colour's part of a darkness of 255 -
// `luminance` (kColourShareFrom giving 0, kColourShareFull 1), or how pale
// the pixel is, whichever is more.
inline constexpr float kColourShareSlope = 1.0f / (kColourShareFull - kColourShareFrom);
inline constexpr float kPaleSlope = 1.0f / static_cast<float>(kPaleSpan);
inline float ColourShare(float shade, float luminance) {
    const float share = shade / std::max(255.0f - luminance, 1.0f);
    const float colour = (share - kColourShareFrom) * kColourShareSlope;
    const float pale = (luminance - static_cast<float>(kPaleFrom)) * kPaleSlope;
    return std::min(std::max(std::max(colour, pale), 0.0f), 1.0f);
}

inline std::uint8_t InkGrayOf(l_uint32 pixel) {
    const auto red = static_cast<float>((pixel >> L_RED_SHIFT) & 0xff);
    const auto green = static_cast<float>((pixel >> L_GREEN_SHIFT) & 0xff);
    const auto blue = static_cast<float>((pixel >> L_BLUE_SHIFT) & 0xff);
    const float brightest = std::max(std::max(red, green), blue);
    const float darkest = std::min(std::min(red, green), blue);
    const float luminance = LuminanceOf(red, green, blue);
    const float chromaLift = BrightLift(brightest, static_cast<float>(kChromaFrom), kChromaSlope, kChromaGain) *
                             std::max(brightest - darkest - static_cast<float>(kNeutralChroma), 0.0f);
    const float shade = brightest - luminance;
    const float shadeLift = BrightLift(brightest, static_cast<float>(kShadeFrom), kShadeSlope, kShadeGain) *
                            std::max(shade - static_cast<float>(kNeutralShade), 0.0f) * ColourShare(shade, luminance);
    const float value = luminance + std::max(chromaLift, shadeLift);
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
