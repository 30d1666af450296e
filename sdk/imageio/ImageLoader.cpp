#include "sdk/imageio/ImageLoader.h"

#include "sdk/imageio/DecoderModules.h"
#include "sdk/imageio/Decoding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

namespace tescaro::imageio {
namespace {

using detail::Decoding;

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

std::string KindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "это канал (FIFO), а не обычный файл";
    if (S_ISSOCK(mode)) return "это сокет, а не обычный файл";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "это устройство, а не обычный файл";
    return "это не обычный файл";
}

enum class Kind { Png, Jpeg, Tiff, Bmp, Pnm, Webp, Heif, Pdf, Gif, Jpeg2000, PostScript, Unknown };

bool StartsWith(const std::uint8_t* data, std::size_t size, std::string_view prefix) {
    return size >= prefix.size() && std::memcmp(data, prefix.data(), prefix.size()) == 0;
}

Kind Sniff(const std::uint8_t* data, std::size_t size) {
    using namespace std::string_view_literals;
    if (StartsWith(data, size, "\x89PNG\r\n\x1a\n"sv)) return Kind::Png;
    if (StartsWith(data, size, "\xff\xd8\xff"sv)) return Kind::Jpeg;
    if (StartsWith(data, size, "II*\0"sv) || StartsWith(data, size, "MM\0*"sv) || StartsWith(data, size, "II+\0"sv) ||
        StartsWith(data, size, "MM\0+"sv))
        return Kind::Tiff;
    if (StartsWith(data, size, "BM"sv)) return Kind::Bmp;
    if (size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '7') return Kind::Pnm;
    if (size >= 12 && StartsWith(data, size, "RIFF"sv) && std::memcmp(data + 8, "WEBP", 4) == 0) return Kind::Webp;
    if (detail::IsHeifFileType(data, size)) return Kind::Heif;
    // A PDF may have a few bytes before its header.
    const std::string_view head(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 1024));
    if (head.find("%PDF-") != std::string_view::npos) return Kind::Pdf;
    if (StartsWith(data, size, "GIF8"sv)) return Kind::Gif;
    if (StartsWith(data, size, "\0\0\0\x0cjP  "sv) || StartsWith(data, size, "\xff\x4f\xff\x51"sv))
        return Kind::Jpeg2000;
    if (StartsWith(data, size, "%!PS"sv)) return Kind::PostScript;
    return Kind::Unknown;
}

LoadedImage Decode(const std::uint8_t* data, std::size_t size, const std::string& origin, const LoadOptions& asked) {
    if (size == 0 || data == nullptr) Refuse(ImageLoadFailure::NotAnImage, origin, "данные пусты");
    LoadOptions options = asked;
    options.maxPages = std::clamp(options.maxPages, 1, kMaxPages);
    Decoding d(data, size, origin, options);
    const detail::LeptonicaMessages leptonica(d);
    LoadedImage image;
    const char* const supported = "поддерживаются JPEG, PNG, TIFF, BMP, PNM, WebP, HEIF и PDF";
    switch (Sniff(data, size)) {
        case Kind::Png: detail::DecodePng(d, image); break;
        case Kind::Jpeg: detail::DecodeJpeg(d, image); break;
        case Kind::Tiff: detail::DecodeTiff(d, image); break;
        case Kind::Bmp: detail::DecodeWithLeptonica(d, image, true); break;
        case Kind::Pnm: detail::DecodeWithLeptonica(d, image, false); break;
        case Kind::Webp: detail::DecodeWebp(d, image); break;
        case Kind::Heif: detail::DecodeInModule(detail::ModuleDecoder::Heif, d, image); break;
        case Kind::Pdf: detail::DecodeInModule(detail::ModuleDecoder::Pdf, d, image); break;
        case Kind::Gif:
            Refuse(ImageLoadFailure::Unsupported, origin,
                   std::string("формат GIF не поддерживается (") + supported + ")");
        case Kind::Jpeg2000:
            Refuse(ImageLoadFailure::Unsupported, origin,
                   std::string("формат JPEG 2000 не поддерживается (") + supported + ")");
        case Kind::PostScript:
            Refuse(ImageLoadFailure::Unsupported, origin,
                   std::string("формат PostScript не поддерживается (") + supported + ")");
        case Kind::Unknown:
            Refuse(ImageLoadFailure::NotAnImage, origin, "данные не являются изображением (формат не распознан)");
    }
    if (image.pages.empty()) d.Damaged(image.format);
    image.pagesInFile = std::max(image.pagesInFile, static_cast<int>(image.pages.size()));
    return image;
}

struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

bool detail::IsHeifFileType(const std::uint8_t* data, std::size_t size) {
    // The major brands libheif 1.15 calls HEIF, readable or not
    // (heif_check_filetype's yes_supported and yes_unsupported); "mif1"
    // alone is only a maybe there, and so no HEIF here either.
    static constexpr std::string_view kBrands[] = {"heic", "heix", "avif", "avis", "heim", "heis",
                                                   "hevc", "hevm", "hevs", "hevx", "msf1", "vvic"};
    if (size < 12 || std::memcmp(data + 4, "ftyp", 4) != 0) return false;
    const std::string_view major(reinterpret_cast<const char*>(data + 8), 4);
    return std::find(std::begin(kBrands), std::end(kBrands), major) != std::end(kBrands);
}

std::string_view detail::SniffedFormat(const std::uint8_t* data, std::size_t size) {
    switch (Sniff(data, size)) {
        case Kind::Png: return "PNG";
        case Kind::Jpeg: return "JPEG";
        case Kind::Tiff: return "TIFF";
        case Kind::Bmp: return "BMP";
        case Kind::Pnm: return "PNM";
        case Kind::Webp: return "WebP";
        case Kind::Heif: return "HEIF";
        case Kind::Pdf: return "PDF";
        default: return {};
    }
}

LoadedImage LoadImageFile(const std::string& utf8Path, const LoadOptions& options) {
    if (utf8Path.empty())
        throw ImageLoadError(ImageLoadFailure::EmptyName, "Не удалось загрузить изображение: не указано имя файла.");
    const std::string origin = "из файла «" + utf8Path + "»";

    // Opened without waiting (a FIFO with no writer, a device), then looked at:
    // only a regular file is read, so nothing here can block.
    FileDescriptor file;
    file.fd = ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat info {};
    if (file.fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) Refuse(ImageLoadFailure::Missing, origin, "файл не найден");
        // A name that cannot be opened may still be a folder or a socket.
        if (::stat(utf8Path.c_str(), &info) == 0) {
            if (S_ISDIR(info.st_mode)) Refuse(ImageLoadFailure::IsFolder, origin, "это папка, а не файл");
            if (!S_ISREG(info.st_mode)) Refuse(ImageLoadFailure::Unreadable, origin, KindOf(info.st_mode));
        }
        Refuse(ImageLoadFailure::Unreadable, origin, SystemReason(error));
    }
    if (::fstat(file.fd, &info) != 0) Refuse(ImageLoadFailure::Unreadable, origin, SystemReason(errno));
    if (S_ISDIR(info.st_mode)) Refuse(ImageLoadFailure::IsFolder, origin, "это папка, а не файл");
    if (!S_ISREG(info.st_mode)) Refuse(ImageLoadFailure::Unreadable, origin, KindOf(info.st_mode));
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
    return Decode(bytes.data(), filled, origin, options);
}

LoadedImage LoadImageMemory(const std::uint8_t* data, std::size_t size, const LoadOptions& options) {
    return Decode(data, size, "из памяти", options);
}

}  // namespace tescaro::imageio
