#pragma once
// The error reporter: what the user sees of an exception that left an event
// handler. It installs itself at start-up (the program makes no call to it):
// the application's exception handling goes to the current reporter, and an
// exception outside every handler (std::terminate) is reported on standard
// error before the process aborts.
//
// The program's reporter is a dialog; tests replace it with a recorder.

#include <exception>
#include <memory>
#include <string>
#include <vector>

// What the reporter shows of one exception. Texts are UTF-8.
struct ReportedError {
    std::string className;  // e.g. "EOleException"
    std::string message;
};

// The class name and message of an exception of any kind.
ReportedError DescribeException(std::exception_ptr error);

class ErrorReporter {
public:
    virtual ~ErrorReporter() = default;
    // Shows (or records) one error and returns when the user may go on.
    virtual void Report(const ReportedError& error) noexcept = 0;
};

// The modal dialog, titled with the program's file name: the message, the
// exception's class, and "Продолжить".
class DialogErrorReporter final : public ErrorReporter {
public:
    void Report(const ReportedError& error) noexcept override;
};

// Keeps what it is given, for tests.
class RecordingErrorReporter final : public ErrorReporter {
public:
    void Report(const ReportedError& error) noexcept override;
    std::vector<ReportedError> reports;
};

// Makes `reporter` the current one and returns the previous one.
std::unique_ptr<ErrorReporter> SetErrorReporter(std::unique_ptr<ErrorReporter> reporter);
ErrorReporter& CurrentErrorReporter();

// Hands `error` to the current reporter.
void ReportException(std::exception_ptr error) noexcept;

// Reports an exception that reached std::terminate on standard error.
void InstallTerminateHandler();
