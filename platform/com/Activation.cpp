#include "platform/com/Activation.h"

#include "platform/com/ComPtr.h"
#include "platform/com/ErrorInfo.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>

namespace {

// How many CoInitialize calls the calling thread has not yet matched.
thread_local int apartmentDepth = 0;

struct Entry {
    DWORD cookie;
    CLSID clsid;
    ComPtr<IUnknown> object;
};

using GetClassObjectEntry = HRESULT (*)(REFCLSID, REFIID, void**);

// Process-wide tables, all guarded by tablesMutex. Objects are called only
// after the lock is let go: a factory may itself activate other classes.
std::mutex tablesMutex;
std::vector<Entry> classObjects;  // guarded by tablesMutex
std::vector<Entry> runningObjects;  // guarded by tablesMutex
std::map<std::string, GetClassObjectEntry> loadedServers;  // guarded by tablesMutex; never unloaded
DWORD nextCookie = 1;  // guarded by tablesMutex

ComPtr<IUnknown> FindIn(const std::vector<Entry>& table, REFCLSID clsid) {
    for (const auto& entry : table)
        if (entry.clsid == clsid) return entry.object;
    return {};
}

HRESULT Revoke(std::vector<Entry>& table, DWORD cookie) {
    ComPtr<IUnknown> revoked;  // released after the lock is let go
    std::lock_guard lock(tablesMutex);
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (it->cookie == cookie) {
            revoked = std::move(it->object);
            table.erase(it);
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

std::filesystem::path ExecutableFolder() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path{} : self.parent_path();
}

// The folder of the runtime library itself (lib/tescaro when installed), from
// the loader's record of the library holding this code; empty if unknown.
std::filesystem::path RuntimeFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&RuntimeFolder), &info) == 0 || info.dli_fname == nullptr ||
        info.dli_fname[0] != '/')
        return {};
    std::error_code error;
    const auto library = std::filesystem::canonical(info.dli_fname, error);
    return error ? std::filesystem::path{} : library.parent_path();
}

// Registration files are a few lines; anything much larger is not one.
constexpr std::size_t kRegistrationFileLimit = 64 * 1024;
constexpr std::string_view kServerKey = "InprocServer32=";

// The statuses tell the caller what failed; the path and the system's or the
// loader's words for why go to standard error, so a user can see them.
void ReportDetail(const std::filesystem::path& path, std::string_view why) noexcept {
    std::fprintf(stderr, "COM activation: %s: %.*s\n", path.c_str(), static_cast<int>(why.size()), why.data());
}

// Opens `path` for reading when it names a regular file (a symbolic link is
// followed), and never waits: a FIFO, a device or a folder is refused before
// any open for reading, and the open itself does not block, in case the entry
// was replaced after it was looked at; what was opened is checked again.
// Returns the descriptor, or -1 with `why` set; `missing` tells that nothing
// is there at all.
int OpenRegularFile(const std::filesystem::path& path, bool& missing, std::string& why) {
    missing = false;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        missing = errno == ENOENT || errno == ENOTDIR;
        why = std::strerror(errno);
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        why = "not a regular file";
        return -1;
    }
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        why = std::strerror(errno);
        return -1;
    }
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        why = "not a regular file";
        return -1;
    }
    return descriptor;
}

// Up to `limit` bytes of an open file; nullopt when it holds more or cannot be read.
std::optional<std::string> ReadBounded(int descriptor, std::size_t limit, std::string& why) {
    std::string text(limit + 1, '\0');
    std::size_t size = 0;
    while (size < text.size()) {
        const ssize_t got = ::read(descriptor, text.data() + size, text.size() - size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            why = std::strerror(errno);
            return std::nullopt;
        }
        if (got == 0) break;
        size += static_cast<std::size_t>(got);
    }
    if (size > limit) {
        why = "larger than " + std::to_string(limit) + " bytes";
        return std::nullopt;
    }
    text.resize(size);
    return text;
}

