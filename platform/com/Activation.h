#pragma once
// Apartments and activation: CoInitialize per thread, the running-object
// table, class factories registered in the process, and in-process servers
// named by registration files.
//
// Registration files: one file per class, named after the braced class id with
// the extension ".server" (for example "{B11EA9F5-...}.server"), holding the
// line
//     InprocServer32=<path of the shared library>
// (a trailing carriage return and blanks are cut). A relative path is taken
// from the file's folder. The folders searched, in order: each folder of the
// environment variable TESCARO_COM_REGISTRY (colon separated), "com-registry"
// beside the running executable, "com-registry" beside the runtime library
// itself (where a client built elsewhere finds the installed services; left
// out when TESCARO_COM_REGISTRY is set, even empty), and the user's
// $XDG_DATA_HOME/tescaro/com-registry (~/.local/share/... when unset). A
// folder the environment names is used only when it is absolute.
//
// The first folder that holds an entry of the file's name decides: an entry
// that is not a regular file (a FIFO, a device, a folder), cannot be read, is
// larger than 64 KiB, or has no server line gives REGDB_E_CLASSNOTREG, and
// no later folder is searched. A library path that is not a regular file, or
// that the loader refuses, gives CO_E_DLLNOTFOUND. Neither is ever opened in
// a way that can wait. Why an entry or a library was refused, with its path,
// goes to standard error. The library is loaded once with dlopen and stays
// loaded; its entry point is
//     extern "C" HRESULT DllGetClassObject(REFCLSID, REFIID, void**);

#include "platform/com/Unknown.h"

#include <filesystem>
#include <string>
#include <vector>

using DWORD = std::uint32_t;

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER;
inline constexpr DWORD REGCLS_MULTIPLEUSE = 1;
inline constexpr DWORD ACTIVEOBJECT_STRONG = 0;

struct IClassFactory : IUnknown {
    static constexpr IID Iid = MakeGuid("{00000001-0000-0000-C000-000000000046}");
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    virtual HRESULT LockServer(int lock) = 0;

protected:
    ~IClassFactory() = default;
};

// Enters the calling thread's apartment: S_OK the first time, S_FALSE when the
// thread is already initialised. `reserved` must be null. Each success is
// matched by one CoUninitialize.
HRESULT CoInitialize(void* reserved = nullptr);
// Leaves one level of the calling thread's apartment; at the last one the
// thread's error object is dropped.
void CoUninitialize() noexcept;
// Whether the calling thread is in an apartment.
bool CoIsInitialized() noexcept;

// The class object of `clsid`: a factory registered in the process first, else
// an in-process server from a registration file. CO_E_NOTINITIALIZED on a
// thread outside an apartment; REGDB_E_CLASSNOTREG when nothing is registered.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* serverInfo, REFIID iid, void** object);
// A new object of `clsid` through its class object, asked for `iid`.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

// Class objects registered by the process itself (tests, local servers).
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags, DWORD* cookie);
HRESULT CoRevokeClassObject(DWORD cookie);

// The running-object table: one object per class id, held by the table.
HRESULT RegisterActiveObject(IUnknown* object, REFCLSID clsid, DWORD flags, DWORD* cookie);
HRESULT RevokeActiveObject(DWORD cookie, void* reserved = nullptr);
// The running object of `clsid` (a new reference), or MK_E_UNAVAILABLE.
HRESULT GetActiveObject(REFCLSID clsid, void* reserved, IUnknown** object);

// The folders searched for registration files, in order (for diagnostics and tests).
std::vector<std::filesystem::path> RegistrationFolders();
