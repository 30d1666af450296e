#include "sdk/mrz/ZoneText.h"

namespace tescaro::mrz {

std::string TrimFillers(std::string_view text) {
    const auto end = text.find_last_not_of('<');
    return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::vector<std::string> FillerSeparatedParts(std::string_view text) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        if (c == '<') {
            if (!current.empty()) parts.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) parts.push_back(current);
    return parts;
}

std::string JoinParts(const std::vector<std::string>& parts, std::string_view separator, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < parts.size(); ++i) {
        if (i > from) out += separator;
        out += parts[i];
    }
    return out;
}

NameHalves SplitNameField(std::string_view field) {
    const std::string trimmed = TrimFillers(field);
    const auto split = trimmed.find("<<");
    if (split == std::string::npos) return {trimmed, std::string()};
    // A third filler after the "<<" belongs to the gap, not to the secondary
    // identifier.
    const std::string secondary = trimmed.substr(split + 2);
    const auto first = secondary.find_first_not_of('<');
    return {trimmed.substr(0, split), first == std::string::npos ? std::string() : secondary.substr(first)};
}

}  // namespace tescaro::mrz
