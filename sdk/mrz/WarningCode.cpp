#include "sdk/mrz/WarningCode.h"

namespace tescaro::mrz {

std::string_view WarningCodeName(WarningCode code) {
    switch (code) {
        case WarningCode::CheckDigitMismatch: return "CheckDigitMismatch";
        case WarningCode::CharacterRepaired: return "CharacterRepaired";
        case WarningCode::LowConfidence: return "LowConfidence";
        case WarningCode::StateCodeChosen: return "StateCodeChosen";
        case WarningCode::UnknownStateCode: return "UnknownStateCode";
        case WarningCode::UnknownDocumentCode: return "UnknownDocumentCode";
        case WarningCode::UnexpectedCharacter: return "UnexpectedCharacter";
        case WarningCode::InvalidCharacter: return "InvalidCharacter";
        case WarningCode::InvalidDate: return "InvalidDate";
        case WarningCode::LineLength: return "LineLength";
        case WarningCode::NameMayBeTruncated: return "NameMayBeTruncated";
        case WarningCode::Page: return "Page";
    }
    return "Unknown";
}

}  // namespace tescaro::mrz
