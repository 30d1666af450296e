// The module side of ScannerToolModule.h: the utility's window over the
// service's scanning engine.

#include "sdk/scan/ScannerToolDialog.h"
#include "sdk/scan/ScannerToolModule.h"

#include <QApplication>

#include <exception>

namespace {

using namespace tescaro::scan;

bool Run(const ToolSettings& settings, ScanningService& scanning, std::string& error) {
    try {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
            error = "Утилите сканирования нужно оконное приложение Qt (QApplication).";
            return false;
        }
        ScannerToolDialog dialog(settings, scanning, QApplication::activeWindow());
        dialog.exec();
        return true;
    } catch (const std::exception& failure) {
        error = failure.what();
    } catch (...) {
        error = "Утилита сканирования завершилась с неизвестной ошибкой.";
    }
    return false;
}

const ScannerToolModule kModule{kScannerToolModuleVersion, &Run};

}  // namespace

extern "C" __attribute__((visibility("default"))) const void* TescaroModuleEntry() { return &kModule; }
