#pragma once
// Files crafted to make a decoder spend: sizes claimed where the loader once
// did not look, content that multiplies its drawing, damage hidden inside a
// container, and page counts past any small limit. Built at test time from
// the ordinary encoders of ImageSamples.h.

#include "tests/support/ImageSamples.h"

#include <cstdint>

namespace tescaro::testing::images {

// A HEIC whose primary image is a one-tile grid whose description claims
// width x height, while its size box and its tile say Picture()'s 96 x 64
// (or its size box says declaredWidth x declaredHeight).
Bytes HeifGridClaiming(std::uint32_t width, std::uint32_t height, std::uint32_t declaredWidth = 0,
                       std::uint32_t declaredHeight = 0);

// A one-page PDF whose forms nest `levels` deep, each drawing the next four
// times: 4^levels squares for one small page.
Bytes NestedFormsPdf(int levels);

// A one-page PDF with a page of this size (points) and one small square.
Bytes BlankPdfPage(double widthPoints, double heightPoints);

// A one-page PDF showing a 768 x 512 JPEG of Picture() enlarged, of which
// only the first `percent` per cent of the bytes are kept (100: all).
Bytes PdfWithJpegCutTo(int percent);

// A TIFF of `pages` directories, each a 1 x 1 grey page.
Bytes ManyPageTiff(std::uint32_t pages);

// The first `percent` per cent of the bytes.
Bytes CutTo(const Bytes& bytes, int percent);

}  // namespace tescaro::testing::images
