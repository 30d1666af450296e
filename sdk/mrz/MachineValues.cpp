#include "sdk/mrz/MachineValues.h"

#include <string_view>

namespace tescaro::mrz {

namespace {

bool Digits(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return !text.empty();
}

// From the display forms FormatDate writes: ДД.ММ.ГГГГ, ММ.ГГГГ, ГГГГ.
std::optional<std::string> IsoDate(std::string_view shown) {
    if (shown.size() == 10 && shown[2] == '.' && shown[5] == '.' && Digits(shown.substr(0, 2)) &&
        Digits(shown.substr(3, 2)) && Digits(shown.substr(6)))
        return std::string(shown.substr(6)) + "-" + std::string(shown.substr(3, 2)) + "-" +
               std::string(shown.substr(0, 2));
    if (shown.size() == 7 && shown[2] == '.' && Digits(shown.substr(0, 2)) && Digits(shown.substr(3)))
        return std::string(shown.substr(3)) + "-" + std::string(shown.substr(0, 2));
    if (shown.size() == 4 && Digits(shown)) return std::string(shown);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> MachineValue(const Field& field) {
    if (field.key.ends_with("_date")) return IsoDate(field.value);
    if (field.key == "sex") {
        if (field.mrzText == "M" || field.mrzText == "F") return field.mrzText;
        if (field.mrzText == "<") return std::string("X");
        return std::nullopt;
    }
    return field.value;
}

}  // namespace tescaro::mrz
