#include "sdk/scan/ServedImage.h"

#include "sdk/common/Pix.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace tescaro::scan {

std::optional<std::string> ConfiguredScannerImage() {
    const char* value = std::getenv(kScannerImageVariable);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

bool IsImageServingDevice(const std::string& deviceName) {
    return deviceName == "pnm" || deviceName.rfind("pnm:", 0) == 0;
}

namespace {

// The pnm device reads plain P4, P5 and P6 files: no colour map, no alpha,
// and 1, 8 or 24 bits a pixel.
PixPtr ForPnm(PIX* source) {
    PixPtr pix(pixRemoveColormap(source, REMOVE_CMAP_BASED_ON_SRC));
    if (!pix) return nullptr;
    const l_int32 depth = pixGetDepth(pix.get());
    if (depth == 32) {
        PixPtr rgb(pixCopy(nullptr, pix.get()));
        if (rgb) pixSetSpp(rgb.get(), 3);
        return rgb;
    }
    if (depth == 1 || depth == 8) return pix;
    return PixPtr(pixConvertTo8(pix.get(), 0));
}

}  // namespace

bool ServedImage::Prepare(const std::string& source, std::string& error) {
    PixPtr original(pixRead(source.c_str()));
    if (!original) {
        error = "не удалось прочитать изображение «" + source + "» для сканера-имитатора";
        return false;
    }
    PixPtr pix = ForPnm(original.get());
    if (!pix) {
        error = "недостаточно памяти для изображения сканера-имитатора";
        return false;
    }
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/tescaro-scan-XXXXXX";
    const int fd = mkstemp(pattern.data());  // created 0600
    if (fd < 0) {
        error = "не удалось создать временный файл для сканера-имитатора";
        return false;
    }
    path_ = pattern;
    FILE* stream = fdopen(fd, "wb");
    if (!stream) {
        close(fd);
        error = "не удалось создать временный файл для сканера-имитатора";
        return false;
    }
    const bool written = pixWriteStreamPnm(stream, pix.get()) == 0;
    const bool closed = std::fclose(stream) == 0;
    if (!written || !closed) {
        error = "не удалось записать временный файл для сканера-имитатора";
        return false;
    }
    return true;
}

ServedImage::~ServedImage() noexcept {
    if (!path_.empty()) unlink(path_.c_str());
}

}  // namespace tescaro::scan
