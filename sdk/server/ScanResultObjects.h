#pragma once
// What a scan gives: a result with a status (code and Russian message) and,
// on success, the page as an image that Recognize takes.

#include "contract/ObjectModel.h"
#include "platform/com/ComPtr.h"
#include "sdk/scan/ScanTypes.h"

#include <memory>

namespace tescaro::server {

// A status code whose Name is scan::StatusCodeName(code).
ComPtr<IComScanStatusCode> MakeScanStatusCode(scan::ScanStatusCode code);

// The result of one scan; a failed scan is a result with a failure status.
ComPtr<IComScanResult> MakeScanResult(std::shared_ptr<const scan::ScanOutcome> outcome);

}  // namespace tescaro::server