// The library of the first InprocServer32 line, trailing carriage return and
// blanks cut; nullopt when there is none or it names nothing.
std::optional<std::string> ServerLine(std::string_view text) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.substr(0, kServerKey.size()) != kServerKey) continue;
        line.remove_prefix(kServerKey.size());
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (line.empty()) return std::nullopt;
        return std::string(line);
    }
    return std::nullopt;
}

// The server library named by the class's registration file. The first
// folder that holds an entry of the file's name decides: an entry there that
// cannot be used (not a regular file, unreadable, too large, empty, or without
// a server line) is REGDB_E_CLASSNOTREG, not a reason to look further.
HRESULT RegisteredServer(REFCLSID clsid, std::optional<std::filesystem::path>& library) {
    library.reset();
    const std::string fileName = FormatGuid(clsid) + ".server";
    for (const auto& folder : RegistrationFolders()) {
        const auto path = folder / fileName;
        bool missing = false;
        std::string why;
        const int descriptor = OpenRegularFile(path, missing, why);
        if (descriptor < 0 && missing) continue;
        if (descriptor < 0) {
            ReportDetail(path, "registration file refused: " + why);
            return REGDB_E_CLASSNOTREG;
        }
        const std::optional<std::string> text = ReadBounded(descriptor, kRegistrationFileLimit, why);
        ::close(descriptor);
        if (!text) {
            ReportDetail(path, "registration file refused: " + why);
            return REGDB_E_CLASSNOTREG;
        }
        const std::optional<std::string> server = ServerLine(*text);
        if (!server) {
            ReportDetail(path, text->empty()
                                   ? "registration file is empty"
                                   : "registration file has no " + std::string(kServerKey) + "<library> line");
            return REGDB_E_CLASSNOTREG;
        }
        std::filesystem::path named = *server;
        if (named.is_relative()) named = folder / named;
        library = named.lexically_normal();
        return S_OK;
    }
    return REGDB_E_CLASSNOTREG;
}

HRESULT LoadServer(const std::filesystem::path& library, GetClassObjectEntry& entry) {
    std::lock_guard lock(tablesMutex);
    if (const auto found = loadedServers.find(library.string()); found != loadedServers.end()) {
        entry = found->second;
        return S_OK;
    }
    // The loader would wait for ever on a FIFO: only a regular file is handed
    // to it. (The loader opens the path again itself; the check guards
    // against a wrong entry, not against a folder an adversary may change.)
    bool missing = false;
    std::string why;
    const int descriptor = OpenRegularFile(library, missing, why);
    if (descriptor < 0) {
        ReportDetail(library, "server library refused: " + why);
        return CO_E_DLLNOTFOUND;
    }
    ::close(descriptor);
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* loaderMessage = dlerror();
        ReportDetail(library, loaderMessage != nullptr ? loaderMessage : "the loader gave no reason");
        return CO_E_DLLNOTFOUND;
    }
    void* symbol = dlsym(handle, "DllGetClassObject");
    if (symbol == nullptr) {
        ReportDetail(library, "server library has no DllGetClassObject");
        dlclose(handle);
        return CO_E_ERRORINDLL;
    }
    entry = reinterpret_cast<GetClassObjectEntry>(symbol);
    loadedServers.emplace(library.string(), entry);
    return S_OK;
}

}  // namespace

