#include "tests/support/FakeObjects.h"

#include "platform/com/ErrorInfo.h"
#include "platform/com/Utf.h"

#include <atomic>

namespace fake_detail {
namespace {

// Shared by every fake object of the process, so a test can tell that
// everything handed out came back even across several FakeService objects.
std::atomic<std::int64_t> liveObjects{0};

}  // namespace

std::int64_t LiveFakeObjects() noexcept { return liveObjects.load(); }

Outcome ApplyRules(FakeState& state, std::string_view member) {
    const int call = ++state.callCounts[std::string(member)];
    // The last matching rule wins, so a test can override an earlier one.
    for (auto rule = state.script.rules.rbegin(); rule != state.script.rules.rend(); ++rule) {
        if (rule->member != member) continue;
        if (rule->onCall != FakeScript::kEveryCall && rule->onCall != call) continue;
        if (rule->returnNull) return Outcome{false, true, S_OK, std::nullopt};
        return Outcome{true, false, rule->status, rule->description};
    }
    return {};
}

std::string Argument(const IUnknown* object) {
    if (object == nullptr) return "null";
    const auto* fake = dynamic_cast<const FakeObject*>(object);
    return fake == nullptr ? "foreign" : fake->Name();
}

std::string Argument(BSTR text) {
    if (text == nullptr) return "null";
    return std::string("\"").append(Utf16ToUtf8(BstrView(text))).append("\"");
}

std::string Argument(std::int64_t number) { return std::to_string(number); }

BSTR Allocate(const FakeText& text) { return text ? SysAllocString(*text) : nullptr; }

FakeObject::FakeObject(State state, std::string kind, bool logFinalRelease)
    : state_(std::move(state)),
      kind_(std::move(kind)),
      serial_(++state_->serials[kind_]),
      logFinalRelease_(logFinalRelease) {
    ++liveObjects;
}

FakeObject::~FakeObject() {
    --liveObjects;
    if (!logFinalRelease_ && !state_->script.logEveryFinalRelease) return;
    try {
        std::string entry = kind_ + ".FinalRelease";
        if (!CoIsInitialized()) entry += " outside the apartment";
        state_->log.Record(std::move(entry), Name());
    } catch (...) {
        // A log entry lost to a failed allocation shows as a missing entry.
    }
}

std::string FakeObject::Name() const { return kind_ + "#" + std::to_string(serial_); }

HRESULT FakeObject::Enter(std::string_view member, std::string_view arguments, bool hasOutSlot,
                          char separator) noexcept {
    try {
        const std::string name = kind_ + "." + std::string(member);
        std::string entry = name;
        if (separator == '=')
            entry.append("=").append(arguments);
        else if (!arguments.empty())
            entry.append("(").append(arguments).append(")");
        state_->log.Record(std::move(entry), Name());
        if (!hasOutSlot) return E_POINTER;
        const Outcome outcome = ApplyRules(*state_, name);
        if (outcome.returnNull) return kNullObject;
        if (outcome.fail && outcome.description)
            return ReturnError(outcome.status, *outcome.description, GUID_NULL, u"FakeService");
        if (outcome.fail) return outcome.status;
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT FakeObject::Call(std::string_view member, std::string_view arguments) noexcept {
    const HRESULT entered = Enter(member, arguments, true);
    return entered == kNullObject ? S_OK : entered;
}

HRESULT FakeObject::Reserved(std::string_view member) noexcept {
    const HRESULT entered = Enter(member, {}, true);
    return FAILED(entered) ? entered : E_NOTIMPL;
}

HRESULT FakeObject::Put(std::string_view member, std::string_view value) noexcept {
    const HRESULT entered = Enter(member, value, true, '=');
    return entered == kNullObject ? S_OK : entered;
}

HRESULT FakeObject::Text(std::string_view member, BSTR* out, const FakeText& text,
                         std::string_view arguments) noexcept {
    if (out != nullptr) *out = nullptr;
    const HRESULT entered = Enter(member, arguments, out != nullptr);
    if (entered == kNullObject) return S_OK;  // a null string
    if (entered != S_OK) return entered;
    *out = Allocate(text);
    return text && *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

}  // namespace fake_detail
