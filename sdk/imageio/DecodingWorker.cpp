/*
 * Has one PDF or HEIF file decoded by a separate helper process and rebuilds its pages in the
 * caller's LoadedImage. DecodeInWorker starts the helper through a Worker, sends it a request
 * header, the origin and the file's bytes, then reads typed answers until Done returns or Refused
 * throws. Rendered rows go through a WrittenPages, while a page the decoder made whole is copied
 * word for word. An answer out of order or of the wrong length leads to Worker::Ended, which
 * throws, and the destructor then kills the process if it still runs.
 */
#include "sdk/imageio/DecodingWorker.h"

#include "sdk/imageio/DecoderModules.h"
#include "sdk/modules/WorkerProcess.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace tescaro::imageio::detail {
namespace {

using Clock = std::chrono::steady_clock;

// A worker over its processor time gets SIGXCPU; one that waits instead
// (swapping, a stopped machine) is killed when this much wall time is gone.
std::chrono::milliseconds WallLimit(std::chrono::milliseconds cpu) { return 2 * cpu + std::chrono::seconds(2); }

// One worker, killed and reaped however the decoding ends.
class Worker {
public:
    // The deadline is set before the helper starts, so starting it, sending the file and reading
    // the answers share one wall limit: a limit of 10 s gives 2 * 10 + 2 = 22 s.
    Worker(Decoding& d, const std::string& format, std::chrono::milliseconds limit)
        : d_(d), format_(format), deadline_(Clock::now() + WallLimit(limit)) {
        std::string error;
        const std::string program = modules::FindHelperProgram(kDecodingWorkerName, error);
        if (program.empty() || !modules::StartHelper(program, kDecodingWorkerSocket, {}, process_, error))
            d.Refuse(ImageLoadFailure::Unreadable,
                     "нет программы чтения формата " + format + " (" + error + "): программа установлена не полностью");
    }
    ~Worker() {
        if (process_.fd >= 0) close(process_.fd);
        // Once reaped its pid may be another process's: it is not signalled
        // again (and kill(-1) would reach every process of the user).
        if (process_.pid > 0) {
            kill(process_.pid, SIGKILL);
            modules::ReapWithin(process_.pid, std::chrono::seconds(5));
        }
    }
    // A copy would close the same descriptor and kill the same pid a second time.
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void Send(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        while (size > 0) {
            Wait(POLLOUT);
            // MSG_NOSIGNAL turns a write to a dead worker into an error, handled by Ended; a
            // SIGPIPE could end the loader's whole process.
            const ssize_t n = send(process_.fd, bytes, size, MSG_NOSIGNAL);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) Ended();
            bytes += n;
            size -= static_cast<std::size_t>(n);
        }
    }

    // Reads exactly `size` bytes, or throws. It polls only after EAGAIN, so the deadline holds
    // only on a non-blocking descriptor. A size of 0, as for an End answer's payload, returns at
    // once.
    void Receive(void* data, std::size_t size) {
        auto* bytes = static_cast<std::uint8_t*>(data);
        while (size > 0) {
            const ssize_t n = recv(process_.fd, bytes, size, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) {
                Wait(POLLIN);
                continue;
            }
            if (n <= 0) Ended();
            bytes += n;
            size -= static_cast<std::size_t>(n);
        }
    }

    // The worker went away before its answer: why, from how it ended.
    [[noreturn]] void Ended() {
        int status = 0;
        // Closed before the wait: a worker still writing rows then fails in its send and exits,
        // instead of blocking until the five seconds are over.
        close(process_.fd);
        process_.fd = -1;
        // If the wait fails, status stays 0, which reads as an exit without an answer, and the pid
        // is kept so that the destructor reaps it.
        if (!modules::ReapWithin(process_.pid, std::chrono::seconds(5), &status))
            kill(process_.pid, SIGKILL);
        else
            process_.pid = -1;
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) TooLong();
        d_.Refuse(ImageLoadFailure::Truncated,
                  "изображение " + format_ + " обрезано или повреждено (" +
                      (WIFSIGNALED(status) ? "его чтение прервано сигналом " + std::to_string(WTERMSIG(status))
                                           : std::string("чтение завершилось без ответа")) +
                      ")");
    }