HRESULT CoInitialize(void* reserved) {
    if (reserved != nullptr) return E_INVALIDARG;
    return apartmentDepth++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() noexcept {
    if (apartmentDepth == 0) return;
    if (--apartmentDepth == 0) SetErrorInfo(0, nullptr);
}

bool CoIsInitialized() noexcept { return apartmentDepth > 0; }

namespace {
// A folder named by the environment, when it is absolute: a relative one
// would be taken from whatever folder the program was started in.
std::optional<std::filesystem::path> AbsoluteFolder(const char* text) {
    if (text == nullptr || *text != '/') return std::nullopt;
    return std::filesystem::path(text);
}
}  // namespace

std::vector<std::filesystem::path> RegistrationFolders() {
    std::vector<std::filesystem::path> folders;
    if (const char* list = std::getenv("TESCARO_COM_REGISTRY"); list != nullptr) {
        std::string_view rest = list;
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const std::string folder(rest.substr(0, colon));
            if (auto absolute = AbsoluteFolder(folder.c_str())) folders.push_back(std::move(*absolute));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    if (auto beside = ExecutableFolder(); !beside.empty()) folders.push_back(beside / "com-registry");
    // Where the runtime is installed, the services installed with it are
    // registered: clients built elsewhere against the development package
    // find them there. TESCARO_COM_REGISTRY, when set (even empty), stands
    // in for this machine-wide folder: a test or a private setup sees only
    // the registrations it names.
    if (auto runtime = RuntimeFolder(); !runtime.empty() && std::getenv("TESCARO_COM_REGISTRY") == nullptr) {
        auto registry = runtime / "com-registry";
        if (std::find(folders.begin(), folders.end(), registry) == folders.end())
            folders.push_back(std::move(registry));
    }
    if (const auto data = AbsoluteFolder(std::getenv("XDG_DATA_HOME")))
        folders.push_back(*data / "tescaro" / "com-registry");
    else if (const auto home = AbsoluteFolder(std::getenv("HOME")))
        folders.push_back(*home / ".local" / "share" / "tescaro" / "com-registry");
    return folders;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!CoIsInitialized()) return CO_E_NOTINITIALIZED;
    if ((context & CLSCTX_SERVER) == 0) return E_INVALIDARG;

    ComPtr<IUnknown> registered;
    {
        std::lock_guard lock(tablesMutex);
        registered = FindIn(classObjects, clsid);
    }
    if (registered) return registered->QueryInterface(iid, object);

    if ((context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
    std::optional<std::filesystem::path> library;
    try {
        if (const HRESULT found = RegisteredServer(clsid, library); FAILED(found)) return found;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    GetClassObjectEntry entry = nullptr;
    if (const HRESULT loaded = LoadServer(*library, entry); FAILED(loaded)) return loaded;
    return entry(clsid, iid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    ComPtr<IClassFactory> factory;
    if (const HRESULT found = CoGetClassObject(clsid, context, nullptr, IidOf<IClassFactory>(), factory.put_void());
        FAILED(found))
        return found;
    if (!factory) return E_UNEXPECTED;
    return factory->CreateInstance(outer, iid, object);
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD, DWORD, DWORD* cookie) {
    if (factory == nullptr || cookie == nullptr) return E_POINTER;
    *cookie = 0;
    std::lock_guard lock(tablesMutex);
    *cookie = nextCookie++;
    classObjects.push_back({*cookie, clsid, ComPtr<IUnknown>(factory)});
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) { return Revoke(classObjects, cookie); }

HRESULT RegisterActiveObject(IUnknown* object, REFCLSID clsid, DWORD, DWORD* cookie) {
    if (object == nullptr || cookie == nullptr) return E_POINTER;
    *cookie = 0;
    std::lock_guard lock(tablesMutex);
    *cookie = nextCookie++;
    runningObjects.push_back({*cookie, clsid, ComPtr<IUnknown>(object)});
    return S_OK;
}

HRESULT RevokeActiveObject(DWORD cookie, void*) { return Revoke(runningObjects, cookie); }

HRESULT GetActiveObject(REFCLSID clsid, void*, IUnknown** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!CoIsInitialized()) return CO_E_NOTINITIALIZED;
    ComPtr<IUnknown> running;
    {
        std::lock_guard lock(tablesMutex);
        running = FindIn(runningObjects, clsid);
    }
    if (!running) return MK_E_UNAVAILABLE;
    *object = running.Detach();
    return S_OK;
}
