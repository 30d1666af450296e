#pragma once
// Buffered output of 8-bit text to a file, in the steps of the platform's
// text files: Assign a name, Rewrite (create, or cut to length 0), Write,
// Close. Each step that fails raises EInOutError with the OS's error code.
//
// The file written is the named file itself, never a replacement put in its
// place: a symbolic link is followed, and the file keeps its mode, owner and
// links. What a failed Write or Close leaves in it is what reached the file.

#include "platform/com/Exceptions.h"

#include <string>
#include <string_view>
#include <vector>

class EInOutError : public Exception {
public:
    // The message is "I/O error <code>: <the OS's text>".
    explicit EInOutError(int errorCode);
    int ErrorCode() const noexcept { return errorCode_; }
    const char* ClassName() const noexcept override { return "EInOutError"; }

private:
    int errorCode_;
};

class TTextFile {
public:
    TTextFile() = default;
    TTextFile(const TTextFile&) = delete;
    TTextFile& operator=(const TTextFile&) = delete;
    // Closes the file if it is still open, without reporting a failure.
    ~TTextFile();

    void Assign(std::string path);
    // Opens the assigned file for writing only: created when missing (mode
    // 0666 less the umask), cut to length 0 when it exists. A file that may
    // not be written, a folder, or a folder where no file may be made fails
    // here, and the file is then as it was.
    void Rewrite();
    // Appends the bytes of `text`; what the buffer cannot hold goes out now.
    void Write(std::string_view text);
    // Writes out what the buffer holds and closes the file; the file is
    // closed afterwards even when this fails.
    void Close();

    const std::string& Path() const noexcept { return path_; }

private:
    void WriteOut(std::string_view bytes);
    void Flush();

    std::string path_;
    int descriptor_ = -1;
    std::vector<char> buffer_;
};