private:
    [[noreturn]] void TooLong() { d_.RefuseTooLong(); }

    void Wait(short events) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
            if (left <= 0) TooLong();
            pollfd p{process_.fd, events, 0};
            // Waiting at most a second at a time keeps the cast to int in range. A hang-up or
            // error also makes poll return above 0; the send or recv that follows finds out which
            // it was.
            const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
            if (ready > 0) return;
            if (ready < 0 && errno != EINTR) Ended();
        }
    }

    Decoding& d_;
    const std::string format_;
    Clock::time_point deadline_;
    // fd and pid are set to -1 once closed or reaped, which is how the destructor knows what is
    // left to do.
    modules::HelperProcess process_;
};

// Reads a value at byte offset `at`, copied because the payload need not be aligned for T. A
// payload too short gives 0, so callers have to check what they get.
template <typename T>
T Take(const std::vector<std::uint8_t>& payload, std::size_t at) {
    T value{};
    if (at + sizeof value <= payload.size()) std::memcpy(&value, payload.data() + at, sizeof value);
    return value;
}

}  // namespace

void DecodeInModule(ModuleDecoder decoder, Decoding& d, LoadedImage& image) {
    if (decoder == ModuleDecoder::Pdf) return DecodeInWorker(WorkerDecoder::Pdf, d, image);
    // Without its module HEIF is refused here, as the worker would refuse it,
    // and the module's loader says once on standard error where it looked.
    if (!HeifModuleInstalled()) return DecodeHeifWithModule(d, image);
    DecodeInWorker(WorkerDecoder::Heif, d, image);
}

