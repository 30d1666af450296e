#pragma once
// What the service recognises, as a catalogue of presets, and the settings
// factory that turns a preset into recognition settings and gives the
// scanning utility its settings.
//
// The catalogue has one group, "documents with a machine-readable zone", whose
// preset accepts every ICAO format (TD1, TD2, TD3, MRV-A, MRV-B) and the
// Russian internal passport.

#include "contract/ObjectModel.h"
#include "platform/com/ComPtr.h"
#include "sdk/server/ServiceValues.h"

namespace tescaro::server {

// The preset the catalogue's group offers.
PresetValue PassportPreset();

ComPtr<IComPresetCatalog> MakePresetCatalog();
ComPtr<IComSettingsFactory> MakeSettingsFactory();

}  // namespace tescaro::server
