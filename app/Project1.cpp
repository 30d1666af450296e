// The sample's entry: start-up, the message loop, and the end of the program,
// each in its fixed order.

#include "app/Unit1.h"
#include "platform/forms/Application.h"
#include "platform/forms/ProgramIcon.h"

namespace {

// The name the desktop knows the program by: its desktop entry
// (com.tescaro.sampleclient.desktop, whose StartupWMClass is this), its icon,
// and the class of its windows (WM_CLASS), which links the window to the
// launcher that started it.
constexpr auto kDesktopName = "com.tescaro.sampleclient";

// Where the icon lies when the theme does not have it: the icon tree of an
// installation in another prefix (lib/tescaro/Project1 beside share/icons),
// and in a build tree the sizes that the build renders from the tree's own
// packaging/com.tescaro.sampleclient.svg.
QStringList IconFolders() {
    const QString here = QCoreApplication::applicationDirPath();
    return {here + QStringLiteral("/../../share/icons/hicolor"), here + QStringLiteral("/" TESCARO_BUILD_ICONS)};
}

}  // namespace

int main(int argc, char* argv[]) {
    // Start-up: the modules are initialised (the service connection is empty,
    // the error reporter has hooked the application), then the application
    // enters the COM apartment and builds the main window, whose create event
    // connects to the service.
    TApplication application(argc, argv);
    QApplication::setApplicationName(QLatin1String(kDesktopName));
    QApplication::setDesktopFileName(QLatin1String(kDesktopName));
    // Every window of the program (the scanning utility's too) takes it.
    QApplication::setWindowIcon(FindProgramIcon(QLatin1String(kDesktopName), IconFolders()));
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