void DecodeInWorker(WorkerDecoder decoder, Decoding& d, LoadedImage& image) {
    const bool heif = decoder == WorkerDecoder::Heif;
    image.format = heif ? "HEIF" : "PDF";
    // At least 1 ms, so that the rounding up below never gives the worker zero processor seconds:
    // 1 ms becomes (1 + 999) / 1000 = 1 s, and 1500 ms becomes 2 s.
    const std::chrono::milliseconds limit = std::max(d.options.timeLimit, std::chrono::milliseconds(1));
    Worker worker(d, image.format, limit);
    worker::Request request{};
    request.decoder = decoder;
    request.maxPages = static_cast<std::uint32_t>(d.options.maxPages);
    request.maxPixels = d.options.maxPixels;
    request.grayAbovePixels = d.options.grayAbovePixels;
    request.timeLimitMs = limit.count();
    request.cpuSeconds = static_cast<std::uint32_t>((limit.count() + 999) / 1000);
    const std::int64_t pixels = std::min(d.options.maxPixels, kMaxImagePixels);
    // For HEIF with 100 million pixels allowed this is 192 MiB + 1,000,000,000 bytes, plus the
    // file's size, as the worker holds the file too.
    request.memoryBytes =
        static_cast<std::uint64_t>(heif ? kHeifWorkerMemory + kHeifWorkerBytesAPixel * pixels : kDecodingWorkerMemory) +
        d.size;
    request.originLength = d.origin.size();
    request.dataLength = d.size;
    // The worker reads in this order, with the lengths from the header, and answers nothing before
    // it has the whole file, so sending it all without reading cannot deadlock.
    worker.Send(&request, sizeof request);
    worker.Send(d.origin.data(), d.origin.size());
    worker.Send(d.data, d.size);

    WrittenPages writer(d, image);
    PixPtr whole;  // a page the decoder made whole, as its rows come
    // width and height belong to the latest page, held counts the pixels of finished pages, and
    // rows the rows received for `whole`.
    std::int64_t width = 0, height = 0, held = 0, rows = 0;
    std::vector<std::uint8_t> payload;
    for (;;) {
        std::uint32_t header[2];
        worker.Receive(header, sizeof header);
        // Checked before the resize, so a wrong length cannot ask for gigabytes. The bound is the
        // longest row, y and four bytes a pixel; a refusal's message has to fit in it too.
        if (header[1] > worker::kMaxAnswer) worker.Ended();
        payload.resize(header[1]);
        worker.Receive(payload.data(), payload.size());
        switch (static_cast<worker::Answer>(header[0])) {
            case worker::Answer::Begin:
                // The worker checked the size; it is checked again here,
                // where the page is made.
                width = Take<std::int64_t>(payload, 0);
                height = Take<std::int64_t>(payload, 8);
                // Comes before FitsBeside, which multiplies the two sides.
                d.CheckSize(width, height);
                if (heif || writer.Open() || whole || !Decoding::FitsBeside(width, height, held) ||
                    image.pages.size() >= static_cast<std::size_t>(d.options.maxPages))
                    worker.Ended();
                writer.Begin(width, height, Take<std::int32_t>(payload, 16));
                break;
            case worker::Answer::Page: {
                width = Take<std::int64_t>(payload, 0);
                height = Take<std::int64_t>(payload, 8);
                const auto depth = Take<std::int32_t>(payload, 16), spp = Take<std::int32_t>(payload, 20);
                d.CheckSize(width, height);
                if (!heif || writer.Open() || whole || !Decoding::FitsBeside(width, height, held) ||
                    image.pages.size() >= static_cast<std::size_t>(d.options.maxPages) ||
                    (depth != 1 && depth != 8 && depth != 32) || spp < 1 || spp > 4)
                    worker.Ended();
                whole.reset(pixCreate(static_cast<l_int32>(width), static_cast<l_int32>(height), depth));
                rows = 0;
                if (!whole) d.Refuse(ImageLoadFailure::TooLarge, "недостаточно памяти для изображения");
                pixSetSpp(whole.get(), spp);
                pixSetResolution(whole.get(), Take<std::int32_t>(payload, 24), Take<std::int32_t>(payload, 28));
                break;
            }
            case worker::Answer::Row: {
                const std::int64_t y = Take<std::int64_t>(payload, 0);
                if (whole) {
                    const std::size_t words = static_cast<std::size_t>(pixGetWpl(whole.get()));
                    // Rows must come as 0, 1, 2 and so on, each exactly as long as this page's
                    // own: 100 pixels at depth 1 take 4 words, so the payload is 8 + 16 = 24
                    // bytes.
                    if (payload.size() != 8 + words * 4 || y != rows++ || y >= height) worker.Ended();
                    std::memcpy(pixGetData(whole.get()) + static_cast<std::size_t>(y) * words, payload.data() + 8,
                                words * 4);
                    break;
                }
                if (!writer.Open() || payload.size() != 8 + static_cast<std::size_t>(width) * 3) worker.Ended();
                writer.Row(y, payload.data() + 8);
                break;
            }
            case worker::Answer::End:
                if (whole) {
                    // A page made whole must have all its rows; one that was only rendered may
                    // lack some, which PageWriter leaves white.
                    if (rows != height) worker.Ended();
                    image.pages.push_back(std::move(whole));
                } else {
                    if (!writer.Open()) worker.Ended();
                    writer.End();
                }
                held += width * height;
                break;
            case worker::Answer::Done: image.pagesInFile = Take<std::int32_t>(payload, 0); return;
            case worker::Answer::Refused: {
                // The kind is sent plus one, so a payload too short to hold it reads as 0, becomes
                // -1 and is turned away. Unsupported is taken as the highest kind: one numbered
                // above it would be rejected here.
                const int kind = Take<std::int32_t>(payload, 0) - 1;
                if (kind < 0 || kind > static_cast<int>(ImageLoadFailure::Unsupported) || payload.size() < 4)
                    worker.Ended();
                // Thrown directly, since the worker's message is already complete; d.Refuse would
                // build a second one around it.
                throw ImageLoadError(static_cast<ImageLoadFailure>(kind),
                                     std::string(payload.begin() + 4, payload.end()));
            }
            default: worker.Ended();
        }
    }
}

}  // namespace tescaro::imageio::detail
