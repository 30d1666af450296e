#pragma once
// Decoding in a process of its own: for a library that cannot be stopped
// once it has started (Poppler: a page of nested drawings renders for
// minutes, with no way to cancel), the decoding runs in
// tescaro-decode-worker, under a CPU and a memory limit, and the loader
// takes its rows as they come. The worker is started for one file and ends
// with it; a worker over its time is killed, and the file refused.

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

// Decodes the PDF in `decoding` in a worker, like DecodePdf.
void DecodePdfInWorker(Decoding& decoding, LoadedImage& image);

namespace worker {

// The request: this header, the origin's bytes, the file's bytes. Both ends
// are this build on this machine, so the header goes as it is.
struct Request {
    std::uint32_t maxPages;
    std::uint32_t cpuSeconds;
    std::int64_t maxPixels;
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
};

inline constexpr std::uint32_t kMaxAnswer = 8 + 3 * static_cast<std::uint32_t>(kMaxImageSide);

}  // namespace worker
}  // namespace tescaro::imageio::detail
