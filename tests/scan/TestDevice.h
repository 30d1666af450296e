#pragma once
// Requests for SANE's test device that start from its ordinary behaviour.
//
// The test backend keeps option values from one open to the next within a
// process, so every request here first puts back the options a test may
// change, then applies the case's own.

#include "sdk/scan/ScanTypes.h"

#include <leptonica/allheaders.h>

#include <cmath>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace tescaro::scan {

// Failure messages print codes by name.
inline void PrintTo(ScanStatusCode code, std::ostream* out) { *out << StatusCodeName(code); }

}  // namespace tescaro::scan

namespace tescaro::scan::testing {

inline constexpr const char* kTestDevice = "test:0";

inline ScanRequest TestDeviceRequest(int dpi, ScanMode mode,
                                     std::vector<std::pair<std::string, std::string>> options = {}) {
    ScanRequest request;
    request.deviceName = kTestDevice;
    request.resolutionDpi = dpi;
    request.mode = mode;
    request.extraOptions = {
        {"hand-scanner", "no"},           {"three-pass", "no"},   {"source", "Flatbed"}, {"test-picture", "Grid"},
        {"read-return-value", "Default"}, {"read-delay", "no"},   {"read-limit", "no"},  {"ppl-loss", "0"},
        {"fuzzy-parameters", "no"},       {"non-blocking", "no"}, {"select-fd", "no"}};
    for (auto& option : options) request.extraOptions.push_back(std::move(option));
    return request;
}

// The test device's page is 80 x 100 mm (scripts/sane-virtual/test.conf and the
// backend's default geometry); it truncates to whole pixels.
inline int TestPagePixels(double millimetres, int dpi) {
    return static_cast<int>(std::floor(millimetres / 25.4 * dpi));
}

}  // namespace tescaro::scan::testing
