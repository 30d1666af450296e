#include "Truth.h"

#include "sdk/mrz/Transliteration.h"
#include "sdk/mrz/ZoneText.h"

#include <vector>

namespace tescaro::samples {
namespace {

// Dates as the decoder writes them: ДД.ММ.ГГГГ, ММ.ГГГГ or ГГГГ when unknown.
std::string DateValue(const mrz::Date& date) { return mrz::FormatDate(date); }

std::string SexValue(char sex) { return sex == 'M' ? "М" : sex == 'F' ? "Ж" : "не указан"; }

mrz::NameHalves NameHalvesOf(const std::string& line1) {
    return mrz::SplitNameField(std::string_view(line1).substr(5));
}

}  // namespace

Fields Td3Truth(const IcaoPage& page, const ZoneLines& zone) { return IcaoTruth(Format::Td3, page, zone); }

Fields IcaoTruth(Format format, const IcaoPage& page, const ZoneLines& zone) {
    const auto& data = page.data;
    // TD1's name field is its whole third line; elsewhere it follows code and state on line 1.
    const auto [primary, secondary] = format == Format::Td1 ? mrz::SplitNameField(zone[2]) : NameHalvesOf(zone[0]);
    Fields fields = {
        {"document_type", data.documentCode},
        {"issuing_state", data.issuingState},
        {"surname", mrz::JoinParts(mrz::FillerSeparatedParts(primary), " ")},
        {"given_names", mrz::JoinParts(mrz::FillerSeparatedParts(secondary), " ")},
        {"document_number", data.documentNumber},
        {"nationality", data.nationality},
        {"birth_date", DateValue(data.birthDate)},
        {"sex", SexValue(data.sex)},
        {"expiry_date", DateValue(data.expiryDate)},
        {"optional_data", data.optionalData},
    };
    if (format == Format::Td1) fields["optional_data_2"] = data.optionalData2;
    return fields;
}

Fields RussianTruth(const RussianPage& page, const ZoneLines& zone) {
    const auto& data = page.data;
    const auto [primary, secondary] = NameHalvesOf(zone[0]);
    std::vector<std::string> surname;
    for (const auto& part : mrz::FillerSeparatedParts(primary)) surname.push_back(mrz::ZoneToRussian(part));
    std::vector<std::string> given;
    for (const auto& part : mrz::FillerSeparatedParts(secondary)) given.push_back(mrz::ZoneToRussian(part));
    std::string department = data.departmentCode;
    if (department.size() == 6) department.insert(3, 1, '-');
    return {
        {"document_type", "PN"},
        {"issuing_state", "RUS"},
        {"surname", mrz::JoinParts(surname, "-")},
        {"given_names", given.empty() ? "" : given.front()},
        {"patronymic", mrz::JoinParts(given, " ", 1)},
        {"series_number", data.series.substr(0, 2) + " " + data.series.substr(2, 2) + " " + data.number},
        {"nationality", "RUS"},
        {"birth_date", DateValue(data.birthDate)},
        {"sex", SexValue(data.sex)},
        {"issue_date", DateValue(data.issueDate)},
        {"department_code", department},
    };
}

Fields FrenchCardTruth(const IcaoPage& page, const ZoneLines& zone) {
    const auto& data = page.data;
    return {
        {"document_type", "ID"},
        {"issuing_state", "FRA"},
        {"surname", mrz::JoinParts(mrz::FillerSeparatedParts(zone[0].substr(5, 25)), " ")},
        {"issuing_office", data.optionalData},
        {"document_number", data.documentNumber},
        {"given_names", mrz::JoinParts(mrz::FillerSeparatedParts(zone[1].substr(13, 14)), " ")},
        {"birth_date", DateValue(data.birthDate)},
        {"sex", SexValue(data.sex)},
    };
}

}  // namespace tescaro::samples
