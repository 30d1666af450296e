#pragma once
// The JSON serializer: its formats (compact, indented), its options (fields
// only, everything) and Serialize of a result's full data.

#include "contract/ObjectModel.h"
#include "platform/com/ComPtr.h"

namespace tescaro::server {

// The formats object also answers IComJsonFormatsFirst and the options object
// IComJsonOptionsFirst (contract/ServiceExtensions.h) for the values of slot 7.
ComPtr<IComJsonSerializer> MakeJsonSerializer();

}  // namespace tescaro::server
