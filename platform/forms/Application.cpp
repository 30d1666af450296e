#include "platform/forms/Application.h"

#include "platform/com/Activation.h"
#include "platform/forms/Form.h"

#include <csignal>
#include <cstdio>
#include <vector>

TApplication* Application = nullptr;

namespace {
std::vector<TApplication::StartupHook>& StartupHooks() {
    static std::vector<TApplication::StartupHook> hooks;
    return hooks;
}

void PrintException(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Unhandled error: %s\n", e.what());
    } catch (...) {
        std::fputs("Unhandled error of unknown kind\n", stderr);
    }
}
}  // namespace

void TApplication::AddStartupHook(StartupHook hook) { StartupHooks().push_back(hook); }

TApplication::TApplication(int& argc, char** argv) : TComponent(nullptr) {
    if (QApplication::instance() == nullptr) ownedQtApplication_ = std::make_unique<QApplication>(argc, argv);
    // The main form's close handler decides when the program ends.
    QApplication::setQuitOnLastWindowClosed(false);
    // The signal's default action kills the process without a word; ignored,
    // the write that crosses the limit returns EFBIG and is reported like any
    // other failed write.
    std::signal(SIGXFSZ, SIG_IGN);
    Application = this;
    for (StartupHook hook : StartupHooks()) hook(*this);
}

TApplication::~TApplication() {
    DestroyForms();
    if (Application == this) Application = nullptr;
    ownedQtApplication_.reset();
}

void TApplication::Initialize() { comInitialized_ = SUCCEEDED(CoInitialize(nullptr)); }

void TApplication::FinalizeRuntime() noexcept {
    if (!comInitialized_) return;
    comInitialized_ = false;
    CoUninitialize();
}

void TApplication::FormCreated(TForm* form) {
    form->AfterConstruction();
    if (mainForm_ == nullptr) mainForm_ = form;
}

void TApplication::Run() {
    if (mainForm_ != nullptr) mainForm_->Show();
    if (terminated_) return;
    QApplication::exec();
}

void TApplication::Terminate() {
    terminated_ = true;
    QApplication::quit();
}

void TApplication::DestroyForms() noexcept {
    mainForm_ = nullptr;
    DestroyComponents();
}

void TApplication::HandleException(std::exception_ptr error) noexcept {
    try {
        if (OnException) {
            OnException(error);
            return;
        }
    } catch (...) {
        // A failing reporter must not take the program down; fall back to stderr.
    }
    PrintException(error);
}
