#include "sdk/tool/ProgressLine.h"

namespace tescaro::tool {

ProgressLine::ProgressLine(std::FILE* stream, bool enabled, std::size_t total) noexcept
    : stream_(stream), enabled_(enabled), total_(total) {}

ProgressLine::~ProgressLine() { Clear(); }

void ProgressLine::Count(bool failed) noexcept {
    ++done_;
    if (failed) ++failed_;
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (shown_ && done_ != total_ && now - lastDrawn_ < std::chrono::milliseconds(100)) return;
    lastDrawn_ = now;
    // \r back to the start, \033[K erases what a longer line left.
    std::fprintf(stream_, "\rtescaro-recognize: %zu/%zu", done_, total_);
    if (failed_ != 0) std::fprintf(stream_, ", %zu failed", failed_);
    std::fputs("\033[K", stream_);
    std::fflush(stream_);
    shown_ = true;
}

void ProgressLine::Clear() noexcept {
    if (!shown_) return;
    std::fputs("\r\033[K", stream_);
    std::fflush(stream_);
    shown_ = false;
}

}  // namespace tescaro::tool
