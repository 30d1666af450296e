#pragma once
// Marks the dark, thin strokes of print on a grey page, whatever the paper's
// shade: the black top-hat (grey closing minus the image), thresholded.

#include "sdk/common/Pix.h"

#include <memory>

namespace tescaro::reader {

// How dark a stroke must be against its surroundings to be marked.
enum class StrokeContrast {
    // A threshold chosen from the image (Otsu, kept between 24 and 80 grey
    // levels): the print that stands out on the page.
    Usual,
    // The least that still stands above the paper's grain (24 grey levels):
    // print faded, thinned or under a glare, beside which bolder print has
    // raised the usual threshold.
    Faint,
    // Faint print, and where the paper is brighter than the page's usual paper
    // (a glare over it), print that keeps the share of its contrast the
    // brighter paper keeps of its distance to white; never print under 16
    // grey levels, which the grain of a bright part of a photo reaches.
    Glare,
};

// For an 8 bpp image without colormap, a 1 bpp image of the same size with 1
// where a stroke narrower than `size` pixels (odd, >= 3) is darker than its
// surroundings by at least the threshold `contrast` gives. Null on a bad
// argument or when out of memory.
PixPtr FindDarkStrokes(PIX* gray, int size, StrokeContrast contrast = StrokeContrast::Usual);

// The top-hat FindDarkStrokes thresholds, made once to be thresholded at
// either contrast. Holds a copy of what it needs, not the image.
class StrokeHat {
public:
    // Empty (Strokes gives null) on a bad argument, as FindDarkStrokes; may
    // throw std::bad_alloc, as FindDarkStrokes may.
    StrokeHat(PIX* gray, int size);
    ~StrokeHat();
    StrokeHat(StrokeHat&&) noexcept;
    StrokeHat& operator=(StrokeHat&&) noexcept;

    // What FindDarkStrokes(gray, size, contrast) gives.
    PixPtr Strokes(StrokeContrast contrast) const;

private:
    struct Bands;
    std::unique_ptr<Bands> bands_;
};

}  // namespace tescaro::reader
