#include "sdk/scan/ScannerTool.h"

#include "sdk/modules/PrivateModule.h"
#include "sdk/scan/ScannerSession.h"
#include "sdk/scan/ScannerToolModule.h"
#include "sdk/scan/ServedImage.h"

#include <cstdio>
#include <mutex>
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

// The module's table, or null; loaded once, its failure told once on
// standard error.
const ScannerToolModule* ToolModule() {
    static modules::PrivateModule module("libtescaro_scanner_tool.so", "TescaroModuleEntry");
    static const ScannerToolModule* table = [] {
        const ScannerToolModule* found = nullptr;
        std::string error;
        if (void* entry = module.Entry(); entry == nullptr) {
            error = module.Error();
        } else {
            found = reinterpret_cast<TescaroScannerToolEntry>(entry)();
            if (found == nullptr || found->version != kScannerToolModuleVersion || found->run == nullptr) {
                found = nullptr;
                error = "module " + module.FileName() + " is broken: it is of another version";
            }
        }
        if (found == nullptr) std::fprintf(stderr, "tescaro: the scanning utility is unavailable: %s\n", error.c_str());
        return found;
    }();
    return table;
}

}  // namespace

ScanningService& SessionScanning() {
    static SessionService service;
    return service;
}

void RunScannerTool(const ToolSettings& settings) { RunScannerTool(settings, SessionScanning()); }

void RunScannerTool(const ToolSettings& settings, ScanningService& scanning) {
    const ScannerToolModule* tool = ToolModule();
    if (tool == nullptr)
        throw std::runtime_error(
            "Не удалось запустить утилиту сканирования: нет её модуля (libtescaro_scanner_tool.so), программа "
            "установлена не полностью.");
    std::string error;
    if (!tool->run(settings, scanning, error)) throw std::runtime_error(error);
}

}  // namespace tescaro::scan
