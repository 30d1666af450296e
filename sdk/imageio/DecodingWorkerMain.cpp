// tescaro-decode-worker: decodes one PDF or HEIF file for the image loader,
// under the processor and memory limits the loader asks for
// (DecodingWorker.h).
//
// The loader starts it with its end of a socket at descriptor 3 and the
// loader's process id as the only argument, sends one request and reads the
// rows of each page as they are rendered. Whatever the libraries print is
// kept, never shown: it ends the refusal's reason, and a JPEG decoder's
// complaint refuses the file as damaged.

#include "sdk/imageio/DecodingWorker.h"
#include "sdk/common/Sanitizers.h"
#include "sdk/imageio/DecoderModules.h"
#include "sdk/modules/WorkerProcess.h"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace tescaro::imageio;
using namespace tescaro::imageio::detail;

constexpr int kSocket = kDecodingWorkerSocket;

constexpr bool kSanitized = tescaro::kUnderSanitizer;

bool ReadAll(void* data, std::size_t size) { return tescaro::modules::ReadFully(kSocket, data, size); }

void WriteAll(const void* data, std::size_t size) {
    if (!tescaro::modules::SendFully(kSocket, data, size)) std::_Exit(1);  // the loader has gone
}

void Answer(worker::Answer kind, const std::vector<std::uint8_t>& payload) {
    const std::uint32_t header[2] = {static_cast<std::uint32_t>(kind), static_cast<std::uint32_t>(payload.size())};
    WriteAll(header, sizeof header);
    WriteAll(payload.data(), payload.size());
}

template <typename T>
void Put(std::vector<std::uint8_t>& out, T value) {
    // resize and memcpy rather than insert: GCC 12 takes an insert of a few
    // bytes into an empty vector for an overflow (-Warray-bounds).
    const std::size_t at = out.size();
    out.resize(at + sizeof value);
    std::memcpy(out.data() + at, &value, sizeof value);
}

// The rows go to the loader as they are rendered.
class SentPages : public RenderedPages {
public:
    void Begin(std::int64_t width, std::int64_t height, int dpi) override {
        width_ = width;
        std::vector<std::uint8_t> payload;
        Put(payload, width);
        Put(payload, height);
        Put(payload, static_cast<std::int32_t>(dpi));
        Answer(worker::Answer::Begin, payload);
        row_.reserve(8 + static_cast<std::size_t>(width) * 3);
    }
    void Row(std::int64_t y, const std::uint8_t* rgb) override {
        row_.clear();
        Put(row_, y);
        const std::size_t bytes = static_cast<std::size_t>(width_) * 3;
        row_.resize(sizeof y + bytes);
        std::memcpy(row_.data() + sizeof y, rgb, bytes);
        Answer(worker::Answer::Row, row_);
    }
    void End() override { Answer(worker::Answer::End, {}); }

private:
    std::int64_t width_ = 0;
    std::vector<std::uint8_t> row_;
};

// A page the HEIF module made, word for word, and the End of it.
void SendPage(PIX* pix) {
    std::vector<std::uint8_t> payload;
    const std::int64_t height = pixGetHeight(pix);
    Put(payload, static_cast<std::int64_t>(pixGetWidth(pix)));
    Put(payload, height);
    Put(payload, static_cast<std::int32_t>(pixGetDepth(pix)));
    Put(payload, static_cast<std::int32_t>(pixGetSpp(pix)));
    Put(payload, static_cast<std::int32_t>(pixGetXRes(pix)));
    Put(payload, static_cast<std::int32_t>(pixGetYRes(pix)));
    Answer(worker::Answer::Page, payload);
    const auto bytes = static_cast<std::size_t>(pixGetWpl(pix)) * 4;
    const l_uint32* data = pixGetData(pix);
    for (std::int64_t y = 0; y < height; ++y) {
        payload.clear();
        Put(payload, y);
        payload.resize(sizeof y + bytes);
        std::memcpy(payload.data() + sizeof y, data + static_cast<std::size_t>(y) * (bytes / 4), bytes);
        Answer(worker::Answer::Row, payload);
    }
    Answer(worker::Answer::End, {});
}

// What the libraries wrote on standard error so far.
std::string Printed(int capture) {
    std::string text;
    char chunk[4096];
    for (off_t at = 0;;) {
        const ssize_t n = pread(capture, chunk, sizeof chunk, at);
        if (n <= 0 || text.size() > 4096) break;
        text.append(chunk, static_cast<std::size_t>(n));
        at += n;
    }
    return text;
}

