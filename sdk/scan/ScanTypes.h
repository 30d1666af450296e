#pragma once
// Values that cross the scanning engine's interface: devices, requests, outcomes.

#include "sdk/common/Pix.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tescaro::scan {

// One scanner as SANE names it. `name` is what ScanRequest::deviceName takes.
struct DeviceInfo {
    std::string name;
    std::string vendor;
    std::string model;
    std::string type;  // SANE's free-form kind, e.g. "flatbed scanner", "virtual device"
};

// Bits of the kind mask that FindDevices takes; ~0u asks for every kind.
enum DeviceKindBit : unsigned {
    kFlatbedKind = 1u << 0,  // flatbed scanners and multi-function devices
    kSheetFedKind = 1u << 1,  // sheet-fed and document-feeder scanners
    kCameraKind = 1u << 2,  // still and video cameras
    kOtherKind = 1u << 3,  // virtual, hand-held, film and unknown devices
};

// Which of the kind bits a SANE type string belongs to (exactly one bit).
unsigned KindOfDeviceType(std::string_view saneType);

enum class ScanMode { Color, Gray, LineArt };

enum class ScanStatusCode {
    Success,
    DeviceBusy,
    Jammed,
    NoDocuments,
    CoverOpen,
    IoError,
    Cancelled,
    Unsupported,
    InvalidArgument,
    NoMemory,
    AccessDenied,
    DeviceNotFound,
    Failed
};

// ASCII name of a code, the same as its enumerator ("Success", "Jammed", ...).
std::string_view StatusCodeName(ScanStatusCode code);

// What one Scan call is asked to do.
struct ScanRequest {
    std::string deviceName;
    int resolutionDpi = 300;  // the nearest resolution the device offers is used
    ScanMode mode = ScanMode::Color;

    // Device options set by name after resolution and mode, in this order, for
    // diagnostics and tests (e.g. {"source", "Automatic Document Feeder"} or
    // {"read-return-value", "SANE_STATUS_JAMMED"} on SANE's test device).
    // Values are parsed by the option's type: "yes"/"no"/"true"/"false"/"1"/"0"
    // for booleans, decimal numbers for integer and fixed-point options.
    std::vector<std::pair<std::string, std::string>> extraOptions;

    // A page whose data stops arriving for this long is abandoned with IoError.
    std::chrono::milliseconds stallTimeout{std::chrono::seconds(60)};
};

struct ScanOutcome {
    ScanStatusCode code = ScanStatusCode::Failed;
    std::string message;  // Russian, UTF-8; on success it says which resolution was used
    PixPtr image;  // null unless code is Success; 32 bpp colour, 8 bpp grey or 1 bpp line art
    int resolutionUsed = 0;  // dpi actually set on the device (0 when the scan never got that far)
};

// How a run of pages from a document feeder ended.
struct BatchOutcome {
    ScanStatusCode code = ScanStatusCode::Failed;
    std::string message;  // Russian, UTF-8
    int pagesScanned = 0;  // pages handed over before the end
    int resolutionUsed = 0;
};

// Called between reads with the share of the page read so far in [0, 1], or a
// negative value when the device does not know the page length. Returning false
// cancels the scan, which then ends with ScanStatusCode::Cancelled.
using ProgressCallback = std::function<bool(double fraction)>;

}  // namespace tescaro::scan
