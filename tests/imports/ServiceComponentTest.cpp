// TComTescaroService against the fake service: connecting, forwarding,
// failures, and what it releases when.

#include "Imports/Tescaro_Library_ComSdk_TLB.h"
#include "platform/com/Exceptions.h"
#include "tests/support/FakeServiceTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kNotConnectedAssertion =
    "DefaultInterface is NULL. Component is not connected to Server. You must call 'Connect' or 'ConnectTo' "
    "before this operation (Imports\\Tescaro_Library_ComSdk_TLB, line 7498)";

// One forwarding operation. A getter is given a result location that already
// holds an object (from a fake of its own, so it does not show in the log
// under test) and reports whether the location is empty afterwards, on every
// way out; a plain operation leaves `resultEmpty` as it is.
struct Forwarded {
    const char* name;  // as the fake logs the member: "TescaroService.<name>"
    bool isGetter;
    std::function<void(TComTescaroService&, bool& resultEmpty)> call;
};

template <class Result>
Forwarded Getter(const char* name, void (TComTescaroService::*operation)(ComPtr<Result>&),
                 HRESULT (IComTescaroService::*member)(Result**)) {
    return {name, true, [=](TComTescaroService& component, bool& resultEmpty) {
                ComPtr<Result> result;
                {
                    FakeService elsewhere;
                    (elsewhere.MakeRoot().get()->*member)(result.put());
                }
                resultEmpty = !result;
                struct Report {
                    ComPtr<Result>& result;
                    bool& empty;
                    ~Report() { empty = !result; }
                } report{result, resultEmpty};
                (component.*operation)(result);
            }};
}

const std::vector<Forwarded>& AllForwarded() {
    static const std::vector<Forwarded> all = {
        {"Initialize", false, [](TComTescaroService& c, bool&) { c.Initialize(); }},
        Getter("ScannerService", &TComTescaroService::ScannerService, &IComTescaroService::get_ScannerService),
        Getter("ImageLoader", &TComTescaroService::ImageLoader, &IComTescaroService::get_ImageLoader),
        Getter("Recognizer", &TComTescaroService::Recognizer, &IComTescaroService::get_Recognizer),
        Getter("SettingsFactory", &TComTescaroService::SettingsFactory, &IComTescaroService::get_SettingsFactory),
        Getter("PresetCatalog", &TComTescaroService::PresetCatalog, &IComTescaroService::get_PresetCatalog),
        Getter("JsonSerializer", &TComTescaroService::JsonSerializer, &IComTescaroService::get_JsonSerializer),
        {"Shutdown", false, [](TComTescaroService& c, bool&) { c.Shutdown(); }},
    };
    return all;
}

// The fake's fixture, with an owner for the components under test.
class ServiceComponent : public FakeServiceTest {
protected:
    // The exception a call raises, as "<class>: <message>"; empty when none.
    template <class Call>
    static std::string Raised(Call call) {
        try {
            call();
        } catch (const Exception& error) {
            return std::string(error.ClassName()) + ": " + error.Message();
        }
        return {};
    }

    TComponent owner{nullptr};
};

TEST_F(ServiceComponent, ConstructionAttachesTheClassAndConnectsNothing) {
    TComTescaroService component(&owner);
    EXPECT_EQ(component.Owner(), &owner);
    ASSERT_NE(component.ServerData(), nullptr);
    EXPECT_EQ(component.ServerData()->ClassID, CLASS_ComTescaroService);
    EXPECT_EQ(component.ConnectKind(), TConnectKind::ckRunningOrNew);
    EXPECT_FALSE(component.IsConnected());
    EXPECT_EQ(fake.CreateInstanceCount(), 0);
}

TEST_F(ServiceComponent, FirstForwardedCallConnectsAndTheOthersReuseTheInterface) {
    TComTescaroService component(&owner);
    CallList expected;
    for (const auto& operation : AllForwarded()) {
        bool resultEmpty = true;
        operation.call(component, resultEmpty);
        EXPECT_EQ(resultEmpty, !operation.isGetter) << operation.name;
        expected.push_back(std::string("TescaroService#1.") + operation.name);
    }
    EXPECT_EQ(fake.CreateInstanceCount(), 1);
    CallList calls = fake.Log().Detailed();
    std::erase_if(calls, [](const std::string& call) { return call.ends_with(".FinalRelease"); });
    EXPECT_EQ(calls, expected);
    EXPECT_TRUE(component.IsConnected());
}

TEST_F(ServiceComponent, GetterHandsTheCallerANewReferenceToANewObject) {
    TComTescaroService component(&owner);
    ComPtr<IComRecognizer> first, second;
    component.Recognizer(first);
    component.Recognizer(second);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(fake.Log().Entries(), (CallList{"TescaroService.Recognizer", "TescaroService.Recognizer"}));
}

