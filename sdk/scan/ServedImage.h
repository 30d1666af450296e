#pragma once
// The image that the image-serving scanner (SANE's pnm device) hands out.

#include "sdk/scan/ScanTypes.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tescaro::scan {

// Name of the setting: an environment variable naming an image file in any
// format the service's loader reads. Unset or empty: the image-serving device
// is hidden.
inline constexpr const char* kScannerImageVariable = "TESCARO_SCANNER_IMAGE";

// The configured image file, if the setting is given.
std::optional<std::string> ConfiguredScannerImage();

// True for the devices of SANE's pnm backend ("pnm:0", "pnm:1").
bool IsImageServingDevice(const std::string& deviceName);

// What a person reads for a device, followed by SANE's name in brackets:
// "Изображение из файла: page.png (pnm:0)" for the image-serving device (the
// file's name from kScannerImageVariable), "Тестовое устройство SANE (test:0)"
// for SANE's test backend, "<vendor> <model> (<name>)" for any other, or the
// name alone when the device gives no vendor or model.
std::string DeviceDisplayName(const DeviceInfo& device);

// A private PNM copy of an image: a file without a name in the temporary
// folder (or one unlinked as soon as it is open), readable only by this
// user, gone when the object goes or the process ends, however it ends.
class ServedImage {
public:
    ServedImage() = default;
    ServedImage(const ServedImage&) = delete;
    ServedImage& operator=(const ServedImage&) = delete;
    ~ServedImage() noexcept;

    // Reads `source` through the service's loader (its first page, upright)
    // and writes its PNM copy. False, with a complete Russian message in
    // `error` naming the reason (the loader's refusal, or the copy's), when the
    // image cannot be read or written. Leaves nothing behind on failure.
    bool Prepare(const std::string& source, std::string& error);
    // The same, the copy made in `folder` rather than in $TMPDIR (or /tmp).
    bool PrepareIn(const std::string& source, const std::string& folder, std::string& error);

    // The name this process's children open the copy by (/proc/<pid>/fd/<n>);
    // empty before a successful Prepare.
    const std::string& Path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

// The result of preparing the served image before a scan.
struct ServedPreparation {
    ScanStatusCode code = ScanStatusCode::Success;
    std::string message;  // for a failure: complete, in Russian
    std::shared_ptr<ServedImage> image;  // on Success
};

// Prepare run on a thread of its own, so that the caller's thread (a window's)
// is never held by the file: `keepWaiting` runs every 20 ms while it waits and
// stops the wait by returning false (Cancelled); a preparation that takes
// longer than `limit` is given up (Failed). A preparation given up finishes
// on its own and removes its copy.
ServedPreparation PrepareServedImage(const std::string& source, std::chrono::milliseconds limit,
                                     const std::function<bool()>& keepWaiting);

}  // namespace tescaro::scan
