#pragma once
// The image that the image-serving scanner (SANE's pnm device) hands out.

#include <optional>
#include <string>

namespace tescaro::scan {

// Name of the setting: an environment variable naming an image file in any
// format Leptonica reads. Unset or empty: the image-serving device is hidden.
inline constexpr const char* kScannerImageVariable = "TESCARO_SCANNER_IMAGE";

// The configured image file, if the setting is given.
std::optional<std::string> ConfiguredScannerImage();

// True for the devices of SANE's pnm backend ("pnm:0", "pnm:1").
bool IsImageServingDevice(const std::string& deviceName);

// A private PNM copy of an image, in the temporary folder, readable only by
// this user, removed when the object goes.
class ServedImage {
public:
    ServedImage() = default;
    ServedImage(const ServedImage&) = delete;
    ServedImage& operator=(const ServedImage&) = delete;
    ~ServedImage() noexcept;

    // Reads `source` and writes its PNM copy. False, with a Russian reason in
    // `error`, when the image cannot be read or written.
    bool Prepare(const std::string& source, std::string& error);

    // The copy's path; empty before a successful Prepare.
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace tescaro::scan
