#pragma once
// Turning the raw frames that SANE delivers into one Leptonica image.

#include "sdk/common/Pix.h"
#include "sdk/scan/ScanTypes.h"

#include <sane/sane.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tescaro::scan {

// Builds a page while its data arrives, so that no copy of the raw page is
// kept and conversion overlaps with the device's work. Takes one grey or RGB
// frame, or the three single-colour frames of a three-pass device in any
// order; depths 1, 8 and 16 (16-bit samples are in host order and keep their
// high byte). Only whole lines count: a device that reports lines = -1 gives
// as many lines as it sent, lines beyond the reported count are dropped, and
// padding at the end of each line (bytes_per_line larger than the pixels
// need) is skipped. Three-pass frames of different lengths give the shortest.
// The page: 1 bpp for 1-bit grey (1 = black, as SANE sends it), 8 bpp for
// grey, 32 bpp RGB for colour. Errors are Russian reasons.
class PageBuilder {
public:
    explicit PageBuilder(std::size_t maxPageBytes = std::size_t{1} << 30) : maxPageBytes_(maxPageBytes) {}

    // Starts a frame with the parameters reported after its sane_start.
    bool BeginFrame(const SANE_Parameters& parameters, std::string& error);
    // Adds the frame's next bytes. False when the page would exceed the size limit.
    bool Append(const std::uint8_t* data, std::size_t size, std::string& error);
    // Ends the current frame.
    void EndFrame();
    // The page once every frame has ended; null with a reason otherwise.
    PixPtr Finish(std::string& error);

private:
    enum class Kind { None, Gray, Rgb, ThreePass };

    bool EnsureRows(std::size_t rows, std::string& error);
    void ConvertLine(const std::uint8_t* line, std::size_t row);

    const std::size_t maxPageBytes_;
    Kind kind_ = Kind::None;
    SANE_Parameters frame_{};  // the current frame's parameters
    bool inFrame_ = false;
    int framesDone_ = 0;
    unsigned coloursSeen_ = 0;  // bits: red, green, blue
    int channelShift_ = 0;  // where the current single-colour frame goes
    std::size_t width_ = 0;
    std::size_t rowsThisFrame_ = 0;
    std::size_t pageRows_ = 0;  // rows every frame so far has filled
    std::vector<std::uint8_t> partial_;  // the start of a line not yet complete
    PixPtr page_;  // capacity may exceed the rows filled
};

// One frame as read: the parameters reported after sane_start, and its bytes.
struct Frame {
    SANE_Parameters parameters{};
    std::vector<std::uint8_t> data;
};

// The page made of whole frames (PageBuilder fed in one go).
PixPtr AssemblePage(const std::vector<Frame>& frames, std::string& error);

// The page in the depth that the mode promises: 32 bpp for colour, 8 bpp for
// grey, 1 bpp for line art (threshold at mid-grey). Returns null only when
// Leptonica cannot allocate.
PixPtr ConvertToMode(PixPtr page, ScanMode mode);

}  // namespace tescaro::scan
