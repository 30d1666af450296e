#include "sdk/scan/WorkerProtocol.h"

#include <cstring>

namespace tescaro::scan::worker {

Header DecodeHeader(const std::uint8_t* bytes) {
    std::uint32_t kind = 0;
    std::uint32_t length = 0;
    std::memcpy(&kind, bytes, 4);
    std::memcpy(&length, bytes + 4, 4);
    return {static_cast<Kind>(kind), length};
}

void EncodeHeader(Kind kind, std::uint32_t length, std::uint8_t* bytes) {
    const auto type = static_cast<std::uint32_t>(kind);
    std::memcpy(bytes, &type, 4);
    std::memcpy(bytes + 4, &length, 4);
}

Writer::Writer(Kind kind) : kind_(kind), bytes_(kHeaderSize) {}

Writer& Writer::Int(std::int32_t value) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + 4);
    std::memcpy(bytes_.data() + at, &value, 4);
    return *this;
}

Writer& Writer::Text(std::string_view text) {
    Int(static_cast<std::int32_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
}

Writer& Writer::Parameters(const SANE_Parameters& p) {
    return Int(static_cast<std::int32_t>(p.format))
        .Int(p.last_frame)
        .Int(p.bytes_per_line)
        .Int(p.pixels_per_line)
        .Int(p.lines)
        .Int(p.depth);
}

const std::vector<std::uint8_t>& Writer::Finish() {
    EncodeHeader(kind_, static_cast<std::uint32_t>(bytes_.size() - kHeaderSize), bytes_.data());
    return bytes_;
}

std::int32_t Reader::Int() {
    if (!ok_ || size_ - position_ < 4) {
        ok_ = false;
        return 0;
    }
    std::int32_t value = 0;
    std::memcpy(&value, data_ + position_, 4);
    position_ += 4;
    return value;
}

std::string Reader::Text() {
    const std::int32_t length = Int();
    if (!ok_ || length < 0 || size_ - position_ < static_cast<std::size_t>(length)) {
        ok_ = false;
        return {};
    }
    std::string text(reinterpret_cast<const char*>(data_ + position_), static_cast<std::size_t>(length));
    position_ += static_cast<std::size_t>(length);
    return text;
}

SANE_Parameters Reader::Parameters() {
    SANE_Parameters p{};
    p.format = static_cast<SANE_Frame>(Int());
    p.last_frame = Int();
    p.bytes_per_line = Int();
    p.pixels_per_line = Int();
    p.lines = Int();
    p.depth = Int();
    return p;
}

}  // namespace tescaro::scan::worker
