#include "sdk/mrz/Decoded.h"

#include <utility>

namespace tescaro::mrz {

std::string_view DocumentKindName(DocumentKind kind) {
    switch (kind) {
        case DocumentKind::Td3Passport: return "Td3Passport";
        case DocumentKind::RussianInternalPassport: return "RussianInternalPassport";
        case DocumentKind::Td1Card: return "Td1Card";
        case DocumentKind::Td2Card: return "Td2Card";
        case DocumentKind::MrvAVisa: return "MrvAVisa";
        case DocumentKind::MrvBVisa: return "MrvBVisa";
        case DocumentKind::FrenchIdentityCard: return "FrenchIdentityCard";
    }
    return "Unknown";
}

std::string_view DocumentKindTitle(DocumentKind kind) {
    switch (kind) {
        case DocumentKind::Td3Passport: return "Паспорт (TD3)";
        case DocumentKind::RussianInternalPassport: return "Паспорт гражданина Российской Федерации";
        case DocumentKind::Td1Card: return "Идентификационная карта (TD1)";
        case DocumentKind::Td2Card: return "Идентификационная карта (TD2)";
        case DocumentKind::MrvAVisa: return "Виза (MRV-A)";
        case DocumentKind::MrvBVisa: return "Виза (MRV-B)";
        case DocumentKind::FrenchIdentityCard: return "Национальное удостоверение личности Франции (1988–2021)";
    }
    return "Неизвестный документ";
}

std::string_view StatusName(Status status) {
    switch (status) {
        case Status::Success: return "Success";
        case Status::Partial: return "PartiallyRecognized";
        case Status::Failed: return "NotRecognized";
        case Status::ZoneNotFound: return "ZoneNotFound";
        case Status::UnsupportedLayout: return "UnsupportedLayout";
    }
    return "NotRecognized";
}

Warning MakeWarning(WarningCode code, std::string message) {
    return Warning{std::string(WarningCodeName(code)), std::move(message)};
}

const Field* Decoded::Find(std::string_view key) const {
    for (const auto& field : fields)
        if (field.key == key) return &field;
    return nullptr;
}

Decoded ZoneNotFound() {
    Decoded decoded;
    decoded.status = Status::ZoneNotFound;
    decoded.message = "Машиночитаемая зона на изображении не найдена";
    return decoded;
}

}  // namespace tescaro::mrz
