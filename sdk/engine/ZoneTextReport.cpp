#include "sdk/engine/ZoneTextReport.h"

#include <chrono>
#include <string>
#include <vector>

namespace tescaro::engine {

mrz::Report RecognizeZoneText(std::string_view text, const mrz::DecodeOptions& options) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> lines;
    for (std::size_t begin = 0; begin <= text.size();) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(begin, end - begin));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        begin = end + 1;
    }
    mrz::Report report;
    report.decoded = mrz::DecodeLines(lines, options);
    report.elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    return report;
}

}  // namespace tescaro::engine
