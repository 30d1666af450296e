#pragma once
// The service's private modules: libraries it loads only when a rarely used
// part is first needed (the HEIF and PDF decoders, the scanning utility's
// window), so that starting the service does not load their dependencies.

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
// folder given), loaded on the first call of Entry() and never unloaded.
// Thread-safe: concurrent first calls load it once, and a failure is kept,
// not retried. Meant as a static object of the code that uses the module.
class PrivateModule {
public:
    // fileName: the library's file name ("libtescaro_heif.so"); entryName:
    // the C symbol to look up in it.
    PrivateModule(std::string fileName, std::string entryName);
    PrivateModule(std::string fileName, std::string entryName, std::filesystem::path folder);
    PrivateModule(const PrivateModule&) = delete;
    PrivateModule& operator=(const PrivateModule&) = delete;

    // The entry symbol's address, or null when the module cannot be loaded
    // or has no such symbol; then Error() says why (in English, with the
    // module's path and the dynamic loader's words).
    void* Entry() noexcept;
    // Why Entry() gave null; empty otherwise. Valid once Entry() has returned.
    const std::string& Error() const noexcept { return error_; }
    // The file name given.
    const std::string& FileName() const noexcept { return fileName_; }

private:
    void Load() noexcept;

    const std::string fileName_;
    const std::string entryName_;
    const std::filesystem::path folder_;  // empty: ServiceFolder()
    std::once_flag loaded_;
    void* entry_ = nullptr;  // written once under loaded_, read-only after
    std::string error_;  // written once under loaded_, read-only after
};

}  // namespace tescaro::modules
