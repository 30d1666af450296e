#pragma once
// Decoding in a process of its own: for a library that cannot be stopped
// once it has started (Poppler: a page of nested drawings renders for
// minutes, with no way to cancel) or that prints on standard error (libde265
// under libheif), the decoding runs in tescaro-decode-worker, under a CPU and
// a memory limit, with what it prints kept, and the loader takes its rows as
// they come. The worker is started for one file and ends with it; a worker
// over its time is killed, and the file refused.

#include "sdk/imageio/Decoding.h"

#include <cstdint>

namespace tescaro::imageio::detail {

// The worker's file name, beside the service library.
inline constexpr const char* kDecodingWorkerName = "tescaro-decode-worker";
// The descriptor on which the worker finds its end of the connection.
inline constexpr int kDecodingWorkerSocket = 3;
// What the worker may allocate beside the file's bytes: Poppler's document,
// fonts and one band of the page in its bitmap and in its copy.
inline constexpr std::int64_t kDecodingWorkerMemory = std::int64_t{256} << 20;

// What the worker decodes: PDF with Poppler, linked into it; HEIF with the
// HEIF module (libtescaro_heif.so), which the worker loads beside itself.
enum class WorkerDecoder : std::uint32_t { Pdf = 1, Heif };

// What a HEIF worker may allocate: this, the file's bytes, and
// kHeifWorkerBytesAPixel of the largest page allowed. Its decoding holds the
// codec's pictures (1.5 bytes a pixel for 8-bit 4:2:0, up to 6 for 16-bit
// 4:4:4, and libde265's own reference pictures), an RGB copy when libheif
// converts, and the page (4); an honest 10000 x 10000 colour HEIC reaches
// 726 MiB of data. Beside them: libheif's and libde265's state and their
// threads' stacks.
inline constexpr std::int64_t kHeifWorkerMemory = std::int64_t{192} << 20;
inline constexpr std::int64_t kHeifWorkerBytesAPixel = 10;

// Decodes the file in `decoding` in a worker, like DecodePdf or DecodeHeif.
void DecodeInWorker(WorkerDecoder decoder, Decoding& decoding, LoadedImage& image);

namespace worker {

// The request: this header, the origin's bytes, the file's bytes. Both ends
// are this build on this machine, so the header goes as it is.
struct Request {
    WorkerDecoder decoder;
    std::uint32_t maxPages;
    std::uint32_t cpuSeconds;
    std::int64_t maxPixels;
    std::int64_t grayAbovePixels;
    std::int64_t timeLimitMs;
    std::uint64_t memoryBytes;  // 0: no limit
    std::uint64_t originLength;
    std::uint64_t dataLength;
};

// The answers: a type and a payload length (4 bytes each), then the payload.
enum class Answer : std::uint32_t {
    Begin = 1,  // width, height (8 bytes each), dpi (4)
    Row,  // y (8), then 3 bytes a pixel
    End,
    Done,  // pages in the file (4)
    Refused,  // 1 + ImageLoadFailure (4), then the complete message
    // A page made whole by the decoder (HEIF): width, height (8 bytes each),
    // depth, samples a pixel, x and y resolution (4 each); then its rows as
    // Row answers holding y (8) and the row's words as Leptonica keeps them,
    // and End.
    Page,
};

inline constexpr std::uint32_t kMaxAnswer = 8 + 4 * static_cast<std::uint32_t>(kMaxImageSide);

}  // namespace worker
}  // namespace tescaro::imageio::detail
