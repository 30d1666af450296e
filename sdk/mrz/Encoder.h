#pragma once
// Writes the zone lines of a document: every ICAO format (TD1, TD2, TD3,
// MRV-A, MRV-B) and the Russian internal passport.

#include "sdk/mrz/Decoded.h"
#include "sdk/mrz/PassportData.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tescaro::mrz {

inline constexpr std::size_t kLineLength = 44;
inline constexpr std::size_t kNameFieldLength = 39;

// The two lines of an international passport. Throws std::invalid_argument
// when a part does not fit its slot (document number over 9 characters,
// optional data over 14, a code over 3) or holds characters the zone cannot.
std::array<std::string, 2> EncodeTd3(const PassportData& data);

// The lines of an ICAO document of the given kind (3 lines of 30 for TD1, 2 of
// 36 for TD2 and MRV-B, 2 of 44 for TD3 and MRV-A). Throws
// std::invalid_argument when the document code does not open with the kind's
// letter (P; I, A or C; V), for a second code letter 'V' on a card, and when
// a part does not fit as for EncodeTd3. A card's document number may be longer
// than 9: the first 9 characters stand in the number's slot, '<' in its check
// digit, and the rest, its check digit and a filler open the optional data
// (line 1 of TD1, line 2 of TD2). FrenchIdentityCard takes the code "ID", the
// state "FRA", a 12-character number and the issuing office (up to 6) as its
// optional data; its surname is cut at 25 and its given names, written with
// "<<" between them, at 14. RussianInternalPassport is refused: it has its
// own data (EncodeRussianInternal).
std::vector<std::string> EncodeZone(DocumentKind kind, const PassportData& data);

// The name field of `length` characters (39 for TD3 and MRV-A, 31 for TD2 and
// MRV-B, 30 for TD1), cut as Td3NameField does.
std::string NameField(std::string_view primary, std::string_view secondary, std::size_t length);

// The two lines of a Russian internal passport. Throws std::invalid_argument
// for a series that is not 4 digits, a number that is not 6, a department code
// that is not 6 digits (a hyphen after the third is allowed), or a sex other
// than 'M'/'F'.
std::array<std::string, 2> EncodeRussianInternal(const RussianPassportData& data);

// The 39-character name field of an international passport from zone text of
// the primary and secondary identifiers. When the whole name does not fit, the
// secondary identifier is cut first (down to its first letter), then the
// primary one; the field then ends in the last letter that fits.
std::string Td3NameField(std::string_view primary, std::string_view secondary);

// The 39-character name field of a Russian internal passport from zone text of
// surname, name and patronymic, with its cutting rules counted in positions of
// the line (the field takes positions 6..44):
//  - the whole name fits: padded with '<';
//  - SURNAME<<NAME ends by position 42: patronymic cut at position 44;
//  - otherwise, surname up to 34 letters: name cut at 42, '<', patronymic's initial at 44;
//  - longer surname: cut at 39, "<<", name's initial at 42, '<', patronymic's initial at 44.
std::string RussianNameField(std::string_view surname, std::string_view name, std::string_view patronymic);

}  // namespace tescaro::mrz
