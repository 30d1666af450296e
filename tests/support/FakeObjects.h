#pragma once
// The inside of the fake service: its shared state, the base of every fake
// object, and the functions that make the objects of each area. Not for tests.

#include "platform/com/ComObject.h"
#include "platform/com/ErrorInfo.h"
#include "tests/support/FakeService.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace fake_detail {

// What one FakeService and all the objects it made share.
struct FakeState {
    FakeScript script;
    CallLog log;
    std::map<std::string, int, std::less<>> callCounts;  // by member, for the rules' onCall
    std::map<std::string, int, std::less<>> serials;  // by kind, the last serial given
    int createInstanceCount = 0;
};
using State = std::shared_ptr<FakeState>;

// How the script's rules answer one call.
struct Outcome {
    bool fail = false;
    bool returnNull = false;
    HRESULT status = S_OK;
    FakeText description;
};

// Counts the call of `member` and finds the rule that applies to it.
Outcome ApplyRules(FakeState& state, std::string_view member);

// Fake objects alive in the process.
std::int64_t LiveFakeObjects() noexcept;

// Text of arguments for the log.
std::string Argument(const IUnknown* object);
std::string Argument(BSTR text);
std::string Argument(std::int64_t number);

BSTR Allocate(const FakeText& text);

// Identity, live counting and the member helpers of every fake object. Each
// helper logs the call, applies the script's rules, then does its work; none
// throws.
class FakeObject {
public:
    FakeObject(const FakeObject&) = delete;
    FakeObject& operator=(const FakeObject&) = delete;

    // "Scanner#1".
    std::string Name() const;
    const State& SharedState() const noexcept { return state_; }

protected:
    FakeObject(State state, std::string kind, bool logFinalRelease = false);
    virtual ~FakeObject();

    FakeScript& Script() const noexcept { return state_->script; }

    // An operation without result.
    HRESULT Call(std::string_view member, std::string_view arguments = {}) noexcept;
    // A reserved slot: logged, E_NOTIMPL.
    HRESULT Reserved(std::string_view member) noexcept;
    // A written property: "ScanSettings.Resolution=300".
    HRESULT Put(std::string_view member, std::string_view value) noexcept;
    // A string result.
    HRESULT Text(std::string_view member, BSTR* out, const FakeText& text, std::string_view arguments = {}) noexcept;
    // A number result.
    template <class Number>
    HRESULT Value(std::string_view member, Number* out, Number value, std::string_view arguments = {}) noexcept {
        if (out != nullptr) *out = Number{};
        if (const HRESULT entered = Enter(member, arguments, out != nullptr); entered != S_OK) return entered;
        *out = value;
        return S_OK;
    }
    // An object result made by `make`; an empty result of `make` is an index
    // out of range (E_INVALIDARG).
    template <class Interface, class Make>
    HRESULT Object(std::string_view member, Interface** out, Make make, std::string_view arguments = {}) noexcept {
        if (out != nullptr) *out = nullptr;
        const HRESULT entered = Enter(member, arguments, out != nullptr);
        if (entered == kNullObject) return S_OK;
        if (entered != S_OK) return entered;
        try {
            ComPtr<Interface> made = make();
            if (!made) return ReturnError(E_INVALIDARG, u"Index out of range", IidOf<Interface>());
            *out = made.Detach();
            return S_OK;
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }

private:
    // Not a status any rule returns: the caller answers S_OK with a null object.
    static constexpr HRESULT kNullObject = 2;
    // Logs the call and applies the rules: S_OK to go on, kNullObject, or the
    // failure to return. A null out slot gives E_POINTER after logging.
    HRESULT Enter(std::string_view member, std::string_view arguments, bool hasOutSlot, char separator = '(') noexcept;

    State state_;
    std::string kind_;
    int serial_;
    bool logFinalRelease_;
};

// An object of one interface with the fake's identity.
template <class Interface>
class Fake : public ComObject<Interface>, public FakeObject {
public:
    Fake(State state, std::string kind, bool logFinalRelease = false)
        : FakeObject(std::move(state), std::move(kind), logFinalRelease) {}
};

// Makes a fake object of class Object (count 1, owned by the result), as its interface.
template <class Interface, class Object>
ComPtr<Interface> Make(const State& state) {
    ComPtr<Interface> made;
    made.Attach(new Object(state));
    return made;
}

// The objects of each area, made for a call of another area.
ComPtr<IComTescaroService> MakeServiceRoot(const State& state);
ComPtr<IUnknown> MakeRootWithoutServiceInterface(const State& state);
ComPtr<IComImage> MakeImage(const State& state);
ComPtr<IComRecognitionSettings> MakeRecognitionSettings(const State& state);
ComPtr<IComRecognitionResult> MakeRecognitionResult(const State& state);
ComPtr<IComScannerService> MakeScannerService(const State& state);
ComPtr<IComJsonSerializer> MakeJsonSerializer(const State& state);

}  // namespace fake_detail
