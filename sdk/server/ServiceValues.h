#pragma once
// The values behind the service's member-less objects, each with the private
// interface that hands it back to the service (see HeldValue.h).

#include "platform/com/Guid.h"
#include "sdk/common/Pix.h"
#include "sdk/mrz/Decoder.h"
#include "sdk/mrz/Json.h"
#include "sdk/mrz/Report.h"
#include "sdk/scan/ScanTypes.h"
#include "sdk/scan/ScannerTool.h"
#include "sdk/server/HeldValue.h"

#include <memory>
#include <string>
#include <vector>

namespace tescaro::server {

// A decoded image; the pixels are never changed once loaded. A file of
// several pages (TIFF, PDF) gives its first page as `pix` and the next ones,
// up to the loader's limit, in `laterPages`; recognition tries them in order.
struct ImageData {
    SharedPix pix;
    std::vector<SharedPix> laterPages;
    int pagesInFile = 1;  // may exceed the pages held (counted up to the limit + 1)
};

// What to recognise, made from a preset.
struct PresetValue {
    std::string key;  // ASCII id
    std::string title;  // Russian
    mrz::DocumentKinds accepted = mrz::DocumentKinds::All();
};

struct RecognitionSettingsValue {
    PresetValue preset;
    mrz::DecodeOptions options;
};

// The kinds of image a scan can give; only the ordinary visible-light page.
enum class ImageKind { VisiblePage };

struct ScanRequestValue {
    int resolutionDpi = 300;
    scan::ScanMode mode = scan::ScanMode::Color;
    std::vector<ImageKind> kinds;  // in the order they were added
};

using IHeldImage = IHeldValue<ImageData, MakeGuid("{9DBB7B44-79AA-45DF-9BF0-F82289074CC6}")>;
using IHeldRecognitionSettings =
    IHeldValue<RecognitionSettingsValue, MakeGuid("{D00CEDCE-549F-4FBF-8469-53FF74BB0744}")>;
using IHeldPreset = IHeldValue<PresetValue, MakeGuid("{9EC63097-8B1B-4F78-8F61-BEC567A95A97}")>;
using IHeldFullData =
    IHeldValue<std::shared_ptr<const mrz::Report>, MakeGuid("{5B1B4D05-23FF-4EF2-A787-2111CB77EDE9}")>;
using IHeldJsonFormat = IHeldValue<mrz::JsonFormat, MakeGuid("{D8A3C33D-E4E5-49F4-8AFE-4C78460CD6C2}")>;
using IHeldJsonOption = IHeldValue<mrz::JsonContent, MakeGuid("{E0AAA4EA-E126-471C-8EB4-A3525765A210}")>;
using IHeldToolSettings = IHeldValue<scan::ToolSettings, MakeGuid("{89CB94E8-7713-4147-9C20-3E59E7E6F440}")>;
using IHeldScanMode = IHeldValue<scan::ScanMode, MakeGuid("{5DE9B8F9-D19B-4A6B-B395-64EC8E3F7E38}")>;
using IHeldImageKind = IHeldValue<ImageKind, MakeGuid("{FAB23FD5-8C7A-4DDF-BCFB-9B4E410E389A}")>;
using IHeldScanRequest = IHeldValue<ScanRequestValue, MakeGuid("{0B8F3B50-5B54-458A-8EAB-DBE66638AD86}")>;

}  // namespace tescaro::server
