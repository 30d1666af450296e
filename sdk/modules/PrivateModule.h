#pragma once
// The service's private modules: libraries it loads only when a rarely used
// part is first needed (the HEIF and PDF decoders, the scanning utility's
// window), so that starting the service does not load their dependencies.
//
// A module exports one C function, TescaroModuleEntry, taking nothing and
// returning a pointer to its table: a struct of the module's own kind whose
// first member is `int version`.

#include <filesystem>
#include <mutex>
#include <string>

namespace tescaro::modules {

// The folder of the binary that holds this code: the service library's
// (lib/tescaro when installed, bin/ in the build tree), or an executable's
// when the code is linked into one (tests, tools, the fuzzer). Found from the
// code's own address, never from the current folder, a search path or the
// environment. Empty when it cannot be told.
std::filesystem::path ServiceFolder();

// One private module, found by its file name in ServiceFolder() (or in the
// folder given), loaded on the first call of Table() and never unloaded.
// Thread-safe: concurrent first calls load it once, and a failure is kept,
// not retried. Meant as a static object of the code that uses the module.
class PrivateModule {
public:
    // fileName: the library's file name ("libtescaro_heif.so"); version: the
    // table's version this build expects; part: what the module is, for the
    // message ("the HEIF decoder").
    PrivateModule(std::string fileName, int version, std::string part);
    PrivateModule(std::string fileName, int version, std::string part, std::filesystem::path folder);
    PrivateModule(const PrivateModule&) = delete;
    PrivateModule& operator=(const PrivateModule&) = delete;

    // The module's table, or null when the module cannot be loaded, has no
    // entry point, or its table is of another version. Then Error() says why
    // (in English, with the module's path and the dynamic loader's words),
    // and the first call wrote "tescaro: <part> is unavailable: <why>" on
    // standard error.
    const void* Table() noexcept;
    // Why Table() gave null; empty otherwise. Valid once Table() has returned.
    const std::string& Error() const noexcept { return error_; }
    const std::string& FileName() const noexcept { return fileName_; }

private:
    void Load() noexcept;
    void Find() noexcept;

    const std::string fileName_;
    const int version_;
    const std::string part_;
    const std::filesystem::path folder_;  // empty: ServiceFolder()
    std::once_flag loaded_;
    const void* table_ = nullptr;  // written once under loaded_, read-only after
    std::string error_;  // written once under loaded_, read-only after
};

}  // namespace tescaro::modules
