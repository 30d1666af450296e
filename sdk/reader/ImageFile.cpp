#include "sdk/reader/ImageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tescaro::reader {
namespace {

// Every message reads "Не удалось загрузить изображение <origin>: <reason>.",
// so the reasons need not agree with whatever the origin is.
[[noreturn]] void Refuse(ImageLoadFailure kind, const std::string& origin, const std::string& reason) {
    throw ImageLoadError(kind, "Не удалось загрузить изображение " + origin + ": " + reason + ".");
}

std::string SystemReason(int error) {
    switch (error) {
        case EACCES:
        case EPERM: return "нет доступа к файлу";
        case ELOOP: return "слишком много символических ссылок (возможно, ссылка указывает сама на себя)";
        case EIO: return "ошибка ввода-вывода при чтении";
        case ENAMETOOLONG: return "слишком длинное имя файла";
        default: return "системная ошибка " + std::to_string(error) + " (" + std::strerror(error) + ")";
    }
}

// Leptonica reports its failures on stderr; the loader and the reader report
// them to the caller instead, so its messages are switched off once.
void QuietLeptonica() {
    static const bool quiet = [] {
        setMsgSeverity(L_SEVERITY_NONE);
        return true;
    }();
    (void)quiet;
}

const char* FormatName(int format) {
    switch (format) {
        case IFF_BMP: return "BMP";
        case IFF_JFIF_JPEG: return "JPEG";
        case IFF_PNG: return "PNG";
        case IFF_PNM: return "PNM";
        case IFF_PS: return "PostScript";
        case IFF_GIF: return "GIF";
        case IFF_JP2: return "JPEG 2000";
        case IFF_WEBP: return "WebP";
        case IFF_LPDF: return "PDF";
        case IFF_SPIX: return "SPIX";
        default: return L_FORMAT_IS_TIFF(format) ? "TIFF" : "неизвестный";
    }
}

bool IsSupported(int format) {
    return format == IFF_BMP || format == IFF_JFIF_JPEG || format == IFF_PNG || format == IFF_PNM ||
           L_FORMAT_IS_TIFF(format);
}

std::uint32_t ReadLittle(const std::uint8_t* p, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
    return value;
}

struct DeclaredSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// Leptonica gets a BMP's size by decoding the whole image, so the header is read
// here: the size must be known before anything is allocated, and a file shorter
// than its uncompressed rows is cut.
DeclaredSize ReadBmpHeader(const std::uint8_t* data, std::size_t size, const std::string& origin) {
    if (size < 26) Refuse(ImageLoadFailure::Truncated, origin, "изображение BMP обрезано (нет заголовка)");
    const std::uint32_t pixelOffset = ReadLittle(data + 10, 4);
    const std::uint32_t infoSize = ReadLittle(data + 14, 4);
    DeclaredSize declared;
    std::int64_t bitsPerPixel = 0;
    std::uint32_t compression = 0;
    if (infoSize == 12) {
        declared.width = ReadLittle(data + 18, 2);
        declared.height = ReadLittle(data + 20, 2);
        bitsPerPixel = ReadLittle(data + 24, 2);
    } else if (infoSize >= 40 && size >= 34) {
        declared.width = static_cast<std::int32_t>(ReadLittle(data + 18, 4));
        declared.height = static_cast<std::int32_t>(ReadLittle(data + 22, 4));
        bitsPerPixel = ReadLittle(data + 28, 2);
        compression = ReadLittle(data + 30, 4);
    } else {
        Refuse(ImageLoadFailure::Truncated, origin, "изображение BMP повреждено (неизвестный заголовок)");
    }
    declared.width = std::abs(declared.width);
    declared.height = std::abs(declared.height);  // negative height: rows stored top down
    if (declared.width == 0 || declared.height == 0)
        Refuse(ImageLoadFailure::Truncated, origin, "изображение BMP повреждено (нулевой размер)");
    if (declared.width <= kMaxImageSide && declared.height <= kMaxImageSide && compression == 0 &&
        bitsPerPixel > 0 && bitsPerPixel <= 32) {
        const std::int64_t rowBytes = (declared.width * bitsPerPixel + 31) / 32 * 4;
        if (static_cast<std::int64_t>(pixelOffset) + rowBytes * declared.height > static_cast<std::int64_t>(size))
            Refuse(ImageLoadFailure::Truncated, origin, "изображение BMP обрезано");
    }
    return declared;
}

// The size stands in the PNG's first chunk; read here so that an absurd size is
// refused even when the rest of the file is missing or damaged.
DeclaredSize ReadPngHeader(const std::uint8_t* data, std::size_t size, const std::string& origin) {
    if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0)
        Refuse(ImageLoadFailure::Truncated, origin, "изображение PNG обрезано или повреждено (нет заголовка)");
    const auto big = [&](std::size_t at) {
        return static_cast<std::int64_t>((std::uint32_t{data[at]} << 24) | (std::uint32_t{data[at + 1]} << 16) |
                                         (std::uint32_t{data[at + 2]} << 8) | data[at + 3]);
    };
    return {big(16), big(20)};
}

void CheckLimits(const DeclaredSize& declared, const std::string& origin) {
    if (declared.width > kMaxImageSide || declared.height > kMaxImageSide ||
        declared.width * declared.height > kMaxImagePixels) {
        Refuse(ImageLoadFailure::TooLarge, origin,
               "размер " + std::to_string(declared.width) + " × " + std::to_string(declared.height) +
                   " точек больше допустимого (не более " + std::to_string(kMaxImagePixels / 1'000'000) +
                   " мегапикселей и не более " + std::to_string(kMaxImageSide) + " точек по стороне)");
    }
}

