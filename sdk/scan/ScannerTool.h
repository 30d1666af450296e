#pragma once
// The service's scanning utility: a modal dialog to scan, preview and save a page.

#include "sdk/scan/ScanTypes.h"

namespace tescaro::scan {

// What the utility starts with; the user can change resolution and mode.
struct ToolSettings {
    int resolutionDpi = 300;
    ScanMode mode = ScanMode::Color;
    unsigned kindMask = ~0u;  // kinds of device to list (DeviceKindBit)
};

// Shows the utility modally over the active window and returns when it is
// closed. Needs a QApplication on this thread; throws std::runtime_error
// (Russian message) without one.
void RunScannerTool(const ToolSettings& settings);

}  // namespace tescaro::scan
