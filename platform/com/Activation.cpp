#include "platform/com/Activation.h"

#include "platform/com/ComPtr.h"
#include "platform/com/ErrorInfo.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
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
std::vector<Entry> classObjects;                          // guarded by tablesMutex
std::vector<Entry> runningObjects;                        // guarded by tablesMutex
std::map<std::string, GetClassObjectEntry> loadedServers;  // guarded by tablesMutex; never unloaded
DWORD nextCookie = 1;                                     // guarded by tablesMutex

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

// The server library named by the class's registration file, if any.
std::optional<std::filesystem::path> RegisteredServer(REFCLSID clsid) {
    const std::string fileName = FormatGuid(clsid) + ".server";
    for (const auto& folder : RegistrationFolders()) {
        std::ifstream file(folder / fileName);
        if (!file) continue;
        std::string line;
        while (std::getline(file, line)) {
            constexpr std::string_view key = "InprocServer32=";
            if (line.rfind(key, 0) != 0) continue;
            std::filesystem::path library = line.substr(key.size());
            if (library.is_relative()) library = folder / library;
            return library.lexically_normal();
        }
    }
    return std::nullopt;
}

HRESULT LoadServer(const std::filesystem::path& library, GetClassObjectEntry& entry) {
    std::lock_guard lock(tablesMutex);
    if (const auto found = loadedServers.find(library.string()); found != loadedServers.end()) {
        entry = found->second;
        return S_OK;
    }
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return CO_E_DLLNOTFOUND;
    void* symbol = dlsym(handle, "DllGetClassObject");
    if (symbol == nullptr) {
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

std::vector<std::filesystem::path> RegistrationFolders() {
    std::vector<std::filesystem::path> folders;
    if (const char* list = std::getenv("TESCARO_COM_REGISTRY"); list != nullptr) {
        std::string_view rest = list;
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const auto folder = rest.substr(0, colon);
            if (!folder.empty()) folders.emplace_back(folder);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    if (auto beside = ExecutableFolder(); !beside.empty()) folders.push_back(beside / "com-registry");
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data != '\0')
        folders.push_back(std::filesystem::path(data) / "tescaro" / "com-registry");
    else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        folders.push_back(std::filesystem::path(home) / ".local" / "share" / "tescaro" / "com-registry");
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
        library = RegisteredServer(clsid);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    if (!library) return REGDB_E_CLASSNOTREG;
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
