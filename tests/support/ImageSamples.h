#pragma once
// Image files made at test time for the loader's tests: every format it reads,
// written from one picture, and the table of bad inputs every way in must
// refuse (empty, cut at several points, huge declared sizes, wrong contents,
// FIFOs, devices, folders, link loops, long names).

#include "sdk/common/Pix.h"
#include "sdk/imageio/ImageLoader.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tescaro::testing::images {

using Bytes = std::vector<std::uint8_t>;

// A 96 x 64 colour picture, different in every row and column, with a dark
// block at its top left (so that a turned or mirrored page shows).
PixPtr Picture();

struct Sample {
    std::string format;  // the loader's name of it: "PNG", "JPEG", ...
    std::string extension;
    Bytes bytes;
    bool lossless;
};

// Picture() written in every format the loader reads.
std::vector<Sample> EveryFormat();

// Encoders for the formats Leptonica cannot write here.
Bytes EncodeWebp(PIX* pix, int exifOrientation = 0);
// HEIF from interleaved RGB (libheif chooses the coding), or from Y'CbCr
// planes (full-range BT.601) of the given sampling.
enum class HeifPlanes { InterleavedRgb, YCbCr420, YCbCr444 };
Bytes EncodeHeif(PIX* pix, HeifPlanes planes = HeifPlanes::InterleavedRgb);
// One page a picture, each drawn over a page of `points` x `points` * h / w.
Bytes EncodePdf(const std::vector<PIX*>& pages, double points = 72.0);
// A PDF of these objects (object 1 the catalogue), with its cross-reference
// table and trailer.
Bytes PdfOf(const std::vector<std::string>& objects);
// Uncompressed RGB, one page a picture; `declared` overrides each page's size
// in its header (0: the real one).
Bytes EncodeTiff(const std::vector<PIX*>& pages, int orientation = 1, std::uint32_t declared = 0);
Bytes EncodeWithLeptonica(PIX* pix, int format);

// Headers that declare 100000 x 100000 pixels, with no pixels behind them.
Bytes HugePng();
Bytes HugeBmp();

// The same picture with an EXIF Orientation for each format that carries one.
Bytes WithJpegOrientation(Bytes jpeg, int orientation);
Bytes WithPngOrientation(Bytes png, int orientation);

// What a viewer shows for a stored picture with this orientation, and the
// stored picture that shows `upright`.
PixPtr StoredFor(PIX* upright, int orientation);

struct BadInput {
    std::string name;  // a test name: letters, digits and _
    // Makes the input in `folder` and gives its path.
    std::function<std::string(const std::filesystem::path& folder)> make;
    imageio::ImageLoadFailure failure;
    std::string reasonPart;  // the message holds it
};

// The bad-input table, for every format.
std::vector<BadInput> BadInputs();

// Standard error, caught while this object lives.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    // What was written so far; ends the capture.
    std::string Finish();

private:
    int saved_ = -1;
    std::FILE* file_ = nullptr;
};

}  // namespace tescaro::testing::images
