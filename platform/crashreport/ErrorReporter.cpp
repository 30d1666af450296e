#include "platform/crashreport/ErrorReporter.h"

#include "platform/com/Exceptions.h"

#include <cxxabi.h>

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

namespace {

// The current reporter; the client is single-threaded and only the main
// thread reports, so no lock guards it.
std::unique_ptr<ErrorReporter>& Reporter() {
    static std::unique_ptr<ErrorReporter> reporter = std::make_unique<DialogErrorReporter>();
    return reporter;
}

std::string Demangled(const std::type_info& type) {
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string result = status == 0 && name != nullptr ? name : type.name();
    std::free(name);
    return result;
}

void PrintToStandardError(const ReportedError& error) {
    std::fprintf(stderr, "%s: %s\n", error.className.c_str(), error.message.c_str());
    std::fflush(stderr);
}

[[noreturn]] void OnTerminate() {
    std::set_terminate(nullptr);
    if (const std::exception_ptr error = std::current_exception()) {
        std::fputs("Unhandled exception outside every event handler:\n", stderr);
        PrintToStandardError(DescribeException(error));
    } else {
        std::fputs("The program was terminated\n", stderr);
    }
    std::abort();
}

}  // namespace

ReportedError DescribeException(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return {e.ClassName(), e.Message()};
    } catch (const std::exception& e) {
        return {Demangled(typeid(e)), e.what()};
    } catch (...) {
        return {"Unknown", "An exception of unknown kind"};
    }
}

void DialogErrorReporter::Report(const ReportedError& error) noexcept {
    try {
        if (QApplication::instance() == nullptr) {
            PrintToStandardError(error);
            return;
        }
        // Titled with the program's own name (Project1), as its error boxes are.
        QString title = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
        if (title.isEmpty()) title = QApplication::applicationName();
        QMessageBox box(QMessageBox::Critical, title, QString::fromStdString(error.message));
        box.setInformativeText(QStringLiteral("Класс исключения: ") + QString::fromStdString(error.className));
        box.addButton(QStringLiteral("Продолжить"), QMessageBox::AcceptRole);
        box.exec();
    } catch (...) {
        PrintToStandardError(error);
    }
}

void RecordingErrorReporter::Report(const ReportedError& error) noexcept {
    try {
        reports.push_back(error);
    } catch (...) {
        PrintToStandardError(error);
    }
}

std::unique_ptr<ErrorReporter> SetErrorReporter(std::unique_ptr<ErrorReporter> reporter) {
    auto previous = std::move(Reporter());
    Reporter() = reporter ? std::move(reporter) : std::make_unique<DialogErrorReporter>();
    return previous;
}

ErrorReporter& CurrentErrorReporter() { return *Reporter(); }

void ReportException(std::exception_ptr error) noexcept {
    ReportedError described;
    try {
        described = DescribeException(error);
    } catch (...) {
        described = {"Unknown", "An exception that could not be described"};
    }
    CurrentErrorReporter().Report(described);
}

void InstallTerminateHandler() { std::set_terminate(OnTerminate); }