void Refused(ImageLoadFailure failure, const std::string& message) {
    std::vector<std::uint8_t> payload;
    Put(payload, static_cast<std::int32_t>(1 + static_cast<int>(failure)));
    payload.insert(payload.end(), message.begin(), message.end());
    Answer(worker::Answer::Refused, payload);
}

}  // namespace

int main(int argc, char** argv) {
    // Die with the loader's process, even if it is killed; and if it is gone
    // already (or this was started by hand), do nothing.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // What it holds is a page of someone's document: no core dump of it,
    // also when the CPU limit ends it (SIGXCPU dumps core by default).
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    prctl(PR_SET_DUMPABLE, 0);
    // Ctrl-C at a terminal reaches the whole process group: the loader
    // decides what an interruption means, the worker only ends with it.
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    if (argc != 2 || std::strtol(argv[1], nullptr, 10) != static_cast<long>(getppid())) return 2;

    worker::Request request{};
    if (!ReadAll(&request, sizeof request) || request.originLength > 1 << 16 ||
        request.dataLength > static_cast<std::uint64_t>(kMaxImageFileBytes))
        return 1;
    std::string origin(request.originLength, '\0');
    std::vector<std::uint8_t> data(request.dataLength);
    if (!ReadAll(origin.data(), origin.size()) || !ReadAll(data.data(), data.size())) return 1;

    // The limits hold from here on: nothing of the file has been parsed yet.
    const rlimit cpu{request.cpuSeconds, request.cpuSeconds + 1};
    setrlimit(RLIMIT_CPU, &cpu);
    // The sanitizers reserve far more address space than any limit allows.
    if (request.memoryBytes > 0 && !kSanitized) {
        const rlimit memory{request.memoryBytes, request.memoryBytes};
        setrlimit(RLIMIT_DATA, &memory);
    }
    const int capture = memfd_create("decoder-messages", MFD_CLOEXEC);
    if (capture >= 0) dup2(capture, STDERR_FILENO);

    LoadOptions options;
    options.maxPages = static_cast<int>(request.maxPages);
    options.maxPixels = request.maxPixels;
    options.grayAbovePixels = request.grayAbovePixels;
    options.timeLimit = std::chrono::milliseconds(request.timeLimitMs);
    const bool heif = request.decoder == WorkerDecoder::Heif;
    Decoding d(data.data(), data.size(), origin, options);
    try {
        int count = 0;
        if (heif) {
            // The module's pages are the loader's as they are; what libde265
            // printed ends a refusal's reason.
            LoadedImage image;
            try {
                DecodeHeifWithModule(d, image);
            } catch (const ImageLoadError& error) {
                if (capture >= 0) {
                    const std::string printed = Printed(capture);
                    for (std::size_t at = 0; at < printed.size();) {
                        const std::size_t end = std::min(printed.find('\n', at), printed.size());
                        d.Note(printed.substr(at, end - at));
                        at = end + 1;
                    }
                }
                throw ImageLoadError(error.failure, d.WithNotes(error.what()));
            }
            for (tescaro::PixPtr& page : image.pages) {
                SendPage(page.get());
                page.reset();
            }
            count = image.pagesInFile;
        } else {
            SentPages pages;
            count = RenderPdf(d, pages);
        }
        const std::string printed = capture >= 0 && !heif ? Printed(capture) : std::string();
        if (!printed.empty()) {
            d.Note(printed);
            // libjpeg's warnings: data it skipped or made up.
            if (printed.find("JPEG") != std::string::npos)
                d.Refuse(ImageLoadFailure::Truncated, "изображение JPEG внутри документа PDF обрезано или повреждено");
        }
        std::vector<std::uint8_t> payload;
        Put(payload, static_cast<std::int32_t>(count));
        Answer(worker::Answer::Done, payload);
    } catch (const ImageLoadError& error) {
        Refused(error.failure, error.what());
    } catch (const std::bad_alloc&) {
        try {
            d.Refuse(ImageLoadFailure::TooLarge, std::string("для чтения изображения ") + (heif ? "HEIF" : "PDF") +
                                                     " нужно больше памяти, чем допустимо");
        } catch (const ImageLoadError& error) {
            Refused(error.failure, error.what());
        }
    } catch (const std::exception& error) {
        // Another error of the HEIF module: the file is taken for damaged.
        try {
            d.Note(error.what());
            d.Damaged("HEIF");
        } catch (const ImageLoadError& refusal) {
            Refused(refusal.failure, refusal.what());
        }
    }
    return 0;
}
