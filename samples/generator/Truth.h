#pragma once
// The ground truth written beside each generated page: the fields a decoder
// must find, keyed and formatted as the decoder gives them.

#include "Format.h"
#include "PageRenderer.h"
#include "Person.h"

#include <map>
#include <string>

namespace tescaro::samples {

using Fields = std::map<std::string, std::string>;

// Names come from the zone's name field, not from the data, because the field
// may have been cut.
Fields Td3Truth(const IcaoPage& page, const ZoneLines& zone);
// A card or visa; TD1 adds "optional_data_2", its second line's optional data.
Fields IcaoTruth(Format format, const IcaoPage& page, const ZoneLines& zone);
Fields RussianTruth(const RussianPage& page, const ZoneLines& zone);
// The French national card: surname and given names as its zone holds them.
Fields FrenchCardTruth(const IcaoPage& page, const ZoneLines& zone);

}  // namespace tescaro::samples
