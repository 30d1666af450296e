// Activation through registration files naming an in-process server library.

#include "platform/com/Activation.h"
#include "platform/com/ComObject.h"
#include "platform/com/Exceptions.h"
#include "tests/com/TestServer.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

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

// What the rows below put under a name: a registration file or a library.
enum class Entry { Fifo, Folder, TextFile };

void Make(Entry kind, const fs::path& path, const std::string& content = {}) {
    switch (kind) {
        case Entry::Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; break;
        case Entry::Folder: fs::create_directory(path); break;
        case Entry::TextFile: std::ofstream(path, std::ios::binary) << content; break;
    }
}

// Ends the test process if activation hangs, rather than the whole test run
// waiting on it.
class HangGuard {
public:
    HangGuard() { ::alarm(20); }
    ~HangGuard() { ::alarm(0); }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;
};

// A second registry folder, searched after the first, that registers every
// class the rows use properly.
class TwoRegistries : public RegistrationFile {
protected:
    void SetUp() override {
        RegistrationFile::SetUp();
        second_ = folder_.string() + "-second";
        fs::create_directory(second_);
        ASSERT_EQ(setenv("TESCARO_COM_REGISTRY", (folder_.string() + ":" + second_.string()).c_str(), 1), 0);
    }
    void TearDown() override {
        fs::remove_all(second_);
        RegistrationFile::TearDown();
    }

    fs::path EntryPath(const CLSID& clsid) const { return folder_ / (FormatGuid(clsid) + ".server"); }
    void RegisterProperly(const CLSID& clsid) {
        std::ofstream(second_ / (FormatGuid(clsid) + ".server")) << "InprocServer32=" << TESCARO_TEST_SERVER_PATH;
    }

    fs::path second_;
};

// A registration entry the first folder holds but that cannot serve: refused
// at once, never opened for reading where that could wait, an error rather
// than a reason to look in the next folder. The path and why go to standard
// error; the status is the one for a class that is not registered.
struct UnusableEntryCase {
    const char* name;
    Entry kind;
    std::string content;
    const char* why;  // in the detail on standard error
};

TEST_F(TwoRegistries, UnusableRegistrationIsAnErrorAndTheNextFolderIsNotSearched) {
    const UnusableEntryCase cases[] = {
        {"a FIFO", Entry::Fifo, {}, "not a regular file"},
        {"a folder", Entry::Folder, {}, "not a regular file"},
        {"an empty file", Entry::TextFile, {}, "is empty"},
        {"a file without the key", Entry::TextFile, "# nothing here\nServer=elsewhere\n", "no InprocServer32"},
        {"a key that names nothing", Entry::TextFile, "InprocServer32= \t\r\n", "no InprocServer32"},
        {"a file too large to be one", Entry::TextFile, std::string(64 * 1024 + 1, '#'), "larger than"},
    };
    const HangGuard guard;
    std::uint16_t row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLSID clsid = MakeGuid("{2C0FFEE0-0000-4000-8000-00000000CD00}");
        clsid.data2 = ++row;
        RegisterProperly(clsid);
        ASSERT_NO_FATAL_FAILURE(Make(c.kind, EntryPath(clsid), c.content));
        testing::internal::CaptureStderr();
        ComPtr<ITestGreeter> greeter;
        const HRESULT created = Create(clsid, greeter);
        const std::string detail = testing::internal::GetCapturedStderr();
        EXPECT_EQ(created, REGDB_E_CLASSNOTREG) << std::hex << created;
        EXPECT_FALSE(greeter);
        EXPECT_NE(detail.find(EntryPath(clsid).string()), std::string::npos) << detail;
        EXPECT_NE(detail.find(c.why), std::string::npos) << detail;
    }
}

// A library path that is not a regular file is refused before the loader
// sees it; one the loader refuses reports the loader's own words.
struct UnusableLibraryCase {
    const char* name;
    Entry kind;
    const char* why;
};