TEST_F(ServiceComponent, RunningInstanceWinsOverANewOne) {
    fake.RegisterRunningObject();  // TescaroService#1
    TComTescaroService component(&owner);
    component.Initialize();
    EXPECT_EQ(fake.CreateInstanceCount(), 0);
    EXPECT_EQ(fake.Log().Detailed(), (CallList{"TescaroService#1.Initialize"}));
}

TEST_F(ServiceComponent, WithoutARunningInstanceANewOneIsCreatedAndTheLookupsFailureIsNotReported) {
    TComTescaroService component(&owner);
    EXPECT_EQ(Raised([&] { component.Initialize(); }), "");
    EXPECT_EQ(fake.CreateInstanceCount(), 1);
    ComPtr<IErrorInfo> left;
    EXPECT_EQ(GetErrorInfo(0, left.put()), S_FALSE) << "no error info left behind";
}

TEST_F(ServiceComponent, ClassNotRegisteredFailsEveryForwardedCallAndAsksAgainEachTime) {
    fake.RevokeClassFactory();
    for (const auto& folder : RegistrationFolders())
        ASSERT_FALSE(std::filesystem::exists(folder / (FormatGuid(CLASS_ComTescaroService) + ".server")))
            << "a registration of the service is visible to this test in " << folder;
    TComTescaroService component(&owner);
    for (const auto& operation : AllForwarded()) {
        SCOPED_TRACE(operation.name);
        bool resultEmpty = true;
        try {
            operation.call(component, resultEmpty);
            ADD_FAILURE() << "no exception";
        } catch (const EOleException& error) {
            ADD_FAILURE() << "a connection failure is not a member's: " << error.Message();
        } catch (const EOleSysError& error) {
            EXPECT_EQ(error.Message(), "Class not registered");
            EXPECT_EQ(error.ErrorCode(), REGDB_E_CLASSNOTREG) << std::hex << error.ErrorCode();
        }
        EXPECT_TRUE(resultEmpty);
        EXPECT_FALSE(component.IsConnected());
    }
    // Nothing was remembered of the failures: once the class is there, the next call connects.
    fake.RegisterClassFactory();
    component.Initialize();
    EXPECT_EQ(fake.CreateInstanceCount(), 1);
}

TEST_F(ServiceComponent, FailedCreationIsRetriedOnEveryCall) {
    fake.Script().Fail("ClassFactory.CreateInstance", CO_E_SERVER_EXEC_FAILURE, u"ignored by the runtime's check");
    TComTescaroService component(&owner);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        EXPECT_EQ(Raised([&] { component.Initialize(); }), "EOleSysError: Server execution failed");
        EXPECT_EQ(fake.CreateInstanceCount(), attempt);
    }
    EXPECT_TRUE(fake.Log().Entries().empty()) << "the member is not called";
}

TEST_F(ServiceComponent, FailingGetterLeavesTheResultEmptyEvenIfItHeldAReference) {
    for (const auto& operation : AllForwarded()) {
        if (!operation.isGetter) continue;
        SCOPED_TRACE(operation.name);
        const std::string member = std::string("TescaroService.") + operation.name;
        fake.Script().Fail(member, E_FAIL, u"Служба недоступна.\r\n");
        TComTescaroService component(&owner);
        bool resultEmpty = false;
        EXPECT_EQ(Raised([&] { operation.call(component, resultEmpty); }), "EOleException: Служба недоступна");
        EXPECT_TRUE(resultEmpty);
        EXPECT_TRUE(component.IsConnected()) << "a member's failure leaves the component connected";
        fake.Script().rules.clear();
    }
}

TEST_F(ServiceComponent, ResultIsEmptiedBeforeTheMemberIsCalled) {
    TComTescaroService component(&owner);
    ComPtr<IComScannerService> scanners;
    component.ScannerService(scanners);
    const auto mark = fake.Log().Mark();
    component.ScannerService(scanners);
    EXPECT_EQ(fake.Log().Since(mark), (CallList{"ScannerService.FinalRelease", "TescaroService.ScannerService"}));
}

TEST_F(ServiceComponent, FailingOperationGivesTheServersDescription) {
    fake.Script().Fail("TescaroService.Initialize", MakeStatus(0x80040201), u"Лицензия не найдена. ");
    TComTescaroService component(&owner);
    try {
        component.Initialize();
        FAIL() << "no exception";
    } catch (const EOleException& error) {
        EXPECT_EQ(error.Message(), "Лицензия не найдена");
        EXPECT_EQ(error.ErrorCode(), MakeStatus(0x80040201));
    }
    fake.Script().rules.clear();
    component.Initialize();  // still connected: the same root answers
    EXPECT_EQ(fake.Log().Detailed(), (CallList{"TescaroService#1.Initialize", "TescaroService#1.Initialize"}));
}

