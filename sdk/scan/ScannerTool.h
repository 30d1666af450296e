#pragma once
// The service's scanning utility: a modal dialog to scan, preview and save a page.

#include "sdk/scan/ScanTypes.h"

#include <string>
#include <vector>

namespace tescaro::scan {

// What the utility starts with; the user can change resolution and mode.
struct ToolSettings {
    int resolutionDpi = 300;
    ScanMode mode = ScanMode::Color;
    unsigned kindMask = ~0u;  // kinds of device to list (DeviceKindBit)
};

class ScanningService;

// Shows the utility modally over the active window and returns when it is
// closed. Needs a QApplication on this thread; throws std::runtime_error
// (Russian message) without one. The window lives in a module of its own
// (libtescaro_scanner_tool.so beside the service, which alone needs Qt
// Widgets), loaded on the first run; when it cannot be loaded this throws
// std::runtime_error saying so, and the loader's reason goes to standard
// error.
void RunScannerTool(const ToolSettings& settings);
// The same, scanning through `scanning` rather than SessionScanning().
void RunScannerTool(const ToolSettings& settings, ScanningService& scanning);

// The service's scanning engine as the utility's window uses it.
class ScanningService {
public:
    virtual ~ScanningService() = default;
    // As ScannerSession::FindDevices.
    virtual std::vector<DeviceInfo> FindDevices(unsigned kindMask) = 0;
    // As ScannerSession::Scan.
    virtual ScanOutcome Scan(const ScanRequest& request, const ProgressCallback& progress) = 0;
    // As DeviceDisplayName.
    virtual std::string DisplayName(const DeviceInfo& device) = 0;
};

// The process's one ScannerSession behind that interface.
ScanningService& SessionScanning();

}  // namespace tescaro::scan
