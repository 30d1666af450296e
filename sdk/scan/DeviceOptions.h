#pragma once
// Setting the options of one open SANE device by name.

#include "sdk/scan/ScanTypes.h"

#include <sane/sane.h>

#include <optional>
#include <string>
#include <string_view>

namespace tescaro::scan {

// Works on an open handle it does not own. Options are looked up by name on
// every call, because setting one may make the device rebuild the others.
class DeviceOptions {
public:
    explicit DeviceOptions(SANE_Handle handle) : handle_(handle) {}

    // Index of the option with this name that is active and can be set by software.
    std::optional<SANE_Int> FindSettable(std::string_view name) const;

    // Sets the supported resolution nearest to `dpi` and reads back what the
    // device took. `used` is 0 when the device has no resolution to choose.
    SANE_Status SetResolution(int dpi, int& used) const;

    // Chooses the device's scan mode (and bit depth) closest to `mode`. The
    // device may still deliver another kind of page (a device without line art
    // sends grey); the caller converts what it gets.
    SANE_Status SetMode(ScanMode mode) const;

    // Sets a string option, truncated to the option's size. Missing option:
    // SANE_STATUS_UNSUPPORTED.
    SANE_Status SetString(std::string_view name, std::string_view value) const;

    // Sets an option from text by its type (booleans yes/no/true/false/1/0,
    // decimal numbers for integer and fixed-point options, strings as they are,
    // buttons pressed). An option that is inactive in the device's present
    // state (e.g. three-pass order in grey mode) is left alone. Missing or
    // read-only option: SANE_STATUS_UNSUPPORTED; text that does not parse:
    // SANE_STATUS_INVAL.
    SANE_Status SetFromText(std::string_view name, std::string_view text) const;

private:
    // Index of the option with this name, whatever its state.
    std::optional<SANE_Int> Find(std::string_view name) const;
    SANE_Status SetWord(SANE_Int index, SANE_Word value) const;

    SANE_Handle handle_;
};

// The value in a SANE range or word list nearest to `wanted` (all in the
// option's own units); ties go to the larger value. Exposed for tests.
SANE_Word NearestAllowed(const SANE_Option_Descriptor& descriptor, SANE_Word wanted);

}  // namespace tescaro::scan
