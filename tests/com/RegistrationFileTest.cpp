// Activation through registration files naming an in-process server library.

#include "platform/com/Activation.h"
#include "platform/com/ComObject.h"
#include "platform/com/Exceptions.h"
#include "tests/com/TestServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A fresh registry folder for each test, searched first through TESCARO_COM_REGISTRY.
class RegistrationFile : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tescaro-registry-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        ASSERT_EQ(setenv("TESCARO_COM_REGISTRY", folder_.c_str(), 1), 0);
    }
    void TearDown() override {
        unsetenv("TESCARO_COM_REGISTRY");
        fs::remove_all(folder_);
    }

    void Register(const CLSID& clsid, const std::string& content) {
        std::ofstream(folder_ / (FormatGuid(clsid) + ".server")) << content;
    }

    fs::path folder_;
};

HRESULT Create(const CLSID& clsid, ComPtr<ITestGreeter>& greeter) {
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<ITestGreeter>(), greeter.put_void());
}

std::u16string Greeting(ITestGreeter& greeter) {
    Bstr greeting;
    EXPECT_EQ(greeter.Greet(greeting.put()), S_OK);
    return greeting.Text();
}

TEST_F(RegistrationFile, NamesTheLibraryThatIsLoadedAndAsked) {
    Register(TestGreeterClass, std::string("# the test server\nInprocServer32=") + TESCARO_TEST_SERVER_PATH + "\n");
    EXPECT_EQ(RegistrationFolders().front(), folder_);
    const auto stringsBefore = SysLiveStringCount();
    {
        ComPtr<ITestGreeter> greeter;
        ASSERT_EQ(Create(TestGreeterClass, greeter), S_OK);
        ASSERT_TRUE(greeter);
        // The server's strings come from the same runtime, so the caller can free them.
        EXPECT_EQ(Greeting(*greeter.get()), u"Привет");
    }
    EXPECT_EQ(SysLiveStringCount(), stringsBefore);
}

TEST_F(RegistrationFile, RelativePathIsTakenFromTheFilesFolder) {
    const auto relative = fs::relative(TESCARO_TEST_SERVER_PATH, folder_);
    ASSERT_TRUE(relative.is_relative());
    Register(TestGreeterClass, "InprocServer32=" + relative.string() + "\n");
    ComPtr<ITestGreeter> greeter;
    ASSERT_EQ(Create(TestGreeterClass, greeter), S_OK);
    EXPECT_EQ(Greeting(*greeter.get()), u"Привет");
}

struct FailureCase {
    const char* name;
    std::optional<std::string> file;  // nullopt: no registration file at all
    HRESULT expected;
};

TEST_F(RegistrationFile, FailuresCarryTheirStatus) {
    const FailureCase cases[] = {
        {"no file", std::nullopt, REGDB_E_CLASSNOTREG},
        {"a file without the server line", "Server=elsewhere\n", REGDB_E_CLASSNOTREG},
        {"a library that does not exist", "InprocServer32=/nonexistent/libnothing.so\n", CO_E_DLLNOTFOUND},
        {"a library without the entry point", std::string("InprocServer32=") + TESCARO_COM_RUNTIME_PATH,
         CO_E_ERRORINDLL},
        {"a server that does not serve the class", std::string("InprocServer32=") + TESCARO_TEST_SERVER_PATH,
         CLASS_E_CLASSNOTAVAILABLE},
    };
    // Each row its own class, so no row finds another's file.
    std::uint16_t row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLSID clsid = MakeGuid("{2C0FFEE0-0000-4000-8000-00000000AB00}");
        clsid.data2 = ++row;
        if (c.file) Register(clsid, *c.file);
        ComPtr<ITestGreeter> greeter;
        const HRESULT created = Create(clsid, greeter);
        EXPECT_EQ(created, c.expected) << std::hex << created;
        EXPECT_EQ(greeter.get(), nullptr);
    }
}

TEST_F(RegistrationFile, ClassNotRegisteredReadsAsTheSystemSaysIt) {
    ComPtr<ITestGreeter> greeter;
    try {
        OleCheck(Create(MakeGuid("{2C0FFEE0-FFFF-4000-8000-00000000AB00}"), greeter));
        FAIL() << "no exception";
    } catch (const EOleSysError& error) {
        EXPECT_EQ(error.ErrorCode(), REGDB_E_CLASSNOTREG);
        EXPECT_EQ(error.Message(), "Class not registered");
    }
}

// A factory registered by the process is found before any file.
class ProcessFactory final : public ComObject<IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown*, REFIID, void** object) override {
        *object = nullptr;
        ++created;
        return E_ABORT;
    }
    HRESULT LockServer(int) override { return S_OK; }
    int created = 0;
};

TEST_F(RegistrationFile, FactoryRegisteredInTheProcessWinsOverTheFile) {
    Register(TestGreeterClass, std::string("InprocServer32=") + TESCARO_TEST_SERVER_PATH);
    const auto factory = MakeComObject<ProcessFactory>();
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(TestGreeterClass, factory.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    ComPtr<ITestGreeter> greeter;
    EXPECT_EQ(Create(TestGreeterClass, greeter), E_ABORT);
    EXPECT_EQ(factory->created, 1);
    ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG) << "a cookie is revoked once";
    EXPECT_EQ(Create(TestGreeterClass, greeter), S_OK) << "after revoking, the file serves again";
}

}  // namespace
