#pragma once
// The scanner service: finding scanners, scan settings and requests, the
// value sets (scan modes, image kinds, status codes) and the scanning utility.
// Scanning goes through SANE (sdk/scan).

#include "contract/ObjectModel.h"
#include "platform/com/ComPtr.h"

#include <memory>

namespace tescaro::engine {
class Engine;
}

namespace tescaro::server {

// FindScanners, Scan and the utility's Run need the engine loaded; the value
// sets and the settings do not. ScanModes.First is colour, ImageKinds.First
// the visible-light page, ScanStatusCodes.Success the code named "Success".
ComPtr<IComScannerService> MakeScannerService(std::shared_ptr<engine::Engine> engine);

}  // namespace tescaro::server
