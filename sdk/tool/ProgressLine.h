#pragma once
// The progress line on standard error: "tescaro-recognize: 37/216, 1 failed",
// rewritten in place. Shown only when the stream is a terminal, so that logs
// and pipes get nothing but the errors.

#include <chrono>
#include <cstddef>
#include <cstdio>

namespace tescaro::tool {

class ProgressLine {
public:
    // Shows progress on `stream` if `enabled` (the caller asks isatty).
    ProgressLine(std::FILE* stream, bool enabled, std::size_t total) noexcept;
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    // Clears the line.
    ~ProgressLine();

    // Counts one file done. The line is redrawn at most ten times a second,
    // and always for the last file.
    void Count(bool failed) noexcept;
    // Clears the line so that a message can be written on the stream; the
    // next Count draws it again.
    void Clear() noexcept;

private:
    std::FILE* const stream_;
    const bool enabled_;
    const std::size_t total_;
    std::size_t done_ = 0, failed_ = 0;
    bool shown_ = false;
    std::chrono::steady_clock::time_point lastDrawn_{};
};

}  // namespace tescaro::tool
