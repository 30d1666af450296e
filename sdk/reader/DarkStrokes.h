#pragma once
// Marks the dark, thin strokes of print on a grey page, whatever the paper's
// shade: the black top-hat (grey closing minus the image), thresholded.

#include "sdk/common/Pix.h"

namespace tescaro::reader {

// For an 8 bpp image without colormap, a 1 bpp image of the same size with 1
// where a stroke narrower than `size` pixels (odd, >= 3) is darker than its
// surroundings by more than a threshold chosen from the image (Otsu, kept
// between 24 and 80 grey levels). Null on a bad argument or when out of memory.
PixPtr FindDarkStrokes(PIX* gray, int size);

}  // namespace tescaro::reader
