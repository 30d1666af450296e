#pragma once
// Translation of SANE's statuses into the engine's codes and Russian wording.

#include "sdk/scan/ScanTypes.h"

#include <sane/sane.h>

#include <string>
#include <string_view>

namespace tescaro::scan {

struct StatusText {
    ScanStatusCode code;
    std::string reason;  // Russian, lower-case start, no final full stop: "сканер занят"
};

// The code and reason for a failing SANE status. SANE_STATUS_GOOD maps to
// Success; SANE_STATUS_EOF (which only means "no data" where a failure is
// being reported) maps to Failed.
StatusText DescribeSaneStatus(SANE_Status status);

// A failure outcome: "<what failed>: <reason>." with the status's code.
ScanOutcome FailureOutcome(SANE_Status status, std::string_view whatFailed);
ScanOutcome FailureOutcome(ScanStatusCode code, std::string message);

}  // namespace tescaro::scan
