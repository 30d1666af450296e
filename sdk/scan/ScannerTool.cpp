#include "sdk/scan/ScannerTool.h"

#include "sdk/modules/PrivateModule.h"
#include "sdk/scan/ScannerSession.h"
#include "sdk/scan/ScannerToolModule.h"
#include "sdk/scan/ServedImage.h"

#include <stdexcept>

namespace tescaro::scan {
namespace {

class SessionService final : public ScanningService {
public:
    std::vector<DeviceInfo> FindDevices(unsigned kindMask) override {
        return ScannerSession::Instance().FindDevices(kindMask);
    }
    ScanOutcome Scan(const ScanRequest& request, const ProgressCallback& progress) override {
        return ScannerSession::Instance().Scan(request, progress);
    }
    std::string DisplayName(const DeviceInfo& device) override { return DeviceDisplayName(device); }
};

const ScannerToolModule* ToolModule() {
    static modules::PrivateModule module("libtescaro_scanner_tool.so", kScannerToolModuleVersion,
                                         "the scanning utility");
    return static_cast<const ScannerToolModule*>(module.Table());
}

}  // namespace

ScanningService& SessionScanning() {
    static SessionService service;
    return service;
}

void RunScannerTool(const ToolSettings& settings) { RunScannerTool(settings, SessionScanning()); }

void RunScannerTool(const ToolSettings& settings, ScanningService& scanning) {
    const ScannerToolModule* tool = ToolModule();
    if (tool == nullptr || tool->run == nullptr)
        throw std::runtime_error(
            "Не удалось запустить утилиту сканирования: нет её модуля (libtescaro_scanner_tool.so), программа "
            "установлена не полностью.");
    std::string error;
    if (!tool->run(settings, scanning, error)) throw std::runtime_error(error);
}

}  // namespace tescaro::scan