TEST_F(ServiceComponent, DisconnectTwiceReleasesOnceAndTheNextUseConnectsAnew) {
    TComTescaroService component(&owner);
    component.Disconnect();  // not connected: nothing
    component.Initialize();
    component.Disconnect();
    component.Disconnect();
    EXPECT_EQ(fake.Log().Count("TescaroService.FinalRelease"), 1);
    EXPECT_FALSE(component.IsConnected());
    component.Initialize();
    EXPECT_EQ(fake.CreateInstanceCount(), 2);
    EXPECT_EQ(fake.Log().Detailed(), (CallList{"TescaroService#1.Initialize", "TescaroService#1.FinalRelease",
                                               "TescaroService#2.Initialize"}));
}

TEST_F(ServiceComponent, DestroyingAComponentThatNeverConnectedCreatesNothing) {
    fake.RegisterRunningObject();
    const auto mark = fake.Log().Mark();
    {
        TComponent window(nullptr);
        new TComTescaroService(&window);  // owned and destroyed by the window
        EXPECT_EQ(window.ComponentCount(), 1);
    }
    EXPECT_EQ(fake.CreateInstanceCount(), 0);
    EXPECT_TRUE(fake.Log().Since(mark).empty());
}

TEST_F(ServiceComponent, DestroyingTheOwnerReleasesTheDefaultInterface) {
    {
        TComponent window(nullptr);
        auto* component = new TComTescaroService(&window);
        component->Initialize();
        component->Shutdown();
        EXPECT_EQ(fake.Log().Count("TescaroService.FinalRelease"), 0) << "Shutdown does not disconnect";
    }
    EXPECT_EQ(fake.Log().Entries(),
              (CallList{"TescaroService.Initialize", "TescaroService.Shutdown", "TescaroService.FinalRelease"}));
}

TEST_F(ServiceComponent, ShutdownThenAnotherCallUsesTheSameInterface) {
    TComTescaroService component(&owner);
    ComPtr<IComRecognizer> recognizer;
    component.Initialize();
    component.Shutdown();
    component.Recognizer(recognizer);
    EXPECT_EQ(fake.CreateInstanceCount(), 1);
    EXPECT_EQ(fake.Log().Detailed(),
              (CallList{"TescaroService#1.Initialize", "TescaroService#1.Shutdown", "TescaroService#1.Recognizer"}));
}

TEST_F(ServiceComponent, ObjectWithoutTheDefaultInterfaceIsACastError) {
    struct Source {
        const char* name;
        std::function<void(FakeService&)> prepare;
    };
    const Source sources[] = {
        {"created", [](FakeService& f) { f.Script().rootWithoutServiceInterface = true; }},
        {"running", [](FakeService& f) { f.RegisterRunningObject(FakeService::RootKind::WithoutServiceInterface); }},
    };
    for (const auto& source : sources) {
        SCOPED_TRACE(source.name);
        source.prepare(fake);
        TComTescaroService component(&owner);
        ComPtr<IComImageLoader> loader;
        EXPECT_EQ(Raised([&] { component.ImageLoader(loader); }), "EIntfCastError: Interface not supported");
        EXPECT_FALSE(component.IsConnected());
        EXPECT_FALSE(loader);
        fake.RevokeRunningObject();
    }
}

TEST_F(ServiceComponent, CreationThatGivesNoObjectIsTheNotConnectedAssertion) {
    fake.Script().ReturnNull("ClassFactory.CreateInstance");
    TComTescaroService component(&owner);
    const std::string expected = std::string("EAssertionFailed: ") + kNotConnectedAssertion;
    for (const auto& operation : AllForwarded()) {
        SCOPED_TRACE(operation.name);
        bool resultEmpty = true;
        EXPECT_EQ(Raised([&] { operation.call(component, resultEmpty); }), expected);
        EXPECT_TRUE(resultEmpty);
    }
    EXPECT_EQ(Raised([&] { component.DefaultInterface(); }), expected);
    EXPECT_EQ(fake.CreateInstanceCount(), static_cast<int>(AllForwarded().size()) + 1);
}

TEST_F(ServiceComponent, DefaultInterfaceConnectsAndHandsANewReference) {
    TComTescaroService component(&owner);
    const ComPtr<IComTescaroService> first = component.DefaultInterface();
    const ComPtr<IComTescaroService> second = component.DefaultInterface();
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), second.get());
    component.Disconnect();
    EXPECT_EQ(fake.Log().Count("TescaroService.FinalRelease"), 0) << "the caller's references keep it alive";
}

}  // namespace
