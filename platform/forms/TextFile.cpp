#include "platform/forms/TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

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
    RemoveTemporary();
}

void TTextFile::RemoveTemporary() noexcept {
    if (temporaryPath_.empty()) return;
    ::unlink(temporaryPath_.c_str());
    temporaryPath_.clear();
}

void TTextFile::Assign(std::string path) { path_ = std::move(path); }

void TTextFile::Rewrite() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
    RemoveTemporary();
    buffer_.clear();
    const int descriptor = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) throw EInOutError(errno);
    descriptor_ = descriptor;
    buffer_.reserve(kBufferSize);
}

void TTextFile::RewriteReplacing() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
    RemoveTemporary();
    buffer_.clear();
    // A hidden name in the same folder, so the final rename stays on one file system.
    const auto slash = path_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path_.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    std::string temporary = folder + "." + name + ".XXXXXX";
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) throw EInOutError(errno);
    // mkstemp makes the file private; the export gets the mode a new file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(descriptor, 0666 & ~mask);
    ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    descriptor_ = descriptor;
    temporaryPath_ = std::move(temporary);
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
    if (failure == 0 && !temporaryPath_.empty()) {
        if (::rename(temporaryPath_.c_str(), path_.c_str()) == 0) temporaryPath_.clear();
        else failure = errno;
    }
    if (failure != 0) {
        RemoveTemporary();
        throw EInOutError(failure);
    }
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
