#include "tests/support/CallLog.h"

#include <algorithm>

namespace {
constexpr std::string_view kFinalRelease = ".FinalRelease";
}

void CallLog::Record(std::string call, std::string receiver) {
    entries_.push_back({std::move(call), std::move(receiver)});
}

CallList CallLog::Entries() const { return Since(0); }

CallList CallLog::Detailed() const {
    CallList detailed;
    for (const auto& entry : entries_) {
        // The receiver replaces the kind, which is the text before the first '.'.
        const auto dot = entry.call.find('.');
        detailed.push_back(entry.receiver + entry.call.substr(dot));
    }
    return detailed;
}

CallList CallLog::WithoutReleases() const {
    CallList calls;
    for (const auto& entry : entries_)
        if (entry.call.find(kFinalRelease) == std::string::npos) calls.push_back(entry.call);
    return calls;
}

CallList CallLog::Matching(std::string_view prefix) const {
    CallList calls;
    for (const auto& entry : entries_)
        if (std::string_view(entry.call).substr(0, prefix.size()) == prefix) calls.push_back(entry.call);
    return calls;
}

CallList CallLog::Since(std::size_t mark) const {
    CallList calls;
    for (std::size_t i = mark; i < entries_.size(); ++i) calls.push_back(entries_[i].call);
    return calls;
}

int CallLog::Count(std::string_view call) const {
    return static_cast<int>(
        std::count_if(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.call == call; }));
}

bool CallLog::ContainsInOrder(const CallList& expected) const {
    auto wanted = expected.begin();
    for (const auto& entry : entries_)
        if (wanted != expected.end() && entry.call == *wanted) ++wanted;
    return wanted == expected.end();
}

std::string CallLog::Text() const {
    std::string text;
    for (const auto& entry : entries_) text += entry.call + "\n";
    return text;
}
