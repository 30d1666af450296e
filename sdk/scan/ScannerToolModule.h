#pragma once
// The entry point of the scanning utility's module, libtescaro_scanner_tool.so.
// Its TescaroModuleEntry returns the module's one table (see
// PrivateModule.h). Both sides are built
// from this tree by one compiler, so the table passes C++ objects: what the
// service allocates (devices, pages) is freed through the same libraries.

#include "sdk/scan/ScannerTool.h"

#include <string>

namespace tescaro::scan {

inline constexpr int kScannerToolModuleVersion = 1;

struct ScannerToolModule {
    int version;  // kScannerToolModuleVersion, first
    // Shows the utility modally over the active window, scanning through
    // `scanning`, and returns when it is closed: true. False, with a
    // complete Russian message in `error`, when it cannot be shown (no
    // QApplication on this thread). Never throws.
    bool (*run)(const ToolSettings& settings, ScanningService& scanning, std::string& error);
};

}  // namespace tescaro::scan
