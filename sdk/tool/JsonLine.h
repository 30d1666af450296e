#pragma once
// The lines of --jsonl: one compact JSON object a file.

#include <string>
#include <string_view>

namespace tescaro::tool {

// {"file":<file>,"result":<resultJson>}. `resultJson` must be one line of
// valid JSON (the service's compact format); it is put in as it is.
std::string ResultLine(std::string_view file, std::string_view resultJson);

// {"file":<file>,"error":<description>}.
std::string ErrorLine(std::string_view file, std::string_view description);

// `text` as a JSON string literal, quotes included. Bytes that are not valid
// UTF-8 become U+FFFD, so the line stays valid JSON whatever a file name holds.
std::string JsonString(std::string_view text);

}  // namespace tescaro::tool
