// Linked into the program as an object file: at static initialisation it
// registers a start-up hook, so that the application's exception handling
// reaches the error reporter without the program calling it.

#include "platform/crashreport/ErrorReporter.h"
#include "platform/forms/Application.h"

namespace {

void HookApplication(TApplication& application) {
    application.OnException = [](std::exception_ptr error) { ReportException(error); };
    InstallTerminateHandler();
}

const bool installed = (TApplication::AddStartupHook(HookApplication), true);

}  // namespace
