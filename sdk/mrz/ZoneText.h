#pragma once
// The text of zone fields as the decoder reads it: fillers ('<') trimmed, the
// parts a run of fillers separates, and the two halves of the name field. The
// passport generator writes its ground truth with the same rules.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tescaro::mrz {

// `text` without its trailing fillers (empty when it is all fillers).
std::string TrimFillers(std::string_view text);

// The parts of `text` between fillers: a run of fillers separates like one,
// and empty parts (leading or trailing fillers) are dropped.
std::vector<std::string> FillerSeparatedParts(std::string_view text);

// parts[from], parts[from + 1], ... with `separator` between them; empty when
// `from` is past the last part.
std::string JoinParts(const std::vector<std::string>& parts, std::string_view separator, std::size_t from = 0);

// The name field split at its first "<<": the primary identifier before it,
// the secondary after it without leading fillers. Trailing fillers of the
// field are dropped first; with no "<<" it is all primary identifier.
struct NameHalves {
    std::string primary;
    std::string secondary;
};
NameHalves SplitNameField(std::string_view field);

}  // namespace tescaro::mrz
