#pragma once
// Buffered output of 8-bit text to a file, in the steps of the platform's
// text files: Assign a name, Rewrite (create, or cut to length 0), Write,
// Close. Each step that fails raises EInOutError with the OS's error code.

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
    // 0666 less the umask), cut to length 0 when it exists.
    void Rewrite();
    // Like Rewrite, but the text goes to a new temporary file beside the
    // assigned one, which Close then renames over the assigned name. Until
    // that rename the assigned file stays exactly as it was; a temporary that
    // was not renamed (a failure, or destruction before Close) is removed.
    void RewriteReplacing();
    // Appends the bytes of `text`; what the buffer cannot hold goes out now.
    void Write(std::string_view text);
    // Writes out what the buffer holds and closes the file; the file is
    // closed afterwards even when this fails.
    void Close();

    bool IsOpen() const noexcept { return descriptor_ >= 0; }
    const std::string& Path() const noexcept { return path_; }

private:
    void WriteOut(std::string_view bytes);
    void Flush();

    void RemoveTemporary() noexcept;

    std::string path_;
    std::string temporaryPath_;  // set while a replacing rewrite is open
    int descriptor_ = -1;
    std::vector<char> buffer_;
};
