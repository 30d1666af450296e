#include "sdk/imageio/Decoding.h"

#include <time.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>

namespace tescaro::imageio::detail {

void Decoding::Note(const std::string& message) {
    // A damaged file can make a decoder repeat itself thousands of times;
    // the first lines say what went wrong.
    constexpr std::size_t kKept = 600;
    if (notes_.size() >= kKept) return;
    std::string line = message;
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    if (line.empty()) return;
    if (!notes_.empty()) notes_ += "; ";
    notes_ += line.substr(0, kKept - std::min(kKept, notes_.size()));
}

namespace {
constexpr std::string_view kDecoderSaid = " (декодер сообщил: ";
}  // namespace

void Decoding::Refuse(ImageLoadFailure kind, const std::string& reason) const {
    std::string message = "Не удалось загрузить изображение " + origin + ": " + reason;
    if (!notes_.empty()) message += std::string(kDecoderSaid) + notes_ + ")";
    throw ImageLoadError(kind, message + ".");
}

std::string Decoding::WithNotes(const std::string& message) const {
    if (notes_.empty()) return message;
    std::string text = message;
    if (!text.empty() && text.back() == '.') text.pop_back();
    if (!text.empty() && text.back() == ')' && text.find(kDecoderSaid) != std::string::npos) {
        text.pop_back();
        return text + "; " + notes_ + ").";
    }
    return text + std::string(kDecoderSaid) + notes_ + ").";
}

void Decoding::Damaged(const std::string& format) const {
    Refuse(ImageLoadFailure::Truncated, "изображение " + format + " обрезано или повреждено");
}

std::chrono::nanoseconds Decoding::ThreadTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

void Decoding::RefuseTooLong() const {
    const auto tenths = (options.timeLimit.count() + 50) / 100;
    Refuse(ImageLoadFailure::TooLarge,
           "изображение слишком сложное: его чтение заняло бы больше " + std::to_string(tenths / 10) +
               (tenths % 10 ? "," + std::to_string(tenths % 10) : "") + " с (предел времени)");
}

void Decoding::CheckSize(std::int64_t width, std::int64_t height) const {
    if (width <= 0 || height <= 0) Refuse(ImageLoadFailure::Truncated, "изображение повреждено (нулевой размер)");
    const std::int64_t pixels = std::min(kMaxImagePixels, options.maxPixels);
    if (width > kMaxImageSide || height > kMaxImageSide || width * height > pixels) {
        Refuse(ImageLoadFailure::TooLarge, "размер " + std::to_string(width) + " × " + std::to_string(height) +
                                               " точек больше допустимого (не более " +
                                               std::to_string(pixels / 1'000'000) + " мегапикселей и не более " +
                                               std::to_string(kMaxImageSide) + " точек по стороне)");
    }
}

namespace {

thread_local Decoding* t_leptonicaNotes = nullptr;

void OnLeptonicaMessage(const char* message) {
    if (t_leptonicaNotes != nullptr && message != nullptr) t_leptonicaNotes->Note(message);
}

}  // namespace

LeptonicaMessages::LeptonicaMessages(Decoding& decoding) {
    static std::once_flag installed;
    std::call_once(installed, [] {
        leptSetStderrHandler(&OnLeptonicaMessage);
        setMsgSeverity(L_SEVERITY_WARNING);
    });
    t_leptonicaNotes = &decoding;
}

LeptonicaMessages::~LeptonicaMessages() { t_leptonicaNotes = nullptr; }

PageWriter::PageWriter(Decoding& decoding, std::int64_t width, std::int64_t height, int orientation, PageDepth depth)
    : width_(width),
      height_(height),
      orientation_(orientation >= 1 && orientation <= 8 ? orientation : 1),
      depth_(depth) {
    if (depth_ == PageDepth::Colour && decoding.WantsGray(width, height)) depth_ = PageDepth::Gray;
    const bool turned = orientation_ >= 5;
    const auto w = static_cast<l_int32>(turned ? height : width);
    const auto h = static_cast<l_int32>(turned ? width : height);
    const l_int32 bits = depth_ == PageDepth::Bits ? 1 : depth_ == PageDepth::Gray ? 8 : 32;
    // Rows the file leaves out stay white rather than undefined.
    pix_.reset(pixCreateNoInit(w, h, bits));
    if (!pix_) decoding.Refuse(ImageLoadFailure::TooLarge, "недостаточно памяти для изображения");
    if (depth_ == PageDepth::Bits)
        pixClearAll(pix_.get());
    else if (depth_ == PageDepth::Colour && orientation_ == 1)
        written_.assign(static_cast<std::size_t>(h), false);
    else
        pixSetAll(pix_.get());
    if (depth_ == PageDepth::Colour) pixSetSpp(pix_.get(), 3);
    data_ = pixGetData(pix_.get());
    wpl_ = pixGetWpl(pix_.get());
}

TESCARO_PIXEL_LOOP void PageWriter::Place(std::int64_t x, std::int64_t y, l_uint32 value) {
    std::int64_t dx = x, dy = y;
    const std::int64_t w = width_, h = height_;
    switch (orientation_) {
        case 2: dx = w - 1 - x; break;
        case 3:
            dx = w - 1 - x;
            dy = h - 1 - y;
            break;
        case 4: dy = h - 1 - y; break;
        case 5:
            dx = y;
            dy = x;
            break;
        case 6:
            dx = h - 1 - y;
            dy = x;
            break;
        case 7:
            dx = h - 1 - y;
            dy = w - 1 - x;
            break;
        case 8:
            dx = y;
            dy = w - 1 - x;
            break;
        default: break;
    }
    l_uint32* line = data_ + dy * wpl_;
    switch (depth_) {
        case PageDepth::Colour: line[dx] = value; break;
        case PageDepth::Gray: SET_DATA_BYTE(line, dx, static_cast<l_uint8>(value)); break;
        case PageDepth::Bits:
            if (value) SET_DATA_BIT(line, dx);
            break;
    }
}

void PageWriter::Written(std::int64_t y) {
    if (!written_.empty()) written_[static_cast<std::size_t>(y)] = true;
}

l_uint32* PageWriter::ColourRow(std::int64_t y) {
    if (y < 0 || y >= height_ || orientation_ != 1 || depth_ != PageDepth::Colour) return nullptr;
    Written(y);
    return data_ + y * wpl_;
}

TESCARO_PIXEL_LOOP void PageWriter::PutRow(std::int64_t y, const std::uint8_t* row, int channels) {
    if (y < 0 || y >= height_) return;
    Written(y);
    const bool colourIn = channels >= 3;
    if (orientation_ == 1 && depth_ == PageDepth::Colour && colourIn) {
        l_uint32* line = data_ + y * wpl_;
        for (std::int64_t x = 0; x < width_; ++x, row += channels)
            line[x] = (l_uint32{row[0]} << L_RED_SHIFT) | (l_uint32{row[1]} << L_GREEN_SHIFT) |
                      (l_uint32{row[2]} << L_BLUE_SHIFT);
        return;
    }
    for (std::int64_t x = 0; x < width_; ++x, row += channels) {
        l_uint32 value = 0;
        if (depth_ == PageDepth::Colour) {
            const l_uint32 r = row[0], g = colourIn ? row[1] : row[0], b = colourIn ? row[2] : row[0];
            value = (r << L_RED_SHIFT) | (g << L_GREEN_SHIFT) | (b << L_BLUE_SHIFT);
        } else {
            const std::uint8_t grey = colourIn ? Luminance(row[0], row[1], row[2]) : row[0];
            value = depth_ == PageDepth::Gray ? grey : (grey < 128 ? 1 : 0);
        }
        Place(x, y, value);
    }
}

TESCARO_PIXEL_LOOP void PageWriter::PutBits(std::int64_t y, const std::uint8_t* row, bool oneIsBlack) {
    if (y < 0 || y >= height_) return;
    Written(y);
    for (std::int64_t x = 0; x < width_; ++x) {
        const bool one = (row[x >> 3] >> (7 - (x & 7))) & 1;
        const bool black = one == oneIsBlack;
        switch (depth_) {
            case PageDepth::Bits: Place(x, y, black ? 1 : 0); break;
            case PageDepth::Gray: Place(x, y, black ? 0 : 255); break;
            case PageDepth::Colour: Place(x, y, black ? 0 : 0xffffff00u); break;
        }
    }
}

void PageWriter::SetResolution(int xDpi, int yDpi) {
    if (xDpi <= 0 || yDpi <= 0) return;
    if (orientation_ >= 5) std::swap(xDpi, yDpi);
    pixSetResolution(pix_.get(), xDpi, yDpi);
}

TESCARO_PIXEL_LOOP PixPtr PageWriter::Finish() {
    // White as pixSetAll makes it: every bit set.
    for (std::size_t y = 0; y < written_.size(); ++y)
        if (!written_[y]) std::fill_n(data_ + static_cast<std::int64_t>(y) * wpl_, wpl_, ~l_uint32{0});
    written_.clear();
    return std::move(pix_);
}

namespace {

struct ExifReader {
    const std::uint8_t* data;
    std::size_t size;
    bool little;
    std::uint32_t At(std::size_t offset, int bytes) const {
        if (offset + static_cast<std::size_t>(bytes) > size) return 0;
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            const std::uint32_t byte = data[offset + static_cast<std::size_t>(little ? bytes - 1 - i : i)];
            value = (value << 8) | byte;
        }
        return value;
    }
};

}  // namespace

