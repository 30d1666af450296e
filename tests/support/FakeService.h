#pragma once
// The scripted fake of the Tescaro service's whole object model, for the
// client's tests.
//
//   FakeService fake;                       // a script with ordinary values
//   fake.Script().fields = {{u"Фамилия", u"ИВАНОВ"}};
//   fake.Script().Fail("PresetCatalog.Group", E_FAIL, u"Каталог пуст");
//   fake.RegisterClassFactory();            // CoCreateInstance now makes fake roots
//   ... drive the client ...
//   EXPECT_EQ(fake.Log().Entries(), (CallList{"TescaroService.Initialize", ...}));
//
// Every interface of the SDK header is implemented; reserved slots are logged
// and answer E_NOTIMPL. Every object-returning member hands out a NEW object,
// so a value fetched anew shows in the log as a new serial. Members read the
// script at the moment they are called, so a test may change it midway.
// Member names in the script are those of CallLog without arguments:
// "RecognizedFieldCollection.Item", "ScanSettings.Resolution". The class
// factory's "ClassFactory.CreateInstance" takes rules too but is not logged;
// CreateInstanceCount() counts it.
//
// Objects keep the script and log alive, so one that outlives its FakeService
// is still safe to call. Single-threaded, like the client.

#include "contract/ObjectModel.h"
#include "platform/com/Activation.h"
#include "platform/com/ComPtr.h"
#include "tests/support/CallLog.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A text the fake hands out: nullopt is a null BSTR, distinct from u"".
using FakeText = std::optional<std::u16string>;

struct FakeField {
    FakeText name;
    FakeText value;
};

struct FakeWarning {
    FakeText code;  // the name of the warning's code
    FakeText message;
};

// What the fake answers. Plain values with ordinary defaults; change what a test needs.
struct FakeScript {
    static constexpr int kEveryCall = 0;

    // RecognizedData.Fields: the items, and Count (fieldCount when set, else
    // the number of items). An index outside the items gives E_INVALIDARG.
    std::vector<FakeField> fields{{u"Surname", u"IVANOV"}, {u"Given names", u"IVAN"}};
    std::optional<std::int32_t> fieldCount;

    // RecognitionDiagnostics.Warnings: the items, and the answers of successive
    // Count calls (the last one repeats; none: the number of items).
    std::vector<FakeWarning> warnings;
    std::vector<std::int32_t> warningCounts;

    FakeText statusName = u"Success";  // RecognitionStatus.Name
    FakeText diagnosticsMessage = u"";  // RecognitionDiagnostics.Message
    std::int64_t elapsedTime = 120;  // RecognitionDiagnostics.ElapsedTime, milliseconds
    std::int64_t allocatedMemory = 1048576;  // RecognitionDiagnostics.AllocatedMemory, bytes

    FakeText json = u"{\"fields\":[]}";  // JsonSerializer.Serialize

    std::int32_t scannerCount = 1;  // ScannerCollection.Count
    FakeText scanStatusCode = u"Success";  // ScanStatus.Code -> ScanStatusCode.Name
    FakeText successCode = u"Success";  // ScanStatusCodes.Success -> ScanStatusCode.Name
    FakeText scanStatusMessage = u"";  // ScanStatus.Message

    // The class factory makes a root that lacks IComTescaroService (it answers
    // IUnknown and IDispatch only).
    bool rootWithoutServiceInterface = false;

    // Every fake object logs "<Kind>.FinalRelease" when its last reference
    // goes, not only the roots and sub-services. The fake objects hold no
    // references to each other, so the entries show when the client let go.
    bool logEveryFinalRelease = false;

    // `member` fails with `status`; with a description the error info carries
    // it (ReturnError), without one the thread's error info is not touched.
    // onCall counts the member's calls from 1 across all objects; kEveryCall: every call.
    void Fail(std::string member, HRESULT status, FakeText description = std::nullopt, int onCall = kEveryCall);
    // `member`, which returns an object, answers S_OK with a null object.
    void ReturnNull(std::string member, int onCall = kEveryCall);

    struct Rule {
        std::string member;
        int onCall;
        bool returnNull;
        HRESULT status;
        FakeText description;
    };
    std::vector<Rule> rules;
};

namespace fake_detail {
struct FakeState;
}

class FakeService {
public:
    FakeService();
    // Revokes what it registered.
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    FakeScript& Script() noexcept;
    CallLog& Log() noexcept;

    // Registers the fake's class factory in the process for CLASS_ComTescaroService
    // (CoRegisterClassObject); in-process factories win over registration files.
    void RegisterClassFactory();
    void RevokeClassFactory() noexcept;
    // How many times the factory's CreateInstance ran.
    int CreateInstanceCount() const noexcept;

    // Registers a new root in the running-object table for the service's
    // class (RegisterActiveObject); the table holds it until revoked.
    enum class RootKind { Service, WithoutServiceInterface };
    void RegisterRunningObject(RootKind kind = RootKind::Service);
    void RevokeRunningObject() noexcept;

    // Both revocations.
    void RevokeAll() noexcept;

    // A new root directly, without the runtime.
    ComPtr<IComTescaroService> MakeRoot();

    // Fake objects alive in the process, of every FakeService; the class factory
    // is not one of them.
    static std::int64_t LiveObjects() noexcept;

private:
    std::shared_ptr<fake_detail::FakeState> state_;
    std::optional<DWORD> factoryCookie_;
    std::optional<DWORD> runningCookie_;
};
