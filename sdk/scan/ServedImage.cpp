#include "sdk/scan/ServedImage.h"

#include "sdk/imageio/ImageLoader.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace tescaro::scan {

std::optional<std::string> ConfiguredScannerImage() {
    const char* value = std::getenv(kScannerImageVariable);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

bool IsImageServingDevice(const std::string& deviceName) {
    return deviceName == "pnm" || deviceName.rfind("pnm:", 0) == 0;
}

std::string DeviceDisplayName(const DeviceInfo& device) {
    std::string label;
    if (IsImageServingDevice(device.name)) {
        label = "Изображение из файла";
        if (const auto source = ConfiguredScannerImage()) {
            const auto slash = source->find_last_of('/');
            label += ": " + (slash == std::string::npos ? *source : source->substr(slash + 1));
        }
    } else if (device.name == "test" || device.name.rfind("test:", 0) == 0) {
        label = "Тестовое устройство SANE";
    } else {
        label = device.vendor;
        if (!label.empty() && !device.model.empty()) label += ' ';
        label += device.model;
    }
    if (label.empty()) return device.name;
    return label + " (" + device.name + ")";
}

namespace {

// The pnm device reads plain P4, P5 and P6 files. The loader's pages are 1,
// 8 or 32 bpp without colour map; each row is written as it is converted, so
// the copy costs no second image in memory.
bool WritePnm(std::FILE* stream, PIX* pix) {
    const l_int32 width = pixGetWidth(pix), height = pixGetHeight(pix), depth = pixGetDepth(pix);
    const char* magic = depth == 1 ? "P4" : depth == 8 ? "P5" : "P6";
    if (std::fprintf(stream, "%s\n%d %d\n", magic, width, height) < 0) return false;
    if (depth != 1 && std::fprintf(stream, "255\n") < 0) return false;
    const auto w = static_cast<std::size_t>(width);
    std::vector<std::uint8_t> row(depth == 1 ? (w + 7) / 8 : depth == 8 ? w : 3 * w);
    for (l_int32 y = 0; y < height; ++y) {
        const l_uint32* line = pixGetData(pix) + static_cast<std::ptrdiff_t>(y) * pixGetWpl(pix);
        for (std::size_t x = 0; x < w; ++x) {
            const auto i = static_cast<l_int32>(x);
            if (depth == 1) {
                if (x % 8 == 0) row[x / 8] = 0;
                if (GET_DATA_BIT(line, i)) row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
            } else if (depth == 8) {
                row[x] = static_cast<std::uint8_t>(GET_DATA_BYTE(line, i));
            } else {
                row[3 * x] = static_cast<std::uint8_t>(line[x] >> L_RED_SHIFT);
                row[3 * x + 1] = static_cast<std::uint8_t>(line[x] >> L_GREEN_SHIFT);
                row[3 * x + 2] = static_cast<std::uint8_t>(line[x] >> L_BLUE_SHIFT);
            }
        }
        if (std::fwrite(row.data(), 1, row.size(), stream) != row.size()) return false;
    }
    return true;
}

std::string TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

}  // namespace

bool ServedImage::Prepare(const std::string& source, std::string& error) {
    return PrepareIn(source, TemporaryFolder(), error);
}

bool ServedImage::PrepareIn(const std::string& source, const std::string& folder, std::string& error) {
    PixPtr pix;
    try {
        // The same bounds as a file given to the service: a large page is
        // served grey, as recognition reads it.
        imageio::LoadOptions options;
        options.grayAbovePixels = imageio::kServiceColourPagePixels;
        pix = std::move(imageio::LoadImageFile(source, options).pages.front());
    } catch (const imageio::ImageLoadError& refusal) {
        error = std::string("Сканер-имитатор не может подать изображение. ") + refusal.what();
        return false;
    } catch (const std::bad_alloc&) {
        error = "Недостаточно памяти для изображения сканера-имитатора.";
        return false;
    }
    // A file without a name: nothing of the page is left on disk however
    // the process ends, killed included. The SANE worker, a child of this
    // process, opens it through this process's descriptor.
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // A file system without unnamed files: a named one, unlinked at once.
        std::string pattern = folder + "/tescaro-scan-XXXXXX";
        fd = mkostemp(pattern.data(), O_CLOEXEC);  // created 0600
        if (fd >= 0) unlink(pattern.c_str());
    }
    if (fd < 0) {
        error = "Не удалось создать временный файл для сканера-имитатора.";
        return false;
    }
    std::FILE* stream = fdopen(dup(fd), "wb");
    if (!stream) {
        close(fd);
        error = "Не удалось создать временный файл для сканера-имитатора.";
        return false;
    }
    const bool written = WritePnm(stream, pix.get());
    const bool closed = std::fclose(stream) == 0;
    if (!written || !closed) {
        close(fd);
        error = "Не удалось записать временный файл для сканера-имитатора.";
        return false;
    }
    fd_ = fd;
    path_ = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd);
    return true;
}

ServedImage::~ServedImage() noexcept {
    if (fd_ >= 0) close(fd_);
}

ServedPreparation PrepareServedImage(const std::string& source, std::chrono::milliseconds limit,
                                     const std::function<bool()>& keepWaiting) {
    // Shared with the preparing thread, which may outlive this call.
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool ok = false;
        std::string error;
        std::shared_ptr<ServedImage> image = std::make_shared<ServedImage>();
    };
    auto state = std::make_shared<State>();
    try {
        // The environment is read here, never on the other thread.
        std::thread([state, source, folder = TemporaryFolder()] {
            std::string error;
            const bool ok = state->image->PrepareIn(source, folder, error);
            const std::lock_guard lock(state->mutex);
            state->ok = ok;
            state->error = std::move(error);
            state->finished = true;
            state->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return {ScanStatusCode::NoMemory, "Не удалось запустить чтение изображения для сканера-имитатора.", nullptr};
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(state->mutex);
    for (;;) {
        if (state->done.wait_for(lock, std::chrono::milliseconds(20), [&] { return state->finished; })) break;
        if (std::chrono::steady_clock::now() >= deadline)
            return {ScanStatusCode::Failed,
                    "Сканер-имитатор не может подать изображение «" + source + "»: чтение файла длится дольше " +
                        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " с.",
                    nullptr};
        lock.unlock();
        const bool goOn = !keepWaiting || keepWaiting();
        lock.lock();
        if (!goOn && !state->finished) return {ScanStatusCode::Cancelled, "Сканирование отменено.", nullptr};
    }
    if (!state->ok) return {ScanStatusCode::Failed, state->error, nullptr};
    return {ScanStatusCode::Success, {}, state->image};
}

}  // namespace tescaro::scan
