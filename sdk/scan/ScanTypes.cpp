#include "sdk/scan/ScanTypes.h"

#include <algorithm>
#include <cctype>

namespace tescaro::scan {

std::string_view StatusCodeName(ScanStatusCode code) {
    switch (code) {
        case ScanStatusCode::Success: return "Success";
        case ScanStatusCode::DeviceBusy: return "DeviceBusy";
        case ScanStatusCode::Jammed: return "Jammed";
        case ScanStatusCode::NoDocuments: return "NoDocuments";
        case ScanStatusCode::CoverOpen: return "CoverOpen";
        case ScanStatusCode::IoError: return "IoError";
        case ScanStatusCode::Cancelled: return "Cancelled";
        case ScanStatusCode::Unsupported: return "Unsupported";
        case ScanStatusCode::InvalidArgument: return "InvalidArgument";
        case ScanStatusCode::NoMemory: return "NoMemory";
        case ScanStatusCode::AccessDenied: return "AccessDenied";
        case ScanStatusCode::DeviceNotFound: return "DeviceNotFound";
        case ScanStatusCode::Failed: return "Failed";
    }
    return "Failed";
}

namespace {

bool Contains(std::string_view text, std::string_view word) {
    return std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           }) != text.end();
}

}  // namespace

unsigned KindOfDeviceType(std::string_view saneType) {
    // SANE's type is free text; backends use a handful of well-known phrases.
    if (Contains(saneType, "virtual")) return kOtherKind;
    if (Contains(saneType, "camera") || Contains(saneType, "video") || Contains(saneType, "webcam")) return kCameraKind;
    if (Contains(saneType, "sheetfed") || Contains(saneType, "sheet-fed") || Contains(saneType, "sheet fed") ||
        Contains(saneType, "adf") || Contains(saneType, "document"))
        return kSheetFedKind;
    if (Contains(saneType, "flatbed") || Contains(saneType, "multi-function") || Contains(saneType, "all-in-one"))
        return kFlatbedKind;
    return kOtherKind;
}

}  // namespace tescaro::scan
