// The sample's entry: start-up, the message loop, and the end of the program,
// each in its fixed order.

#include "app/Unit1.h"
#include "platform/forms/Application.h"

int main(int argc, char* argv[]) {
    // Start-up: the modules are initialised (the service connection is empty,
    // the error reporter has hooked the application), then the application
    // enters the COM apartment and builds the main window, whose create event
    // connects to the service.
    TApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Project1"));
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->Run();

    // End of the program: the windows go first (with the service component,
    // which releases the service's default interface), then the window
    // module's references, then the COM runtime.
    Application->DestroyForms();
    Unit1::Finalize();
    Application->FinalizeRuntime();
    return 0;
}
