#include "sdk/engine/Pages.h"

#include "sdk/mrz/WarningCode.h"

#include <string>
#include <utility>

namespace tescaro::engine {

mrz::Report RecognizePages(const Engine& engine, const std::vector<PIX*>& pages, int pagesInFile,
                           const mrz::DecodeOptions& options, std::size_t* readPage) {
    std::size_t unused = 0;
    std::size_t& read = readPage != nullptr ? *readPage : unused;
    read = 0;
    mrz::Report first = engine.Recognize(pages.front(), options);
    if (pages.size() == 1 && pagesInFile <= 1) return first;
    const std::string ofPages = " из " + std::to_string(pagesInFile);
    std::int64_t elapsed = first.elapsedMs, allocated = first.allocatedBytes;
    auto withPage = [&](mrz::Report report, std::string message) {
        report.elapsedMs = elapsed;
        report.allocatedBytes = allocated;
        report.decoded.warnings.push_back(mrz::MakeWarning(mrz::WarningCode::Page, std::move(message)));
        return report;
    };
    if (first.zone) return withPage(std::move(first), "Зона прочитана на странице 1" + ofPages + ".");
    for (std::size_t i = 1; i < pages.size(); ++i) {
        mrz::Report report = engine.Recognize(pages[i], options);
        elapsed += report.elapsedMs;
        allocated += report.allocatedBytes;
        if (report.zone) {
            read = i;
            return withPage(std::move(report), "Зона прочитана на странице " + std::to_string(i + 1) + ofPages + ".");
        }
    }
    const std::size_t looked = pages.size();
    return withPage(std::move(first), looked < static_cast<std::size_t>(pagesInFile)
                                          ? "Зона не найдена на первых " + std::to_string(looked) + " страницах" +
                                                ofPages + "; остальные страницы не просматривались."
                                          : "Зона не найдена ни на одной из " + std::to_string(looked) + " страниц.");
}

}  // namespace tescaro::engine
