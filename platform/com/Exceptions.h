#pragma once
// The exceptions of the COM-style layer, and the checks that raise them.
//
// Client code never tests a status itself: every SDK member is called through
// SafeCallCheck, which turns a failing status into EOleException, and the
// connection through OleCheck, which raises EOleSysError. Messages are UTF-8.

#include "platform/com/Status.h"

#include <stdexcept>
#include <string>
#include <string_view>

// The base of the project's exceptions: a message and the class's name, which
// the error reporter shows.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
    virtual const char* ClassName() const noexcept { return "Exception"; }
};

// A failing status of the runtime itself (connection, activation).
class EOleSysError : public Exception {
public:
    EOleSysError(const std::string& message, HRESULT errorCode) : Exception(message), errorCode_(errorCode) {}
    HRESULT ErrorCode() const noexcept { return errorCode_; }
    const char* ClassName() const noexcept override { return "EOleSysError"; }

private:
    HRESULT errorCode_;
};

// A failing status of a server's member, with the server's own description.
class EOleException : public EOleSysError {
public:
    EOleException(const std::string& message, HRESULT errorCode, std::string source = {})
        : EOleSysError(message, errorCode), source_(std::move(source)) {}
    const std::string& Source() const noexcept { return source_; }
    const char* ClassName() const noexcept override { return "EOleException"; }

private:
    std::string source_;
};

// An object that does not offer the interface it was asked for.
class EIntfCastError : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EIntfCastError"; }
};

// A broken assertion; the message ends in " (<source>, line <n>)".
class EAssertionFailed : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EAssertionFailed"; }
};

// Raises EOleSysError for a failing status, with the system's message for it or
// "OLE error %.8x"; does nothing for a success.
void OleCheck(HRESULT hr);

// The check for every call of a server's member: on a failing status, takes the
// thread's error info and raises EOleException whose text is the server's
// description, else the system's message, else "OLE error %.8x" (each cut of
// trailing blanks, control characters and full stops).
void SafeCallCheck(HRESULT hr);

// Builds the EOleException that SafeCallCheck raises, from a status and the
// description the server gave (may be empty). For tests and for SafeCallCheck.
EOleException MakeOleException(HRESULT hr, std::u16string_view description, std::u16string_view source = u"");

// Raises EAssertionFailed with "<message> (<source>, line <line>)" when `condition` is false.
void Assert(bool condition, std::string_view message, std::string_view source, int line);
