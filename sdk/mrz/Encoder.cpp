#include "sdk/mrz/Encoder.h"

#include "sdk/mrz/CheckDigit.h"
#include "sdk/mrz/Transliteration.h"
#include "sdk/mrz/ZoneText.h"

#include <algorithm>
#include <stdexcept>

namespace tescaro::mrz {
namespace {

bool IsZoneText(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return CharValue(c) >= 0; });
}

// Pads a slot with '<'; refuses text that is too long or not zone text.
std::string Slot(std::string_view text, std::size_t length, std::string_view what) {
    if (text.size() > length)
        throw std::invalid_argument(std::string(what) + " is longer than " + std::to_string(length) + " characters");
    if (!IsZoneText(text)) throw std::invalid_argument(std::string(what) + " holds characters the zone cannot hold");
    std::string out(text);
    out.resize(length, '<');
    return out;
}

bool AllDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string Cut(std::string_view text, std::size_t length) {
    std::string out(text.substr(0, std::min(length, text.size())));
    while (!out.empty() && out.back() == '<') out.pop_back();
    return out;
}

std::string PadName(std::string field, std::size_t length = kNameFieldLength) {
    field.resize(length, '<');
    return field;
}

std::string Composite(const std::string& line2) {
    return line2.substr(0, 10) + line2.substr(13, 7) + line2.substr(21, 22);
}

std::string DateSlot(const Date& date) { return ToYymmdd(date); }

char Sex(char sex) {
    if (sex != 'M' && sex != 'F' && sex != '<') throw std::invalid_argument("sex is not M, F or <");
    return sex;
}

// The document code's slot for a kind whose first letter is one of `letters`.
std::string CodeSlot(std::string_view code, std::string_view letters, bool card) {
    if (code.empty() || letters.find(code.front()) == std::string_view::npos)
        throw std::invalid_argument("document code does not open with " + std::string(letters));
    if (card && code.size() > 1 && code[1] == 'V') throw std::invalid_argument("a card's second code letter is V");
    return Slot(code, 2, "document code");
}

// A card's document number, check digit and the optional data it opens. The
// number's slot is 9 characters; a longer number spills into the optional data
// followed by its check digit and a filler, and its own check cell holds '<'.
struct CardNumber {
    std::string slot;  // 10 cells: number and check digit
    std::string optional;  // the optional data slot of `optionalLength` cells
};

CardNumber CardNumberSlots(const std::string& number, std::string_view optional, std::size_t optionalLength) {
    if (number.size() <= 9) {
        const std::string slot = Slot(number, 9, "document number");
        return {slot + CheckDigitChar(slot), Slot(optional, optionalLength, "optional data")};
    }
    if (!IsZoneText(number)) throw std::invalid_argument("document number holds characters the zone cannot hold");
    std::string spill = number.substr(9) + CheckDigitChar(number);
    if (!optional.empty()) spill.append("<").append(optional);
    return {number.substr(0, 9) + "<", Slot(spill, optionalLength, "document number with optional data")};
}

std::vector<std::string> EncodeTd1(const PassportData& data) {
    const auto number = CardNumberSlots(data.documentNumber, data.optionalData, 15);
    const std::string line1 = CodeSlot(data.documentCode, "IAC", true) + Slot(data.issuingState, 3, "issuing state") +
                              number.slot + number.optional;
    const std::string birth = DateSlot(data.birthDate);
    const std::string expiry = DateSlot(data.expiryDate);
    std::string line2 = birth + CheckDigitChar(birth) + Sex(data.sex) + expiry + CheckDigitChar(expiry) +
                        Slot(data.nationality, 3, "nationality") + Slot(data.optionalData2, 11, "optional data 2");
    line2 += CheckDigitChar(line1.substr(5, 25) + line2.substr(0, 7) + line2.substr(8, 7) + line2.substr(18, 11));
    const std::string line3 = NameField(LatinToZone(data.surname), LatinToZone(data.givenNames), 30);
    return {line1, line2, line3};
}

