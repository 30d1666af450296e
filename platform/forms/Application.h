#pragma once
// TApplication: the program's application object. It owns the forms, runs the
// Qt event loop, initialises the COM runtime for the main thread, and hands
// exceptions that leave event handlers to OnException (the crash reporter
// installs itself there at start-up; tests put a recorder there).

#include "platform/forms/Component.h"

#include <QApplication>

#include <exception>
#include <functional>
#include <memory>

class TForm;

class TApplication : public TComponent {
public:
    // Creates the Qt application unless one exists (tests make their own),
    // sets the global Application and runs the start-up hooks. It also makes
    // the process ignore SIGXFSZ, so that a write beyond the process's file
    // size limit fails with EFBIG (an EInOutError of the text file) instead
    // of ending the program.
    TApplication(int& argc, char** argv);
    // Destroys the forms still owned, then the Qt application it made.
    ~TApplication() override;

    // Initialises the COM runtime for the calling (main) thread. A failure is
    // not reported here; it shows at the first activation.
    void Initialize();
    // Uninitialises the COM runtime if Initialize succeeded. Idempotent.
    void FinalizeRuntime() noexcept;

    // Creates a form owned by the application and raises its create event;
    // the first form created becomes the main form.
    template <class Form>
    void CreateForm(Form*& reference) {
        reference = new Form(this);
        FormCreated(reference);
    }

    // Shows the main form and runs the event loop until Terminate.
    void Run();
    // Ends the event loop.
    void Terminate();
    bool Terminated() const noexcept { return terminated_; }

    // Destroys every form the application owns (end of the program, first step).
    void DestroyForms() noexcept;

    TForm* MainForm() const noexcept { return mainForm_; }

    // Reports an exception that left an event handler; never throws.
    void HandleException(std::exception_ptr error) noexcept;
    std::function<void(std::exception_ptr)> OnException;

    // Functions run by every TApplication's constructor (the crash reporter
    // registers one at static initialisation, so the program makes no call to it).
    using StartupHook = void (*)(TApplication&);
    static void AddStartupHook(StartupHook hook);

private:
    void FormCreated(TForm* form);

    std::unique_ptr<QApplication> ownedQtApplication_;
    TForm* mainForm_ = nullptr;
    bool comInitialized_ = false;
    bool terminated_ = false;
};

// The program's application object, while one exists.
extern TApplication* Application;