// libjpeg fills a cut stream with grey and only warns; a stream that warned and
// has no end-of-image marker at its end is taken as cut.
bool EndsWithJpegTrailer(const std::uint8_t* data, std::size_t size) {
    while (size > 2 && data[size - 1] == 0) --size;  // some writers pad with zeros
    return size >= 2 && data[size - 2] == 0xFF && data[size - 1] == 0xD9;
}

PixPtr Decode(const std::uint8_t* data, std::size_t size, const std::string& origin) {
    QuietLeptonica();
    if (size == 0 || data == nullptr) Refuse(ImageLoadFailure::NotAnImage, origin, "данные пусты");

    // Format detection looks at a fixed number of leading bytes; give it a padded copy.
    std::array<std::uint8_t, 16> head{};
    std::copy_n(data, std::min(size, head.size()), head.begin());
    l_int32 format = IFF_UNKNOWN;
    if (findFileFormatBuffer(head.data(), &format) != 0 || format == IFF_UNKNOWN)
        Refuse(ImageLoadFailure::NotAnImage, origin, "данные не являются изображением (формат не распознан)");
    const std::string formatName = FormatName(format);
    if (!IsSupported(format))
        Refuse(ImageLoadFailure::Unsupported, origin,
               "формат " + formatName + " не поддерживается (поддерживаются JPEG, PNG, TIFF, BMP и PNM)");

    const std::string damaged = "изображение " + formatName + " обрезано или повреждено";
    DeclaredSize declared;
    if (format == IFF_BMP) {
        declared = ReadBmpHeader(data, size, origin);
    } else if (format == IFF_PNG) {
        declared = ReadPngHeader(data, size, origin);
    } else {
        l_int32 w = 0, h = 0, bps = 0, spp = 0, colormapped = 0, headerFormat = 0;
        if (pixReadHeaderMem(data, size, &headerFormat, &w, &h, &bps, &spp, &colormapped) != 0 || w <= 0 || h <= 0)
            Refuse(ImageLoadFailure::Truncated, origin, damaged);
        declared = {w, h};
    }
    CheckLimits(declared, origin);

    PIX* pix = nullptr;
    switch (format) {
        case IFF_JFIF_JPEG: {
            l_int32 warnings = 0;
            pix = pixReadMemJpeg(data, size, 0, 1, &warnings, 0);
            if (pix != nullptr && warnings > 0 && !EndsWithJpegTrailer(data, size)) pixDestroy(&pix);
            break;
        }
        case IFF_PNG: pix = pixReadMemPng(data, size); break;
        case IFF_PNM: pix = pixReadMemPnm(data, size); break;
        case IFF_BMP: pix = pixReadMemBmp(data, size); break;
        default: pix = pixReadMemTiff(data, size, 0); break;
    }
    if (pix == nullptr) Refuse(ImageLoadFailure::Truncated, origin, damaged);
    return PixPtr(pix);
}

struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

PixPtr LoadImageFile(const std::string& utf8Path) {
    if (utf8Path.empty()) throw ImageLoadError(ImageLoadFailure::EmptyName, "Не удалось загрузить изображение: не указано имя файла.");
    const std::string origin = "из файла «" + utf8Path + "»";

    struct stat info {};
    if (::stat(utf8Path.c_str(), &info) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) Refuse(ImageLoadFailure::Missing, origin, "файл не найден");
        Refuse(ImageLoadFailure::Unreadable, origin, SystemReason(error));
    }
    if (S_ISDIR(info.st_mode)) Refuse(ImageLoadFailure::IsFolder, origin, "это папка, а не файл");
    // A pipe or a device could block or never end; only regular files are read.
    if (!S_ISREG(info.st_mode)) Refuse(ImageLoadFailure::Unreadable, origin, "это не обычный файл");

    FileDescriptor file;
    file.fd = ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file.fd < 0) Refuse(ImageLoadFailure::Unreadable, origin, SystemReason(errno));
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
        Refuse(ImageLoadFailure::Unreadable, origin, "это не обычный файл");
    if (info.st_size > kMaxImageFileBytes)
        Refuse(ImageLoadFailure::TooLarge, origin,
               "файл занимает " + std::to_string(info.st_size >> 20) + " МБ, больше допустимого (не более " +
                   std::to_string(kMaxImageFileBytes >> 20) + " МБ)");

    // Read to the end rather than trusting st_size: some files report 0.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (static_cast<std::int64_t>(bytes.size()) > kMaxImageFileBytes)
                Refuse(ImageLoadFailure::TooLarge, origin,
                       "файл больше допустимого (не более " + std::to_string(kMaxImageFileBytes >> 20) + " МБ)");
            bytes.resize(bytes.size() * 2);
        }
        const ssize_t got = ::read(file.fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            Refuse(ImageLoadFailure::Unreadable, origin, SystemReason(errno));
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled == 0) Refuse(ImageLoadFailure::NotAnImage, origin, "файл пуст");
    return Decode(bytes.data(), filled, origin);
}

PixPtr LoadImageMemory(const std::uint8_t* data, std::size_t size) {
    return Decode(data, size, "из памяти");
}

}  // namespace tescaro::reader