TEST_F(RegistrationFile, UnusableLibraryIsRefusedAndSaysWhy) {
    const UnusableLibraryCase cases[] = {
        {"a FIFO", Entry::Fifo, "not a regular file"},
        {"a folder", Entry::Folder, "not a regular file"},
        {"a file that is no library", Entry::TextFile, "invalid ELF header"},
    };
    const HangGuard guard;
    std::uint16_t row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLSID clsid = MakeGuid("{2C0FFEE0-0000-4000-8000-00000000EF00}");
        clsid.data2 = ++row;
        const fs::path library = folder_ / ("library-" + std::to_string(row) + ".so");
        ASSERT_NO_FATAL_FAILURE(Make(c.kind, library, std::string(1024, 'x')));
        Register(clsid, "InprocServer32=" + library.string() + "\n");
        testing::internal::CaptureStderr();
        ComPtr<ITestGreeter> greeter;
        const HRESULT created = Create(clsid, greeter);
        const std::string detail = testing::internal::GetCapturedStderr();
        EXPECT_EQ(created, CO_E_DLLNOTFOUND) << std::hex << created;
        EXPECT_NE(detail.find(library.string()), std::string::npos) << detail;
        EXPECT_NE(detail.find(c.why), std::string::npos) << detail;
    }
}

TEST_F(RegistrationFile, TrailingCarriageReturnAndBlanksAreCut) {
    for (const std::string ending : {"\r\n", "  \t\r\n", " \t\n", "\r", " "}) {
        SCOPED_TRACE(testing::PrintToString(ending));
        std::string content = std::string("InprocServer32=") + TESCARO_TEST_SERVER_PATH + ending;
        if (ending.back() == '\n') content += "Comment=after the key\r\n";
        Register(TestGreeterClass, content);
        ComPtr<ITestGreeter> greeter;
        ASSERT_EQ(Create(TestGreeterClass, greeter), S_OK);
        EXPECT_EQ(Greeting(*greeter.get()), u"Привет");
    }
}

// Folders the environment names are used only when absolute: a relative one
// would be looked up in whatever folder the program was started from.
TEST_F(RegistrationFile, RelativeFoldersFromTheEnvironmentAreLeftOut) {
    ASSERT_EQ(setenv("TESCARO_COM_REGISTRY", ("relative/registry::" + folder_.string() + ":.").c_str(), 1), 0);
    const char* data = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> previousData = data != nullptr ? std::optional<std::string>(data) : std::nullopt;
    ASSERT_EQ(setenv("XDG_DATA_HOME", "relative/data", 1), 0);

    const auto folders = RegistrationFolders();
    if (previousData)
        setenv("XDG_DATA_HOME", previousData->c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");

    ASSERT_FALSE(folders.empty());
    EXPECT_EQ(folders.front(), folder_);
    for (const auto& folder : folders) EXPECT_TRUE(folder.is_absolute()) << folder;
}

// The runtime's own folder is searched too: a client built elsewhere against
// the development package finds the services installed beside the runtime.
// TESCARO_COM_REGISTRY, even empty, stands in for it: a test sees only what it names.
TEST_F(RegistrationFile, TheRuntimesOwnFolderIsSearchedUnlessTheEnvironmentNamesFolders) {
    Dl_info info{};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&RegistrationFolders), &info), 0);
    const auto registry = std::filesystem::canonical(info.dli_fname).parent_path() / "com-registry";
    const char* named = std::getenv("TESCARO_COM_REGISTRY");
    const std::optional<std::string> previous = named ? std::optional<std::string>(named) : std::nullopt;
    unsetenv("TESCARO_COM_REGISTRY");
    const auto folders = RegistrationFolders();
    ASSERT_EQ(setenv("TESCARO_COM_REGISTRY", "", 1), 0);
    const auto isolated = RegistrationFolders();
    if (previous)
        setenv("TESCARO_COM_REGISTRY", previous->c_str(), 1);
    else
        unsetenv("TESCARO_COM_REGISTRY");
    EXPECT_NE(std::find(folders.begin(), folders.end(), registry), folders.end()) << registry;
    // This test's own executable may lie beside the runtime: then the folder stays, as the one beside it.
    const bool besideExecutable =
        std::filesystem::canonical("/proc/self/exe").parent_path() / "com-registry" == registry;
    EXPECT_EQ(std::find(isolated.begin(), isolated.end(), registry) != isolated.end(), besideExecutable) << registry;
    EXPECT_EQ(isolated.size() + (besideExecutable ? 0 : 1), folders.size());
}

}  // namespace
