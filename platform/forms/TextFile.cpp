#include "platform/forms/TextFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
// Large enough that a long export goes out in few system calls.
constexpr std::size_t kBufferSize = 64 * 1024;
}  // namespace

EInOutError::EInOutError(int errorCode)
    : Exception("I/O error " + std::to_string(errorCode) + ": " + std::strerror(errorCode)), errorCode_(errorCode) {}

TTextFile::~TTextFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

void TTextFile::Assign(std::string path) { path_ = std::move(path); }

void TTextFile::Rewrite() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
    buffer_.clear();
    // The file itself, opened in place: what readers of the name see is this
    // file from the open on, cut to length 0 until the text reaches it.
    const int descriptor = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) throw EInOutError(errno);
    descriptor_ = descriptor;
    buffer_.reserve(kBufferSize);
}

void TTextFile::Write(std::string_view text) {
    if (descriptor_ < 0) throw EInOutError(EBADF);
    if (buffer_.size() + text.size() <= kBufferSize) {
        buffer_.insert(buffer_.end(), text.begin(), text.end());
        return;
    }
    Flush();
    if (text.size() >= kBufferSize) {
        WriteOut(text);
    } else {
        buffer_.insert(buffer_.end(), text.begin(), text.end());
    }
}

void TTextFile::Close() {
    if (descriptor_ < 0) throw EInOutError(EBADF);
    int failure = 0;
    try {
        Flush();
    } catch (const EInOutError& e) {
        failure = e.ErrorCode();
    }
    const int descriptor = descriptor_;
    descriptor_ = -1;
    if (::close(descriptor) != 0 && failure == 0) failure = errno;
    if (failure != 0) throw EInOutError(failure);
}

void TTextFile::Flush() {
    if (buffer_.empty()) return;
    WriteOut(std::string_view(buffer_.data(), buffer_.size()));
    buffer_.clear();
}

void TTextFile::WriteOut(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw EInOutError(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}