std::vector<std::string> EncodeTd2(const PassportData& data) {
    const std::string line1 = CodeSlot(data.documentCode, "IAC", true) + Slot(data.issuingState, 3, "issuing state") +
                              NameField(LatinToZone(data.surname), LatinToZone(data.givenNames), 31);
    const auto number = CardNumberSlots(data.documentNumber, data.optionalData, 7);
    const std::string birth = DateSlot(data.birthDate);
    const std::string expiry = DateSlot(data.expiryDate);
    std::string line2 = number.slot + Slot(data.nationality, 3, "nationality") + birth + CheckDigitChar(birth) +
                        Sex(data.sex) + expiry + CheckDigitChar(expiry) + number.optional;
    line2 += CheckDigitChar(line2.substr(0, 10) + line2.substr(13, 7) + line2.substr(21, 14));
    return {line1, line2};
}

// MRV-A (44) and MRV-B (36): no composite check, no check over the optional data.
std::vector<std::string> EncodeVisa(const PassportData& data, std::size_t length) {
    const std::string line1 = CodeSlot(data.documentCode, "V", false) + Slot(data.issuingState, 3, "issuing state") +
                              NameField(LatinToZone(data.surname), LatinToZone(data.givenNames), length - 5);
    const std::string number = Slot(data.documentNumber, 9, "document number");
    const std::string birth = DateSlot(data.birthDate);
    const std::string expiry = DateSlot(data.expiryDate);
    const std::string line2 = number + CheckDigitChar(number) + Slot(data.nationality, 3, "nationality") + birth +
                              CheckDigitChar(birth) + Sex(data.sex) + expiry + CheckDigitChar(expiry) +
                              Slot(data.optionalData, length - 28, "optional data");
    return {line1, line2};
}

// The French national card of 1988-2021: the code "ID" and the state "FRA",
// the surname (cut at 25), the issuing office (optionalData, up to 6), the
// 12-character card number, the given names with "<<" between names (cut at
// 14), the birth date, the sex and a check over both lines.
std::vector<std::string> EncodeFrenchIdentityCard(const PassportData& data) {
    if (data.documentCode != "ID" || data.issuingState != "FRA")
        throw std::invalid_argument("the French card's code is ID and its state FRA");
    if (data.documentNumber.size() != 12) throw std::invalid_argument("the French card's number is 12 characters");
    const std::string line1 =
        "IDFRA" + PadName(Cut(LatinToZone(data.surname), 25), 25) + Slot(data.optionalData, 6, "issuing office");
    std::string given;
    for (const auto& name : FillerSeparatedParts(LatinToZone(data.givenNames)))
        given += (given.empty() ? "" : "<<") + name;
    const std::string number = Slot(data.documentNumber, 12, "document number");
    const std::string birth = DateSlot(data.birthDate);
    std::string line2 =
        number + CheckDigitChar(number) + PadName(Cut(given, 14), 14) + birth + CheckDigitChar(birth) + Sex(data.sex);
    line2 += CheckDigitChar(line1 + line2);
    return {line1, line2};
}

}  // namespace

std::string NameField(std::string_view primary, std::string_view secondary, std::size_t length) {
    std::string full(primary);
    if (!secondary.empty()) full += "<<" + std::string(secondary);
    if (full.size() <= length) return PadName(full, length);
    if (secondary.empty()) return PadName(Cut(primary, length), length);
    // Keep the primary identifier whole while at least one letter of the
    // secondary one fits after the "<<".
    if (primary.size() + 3 <= length) {
        const std::size_t room = length - primary.size() - 2;
        return PadName(std::string(primary) + "<<" + Cut(secondary, room), length);
    }
    return PadName(Cut(primary, length - 3) + "<<" + secondary.front(), length);
}

std::string Td3NameField(std::string_view primary, std::string_view secondary) {
    return NameField(primary, secondary, kNameFieldLength);
}

