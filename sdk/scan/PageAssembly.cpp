#include "sdk/scan/PageAssembly.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace tescaro::scan {

namespace {

// Sample i of a line, scaled to 8 bits.
inline std::uint8_t Sample(const std::uint8_t* line, std::size_t i, int depth) {
    switch (depth) {
        case 1: return (line[i / 8] & (0x80u >> (i % 8))) ? 255 : 0;
        case 8: return line[i];
        default: {
            std::uint16_t value;
            std::memcpy(&value, line + 2 * i, sizeof value);
            return static_cast<std::uint8_t>(value >> 8);
        }
    }
}

std::size_t BytesNeeded(std::size_t samplesPerLine, int depth) {
    return (samplesPerLine * static_cast<std::size_t>(depth) + 7) / 8;
}

constexpr std::array<int, 3> kShifts{L_RED_SHIFT, L_GREEN_SHIFT, L_BLUE_SHIFT};

// Maps a fresh page's memory in one call rather than one fault a page as the
// lines arrive; a noticeable share of a page's time on virtual machines.
// Kernels without MADV_POPULATE_WRITE refuse it, and the faults happen anyway.
void PrefaultPages(void* data, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
    const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = (reinterpret_cast<std::uintptr_t>(data) + pageSize - 1) & ~(pageSize - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(pageSize - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)size;
#endif
}

}  // namespace

bool PageBuilder::BeginFrame(const SANE_Parameters& p, std::string& error) {
    Kind kind = Kind::None;
    int colour = -1;
    switch (p.format) {
        case SANE_FRAME_GRAY: kind = Kind::Gray; break;
        case SANE_FRAME_RGB: kind = Kind::Rgb; break;
        case SANE_FRAME_RED:
            kind = Kind::ThreePass;
            colour = 0;
            break;
        case SANE_FRAME_GREEN:
            kind = Kind::ThreePass;
            colour = 1;
            break;
        case SANE_FRAME_BLUE:
            kind = Kind::ThreePass;
            colour = 2;
            break;
        default: break;
    }
    if (kind == Kind::None) {
        error = "сканер передал кадр неизвестного вида";
        return false;
    }
    if (framesDone_ > 0 && (kind != Kind::ThreePass || kind_ != Kind::ThreePass)) {
        error = "сканер передал лишний кадр";
        return false;
    }
    if (colour >= 0 && (coloursSeen_ & (1u << colour))) {
        error = "кадры трёхпроходного сканирования не образуют красный, зелёный и синий";
        return false;
    }
    if (p.depth != 1 && p.depth != 8 && p.depth != 16) {
        error = "неподдерживаемая глубина цвета: " + std::to_string(p.depth) + " бит";
        return false;
    }
    if (p.pixels_per_line <= 0 || p.bytes_per_line <= 0) {
        error = "сканер сообщил пустую ширину строки";
        return false;
    }
    const auto width = static_cast<std::size_t>(p.pixels_per_line);
    if (static_cast<std::size_t>(p.bytes_per_line) < BytesNeeded(width * (kind == Kind::Rgb ? 3 : 1), p.depth)) {
        error = "длина строки меньше, чем нужно для её точек";
        return false;
    }
    if (framesDone_ > 0 && width != width_) {
        error = "кадры трёхпроходного сканирования разной ширины";
        return false;
    }
    kind_ = kind;
    frame_ = p;
    width_ = width;
    if (colour >= 0) {
        coloursSeen_ |= 1u << colour;
        channelShift_ = kShifts[static_cast<std::size_t>(colour)];
    }
    rowsThisFrame_ = 0;
    partial_.clear();
    inFrame_ = true;
    if (!page_ && !EnsureRows(p.lines > 0 ? static_cast<std::size_t>(p.lines) : 256, error)) return false;
    return true;
}

bool PageBuilder::EnsureRows(std::size_t rows, std::string& error) {
    const std::size_t capacity = page_ ? static_cast<std::size_t>(pixGetHeight(page_.get())) : 0;
    if (rows <= capacity) return true;
    const l_int32 depth = kind_ == Kind::Gray ? (frame_.depth == 1 ? 1 : 8) : 32;
    const std::size_t wordsPerLine = (width_ * static_cast<std::size_t>(depth) + 31) / 32;
    // Grow by half again, so a page of unknown length costs few copies.
    const std::size_t wanted = page_ ? std::max(rows, capacity + capacity / 2) : rows;
    if (wanted * wordsPerLine * 4 > maxPageBytes_ || wanted > 1000000 || width_ > 1000000) {
        error = "страница слишком велика";
        return false;
    }
    // Lines are written whole as they arrive, so the page needs no clearing,
    // except for three-pass pages whose channels are merged into it.
    PixPtr grown(kind_ == Kind::ThreePass
                     ? pixCreate(static_cast<l_int32>(width_), static_cast<l_int32>(wanted), depth)
                     : pixCreateNoInit(static_cast<l_int32>(width_), static_cast<l_int32>(wanted), depth));
    if (!grown) {
        error = "недостаточно памяти для изображения";
        return false;
    }
    PrefaultPages(pixGetData(grown.get()), wanted * wordsPerLine * 4);
    if (page_) std::memcpy(pixGetData(grown.get()), pixGetData(page_.get()), capacity * wordsPerLine * 4);
    page_ = std::move(grown);
    return true;
}

void PageBuilder::ConvertLine(const std::uint8_t* src, std::size_t row) {
    const auto wpl = static_cast<std::size_t>(pixGetWpl(page_.get()));
    l_uint32* line = pixGetData(page_.get()) + row * wpl;
    const int depth = frame_.depth;
    if (kind_ == Kind::Gray) line[wpl - 1] = 0;  // the padding after the last pixel stays clear
    switch (kind_) {
        case Kind::Gray:
            if (depth == 1) {
                // SANE and Leptonica agree: most significant bit first, 1 is black.
                const std::size_t bytes = (width_ + 7) / 8;
                for (std::size_t k = 0; k < bytes; ++k) {
                    std::uint8_t byte = src[k];
                    if (k + 1 == bytes && width_ % 8 != 0)
                        byte = static_cast<std::uint8_t>(byte & (0xFFu << (8 - width_ % 8)));
                    SET_DATA_BYTE(line, static_cast<l_int32>(k), byte);
                }
            } else {
                for (std::size_t x = 0; x < width_; ++x)
                    SET_DATA_BYTE(line, static_cast<l_int32>(x), Sample(src, x, depth));
            }
            break;
        case Kind::Rgb:
            if (depth == 8) {
                for (std::size_t x = 0; x < width_; ++x, src += 3)
                    line[x] = (l_uint32{src[0]} << L_RED_SHIFT) | (l_uint32{src[1]} << L_GREEN_SHIFT) |
                              (l_uint32{src[2]} << L_BLUE_SHIFT);
            } else {
                for (std::size_t x = 0; x < width_; ++x)
                    line[x] = (l_uint32{Sample(src, 3 * x, depth)} << L_RED_SHIFT) |
                              (l_uint32{Sample(src, 3 * x + 1, depth)} << L_GREEN_SHIFT) |
                              (l_uint32{Sample(src, 3 * x + 2, depth)} << L_BLUE_SHIFT);
            }
            break;
        case Kind::ThreePass: {
            const l_uint32 keep = ~(l_uint32{0xFF} << channelShift_);
            for (std::size_t x = 0; x < width_; ++x)
                line[x] = (line[x] & keep) | (l_uint32{Sample(src, x, depth)} << channelShift_);
            break;
        }
        case Kind::None: break;
    }
}

bool PageBuilder::Append(const std::uint8_t* data, std::size_t size, std::string& error) {
    if (!inFrame_) return true;
    const auto bpl = static_cast<std::size_t>(frame_.bytes_per_line);
    const std::size_t announced = frame_.lines >= 0 ? static_cast<std::size_t>(frame_.lines) : SIZE_MAX;
    auto takeLine = [&](const std::uint8_t* line) {
        if (rowsThisFrame_ >= announced) return true;  // beyond what the device announced
        if (!EnsureRows(rowsThisFrame_ + 1, error)) return false;
        ConvertLine(line, rowsThisFrame_++);
        return true;
    };
    if (!partial_.empty()) {
        const std::size_t take = std::min(size, bpl - partial_.size());
        partial_.insert(partial_.end(), data, data + take);
        data += take;
        size -= take;
        if (partial_.size() < bpl) return true;
        if (!takeLine(partial_.data())) return false;
        partial_.clear();
    }
    for (; size >= bpl; data += bpl, size -= bpl)
        if (!takeLine(data)) return false;
    partial_.assign(data, data + size);
    return true;
}

void PageBuilder::EndFrame() {
    if (!inFrame_) return;
    inFrame_ = false;
    pageRows_ = framesDone_ == 0 ? rowsThisFrame_ : std::min(pageRows_, rowsThisFrame_);
    ++framesDone_;
}

PixPtr PageBuilder::Finish(std::string& error) {
    EndFrame();
    if (framesDone_ == 0 || !page_) {
        error = "сканер не передал ни одного кадра";
        return nullptr;
    }
    if (kind_ == Kind::ThreePass && coloursSeen_ != 0b111) {
        error = "трёхпроходное сканирование передало не все три цвета";
        return nullptr;
    }
    if (pageRows_ == 0) {
        error = "сканер не передал ни одной строки изображения";
        return nullptr;
    }
    const auto capacity = static_cast<std::size_t>(pixGetHeight(page_.get()));
    if (capacity > pageRows_ + pageRows_ / 4) {
        // Much more was allocated than arrived (a page of unknown length): copy to size.
        PixPtr exact(pixCreate(pixGetWidth(page_.get()), static_cast<l_int32>(pageRows_), pixGetDepth(page_.get())));
        if (!exact) {
            error = "недостаточно памяти для изображения";
            return nullptr;
        }
        std::memcpy(pixGetData(exact.get()), pixGetData(page_.get()),
                    pageRows_ * static_cast<std::size_t>(pixGetWpl(page_.get())) * 4);
        return exact;
    }
    // A few rows short of the allocation: the header decides what counts.
    pixSetHeight(page_.get(), static_cast<l_int32>(pageRows_));
    return std::move(page_);
}

PixPtr AssemblePage(const std::vector<Frame>& frames, std::string& error) {
    PageBuilder builder;
    for (const Frame& frame : frames) {
        if (!builder.BeginFrame(frame.parameters, error)) return nullptr;
        if (!builder.Append(frame.data.data(), frame.data.size(), error)) return nullptr;
        builder.EndFrame();
    }
    return builder.Finish(error);
}

PixPtr ConvertToMode(PixPtr page, ScanMode mode) {
    if (!page) return nullptr;
    const l_int32 depth = pixGetDepth(page.get());
    switch (mode) {
        case ScanMode::Color:
            if (depth == 32) return page;
            return PixPtr(pixConvertTo32(page.get()));
        case ScanMode::Gray:
            if (depth == 8) return page;
            if (depth == 32) return PixPtr(pixConvertRGBToLuminance(page.get()));
            return PixPtr(pixConvertTo8(page.get(), 0));
        case ScanMode::LineArt:
            if (depth == 1) return page;
            return PixPtr(pixConvertTo1(page.get(), 128));
    }
    return page;
}

}  // namespace tescaro::scan
