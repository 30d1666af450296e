#pragma once
// The three-letter codes of issuing states and organisations and of
// nationalities that a machine-readable zone may hold.

#include <span>
#include <string_view>

namespace tescaro::mrz {

// Every code as the zone writes it, three cells with fillers ("D<<" for
// Germany), in no particular order.
std::span<const std::string_view> StateCodes();

// Whether three zone cells hold a known code ("D<<", "GBR", "XXA", ...).
bool IsStateCode(std::string_view cells);

}  // namespace tescaro::mrz