std::string RussianNameField(std::string_view surname, std::string_view name, std::string_view patronymic) {
    std::string full(surname);
    if (!name.empty()) full.append("<<").append(name);
    if (!patronymic.empty()) full.append("<").append(patronymic);
    if (full.size() <= kNameFieldLength) return PadName(full);
    if (name.empty()) return PadName(Cut(surname, kNameFieldLength));

    // The field starts at line position 6, so a field length n ends at position 5 + n.
    const std::size_t surnameAndName = surname.size() + 2 + name.size();
    if (patronymic.empty()) {
        if (surname.size() + 3 <= kNameFieldLength) return PadName(Cut(full, kNameFieldLength));
        return PadName(std::string(surname.substr(0, kNameFieldLength - 3)) + "<<" + name.front());
    }
    if (surnameAndName <= 37)
        return std::string(surname) + "<<" + std::string(name) + "<" +
               std::string(patronymic.substr(0, kNameFieldLength - surnameAndName - 1));
    if (surname.size() <= 34)
        return std::string(surname) + "<<" + std::string(name.substr(0, 35 - surname.size())) + "<" +
               patronymic.front();
    return std::string(surname.substr(0, 34)) + "<<" + name.front() + "<" + patronymic.front();
}

std::array<std::string, 2> EncodeTd3(const PassportData& data) {
    if (data.documentCode.empty()) throw std::invalid_argument("document code is empty");
    std::string line1 = Slot(data.documentCode, 2, "document code") + Slot(data.issuingState, 3, "issuing state") +
                        Td3NameField(LatinToZone(data.surname), LatinToZone(data.givenNames));

    Sex(data.sex);
    const std::string number = Slot(data.documentNumber, 9, "document number");
    const std::string birth = DateSlot(data.birthDate);
    const std::string expiry = DateSlot(data.expiryDate);
    const std::string optional = Slot(data.optionalData, 14, "optional data");
    const bool optionalEmpty = optional == std::string(14, '<');
    const char optionalCheck = optionalEmpty && !data.emptyOptionalCheckAsZero ? '<' : CheckDigitChar(optional);

    std::string line2 = number + CheckDigitChar(number) + Slot(data.nationality, 3, "nationality") + birth +
                        CheckDigitChar(birth) + data.sex + expiry + CheckDigitChar(expiry) + optional + optionalCheck;
    line2 += CheckDigitChar(Composite(line2));
    return {line1, line2};
}

std::vector<std::string> EncodeZone(DocumentKind kind, const PassportData& data) {
    switch (kind) {
        case DocumentKind::Td3Passport: {
            CodeSlot(data.documentCode, "P", false);
            const auto lines = EncodeTd3(data);
            return {lines[0], lines[1]};
        }
        case DocumentKind::Td1Card: return EncodeTd1(data);
        case DocumentKind::Td2Card: return EncodeTd2(data);
        case DocumentKind::MrvAVisa: return EncodeVisa(data, 44);
        case DocumentKind::MrvBVisa: return EncodeVisa(data, 36);
        case DocumentKind::FrenchIdentityCard: return EncodeFrenchIdentityCard(data);
        case DocumentKind::RussianInternalPassport: break;
    }
    throw std::invalid_argument("the Russian internal passport is written from its own data");
}

std::array<std::string, 2> EncodeRussianInternal(const RussianPassportData& data) {
    if (data.series.size() != 4 || !AllDigits(data.series)) throw std::invalid_argument("series is not 4 digits");
    if (data.number.size() != 6 || !AllDigits(data.number)) throw std::invalid_argument("number is not 6 digits");
    std::string department = data.departmentCode;
    if (department.size() == 7 && department[3] == '-') department.erase(3, 1);
    if (department.size() != 6 || !AllDigits(department)) throw std::invalid_argument("department code is not NNN-NNN");
    if (data.sex != 'M' && data.sex != 'F') throw std::invalid_argument("sex is not M or F");

    const std::string line1 = "PNRUS" + RussianNameField(RussianToZone(data.surname), RussianToZone(data.name),
                                                         RussianToZone(data.patronymic));

    const std::string number = data.series.substr(0, 3) + data.number;
    const std::string birth = DateSlot(data.birthDate);
    const std::string optional = data.series.substr(3, 1) + DateSlot(data.issueDate) + department + "<";
    std::string line2 = number + CheckDigitChar(number) + "RUS" + birth + CheckDigitChar(birth) + data.sex + "<<<<<<" +
                        "<" + optional + CheckDigitChar(optional);
    line2 += CheckDigitChar(Composite(line2));
    return {line1, line2};
}

}  // namespace tescaro::mrz