int ExifOrientation(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr) return 1;
    if (size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0) {
        data += 6;
        size -= 6;
    }
    if (size < 8) return 1;
    ExifReader exif{data, size, data[0] == 'I'};
    if (!((data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M')) || exif.At(2, 2) != 42) return 1;
    const std::size_t ifd = exif.At(4, 4);
    const std::uint32_t entries = exif.At(ifd, 2);
    for (std::uint32_t i = 0; i < entries && i < 1000; ++i) {
        const std::size_t entry = ifd + 2 + std::size_t{i} * 12;
        if (entry + 12 > size) break;
        if (exif.At(entry, 2) != 0x0112) continue;
        // SHORT, count 1: the value sits in the first two bytes of the field.
        const std::uint32_t value = exif.At(entry + 2, 2) == 3 ? exif.At(entry + 8, 2) : 0;
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    return 1;
}

PixPtr Upright(Decoding& decoding, PixPtr pix, int orientation) {
    if (orientation <= 1 || orientation > 8 || !pix) return pix;
    PIX* s = pix.get();
    PixPtr out;
    switch (orientation) {
        case 2: out.reset(pixFlipLR(nullptr, s)); break;
        case 3: out.reset(pixRotate180(nullptr, s)); break;
        case 4: out.reset(pixFlipTB(nullptr, s)); break;
        case 5: {
            PixPtr turned(pixRotate90(s, 1));
            if (turned) out.reset(pixFlipLR(nullptr, turned.get()));
            break;
        }
        case 6: out.reset(pixRotate90(s, 1)); break;
        case 7: {
            PixPtr turned(pixRotate90(s, -1));
            if (turned) out.reset(pixFlipLR(nullptr, turned.get()));
            break;
        }
        case 8: out.reset(pixRotate90(s, -1)); break;
        default: break;
    }
    if (!out) decoding.Refuse(ImageLoadFailure::TooLarge, "недостаточно памяти для изображения");
    return out;
}

}  // namespace tescaro::imageio::detail

namespace tescaro::imageio::detail {

void WrittenPages::Begin(std::int64_t width, std::int64_t height, int dpi) {
    writer_.emplace(d_, width, height, 1, PageDepth::Colour);
    dpi_ = dpi;
}

void WrittenPages::End() {
    writer_->SetResolution(dpi_, dpi_);
    image_.pages.push_back(writer_->Finish());
    writer_.reset();
}

}  // namespace tescaro::imageio::detail
