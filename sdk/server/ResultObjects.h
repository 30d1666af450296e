#pragma once
// The objects of a recognition result: diagnostics with status and warnings,
// the recognised fields, and the full data for the serializer. All of them
// share one read-only report.

#include "contract/ObjectModel.h"
#include "platform/com/ComPtr.h"
#include "sdk/common/Pix.h"
#include "sdk/mrz/Report.h"

#include <memory>

namespace tescaro::server {

// `zonePage`, when given, is the page the report's zone was read on; the
// result then answers IComRecognitionZoneImage with it (else S_FALSE there).
ComPtr<IComRecognitionResult> MakeRecognitionResult(std::shared_ptr<const mrz::Report> report, SharedPix zonePage = {});

}  // namespace tescaro::server
