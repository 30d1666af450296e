#include "sdk/modules/PrivateModule.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace tescaro::modules {
namespace {

std::filesystem::path RealPath(const char* path) {
    char resolved[PATH_MAX];
    if (::realpath(path, resolved) == nullptr) return {};
    return resolved;
}

}  // namespace

std::filesystem::path ServiceFolder() {
    // The link map of the binary that holds this function. dladdr's file name
    // for the main program is argv[0], which says nothing reliable (a
    // relative name, or anything the caller chose); the kernel's link to the
    // running executable does. A library's name is the path it was opened
    // by: the COM runtime opens the service by an absolute one. A relative
    // name would depend on the current folder, so it is refused.
    Dl_info info{};
    link_map* map = nullptr;
    const int found =
        ::dladdr1(reinterpret_cast<void*>(&ServiceFolder), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP);
    if (found == 0 || map == nullptr) return {};
    std::filesystem::path binary;
    if (map->l_name == nullptr || map->l_name[0] == '\0')
        binary = RealPath("/proc/self/exe");
    else if (map->l_name[0] == '/')
        binary = RealPath(map->l_name);
    if (binary.empty()) return {};
    return binary.parent_path();
}

PrivateModule::PrivateModule(std::string fileName, int version, std::string part)
    : fileName_(std::move(fileName)), version_(version), part_(std::move(part)) {}

PrivateModule::PrivateModule(std::string fileName, int version, std::string part, std::filesystem::path folder)
    : fileName_(std::move(fileName)), version_(version), part_(std::move(part)), folder_(std::move(folder)) {}

const void* PrivateModule::Table() noexcept {
    std::call_once(loaded_, [this] { Load(); });
    return table_;
}

void PrivateModule::Load() noexcept {
    Find();
    // Told once, at the first use that needed the module: a batch of files of
    // its format gives one line, and each file its own refusal.
    if (table_ == nullptr) std::fprintf(stderr, "tescaro: %s is unavailable: %s\n", part_.c_str(), error_.c_str());
}

void PrivateModule::Find() noexcept {
    try {
        const std::filesystem::path folder = folder_.empty() ? ServiceFolder() : folder_;
        if (folder.empty()) {
            error_ = "module " + fileName_ + ": the service library's own folder cannot be told";
            return;
        }
        const std::filesystem::path path = folder / fileName_;
        // The dynamic loader would wait for ever on a FIFO: only a regular
        // file is handed to it.
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0) {
            const int error = errno;
            error_ = "module " + path.string() + " cannot be loaded: " +
                     (error == ENOENT ? std::string("it is not installed") : std::strerror(error));
            return;
        }
        if (!S_ISREG(status.st_mode)) {
            error_ = "module " + path.string() + " cannot be loaded: it is not a regular file";
            return;
        }
        // Kept loaded for the rest of the process: what it hands out (a
        // window's classes, decoder state) may live until the end.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = ::dlerror();
            error_ = "module " + path.string() + " cannot be loaded: " + (why ? why : "the loader gave no reason");
            return;
        }
        using Entry = const void* (*)();
        const auto entry = reinterpret_cast<Entry>(::dlsym(handle, "TescaroModuleEntry"));
        if (entry == nullptr) {
            // Nothing of the module has been called but its constructors: it may go.
            ::dlclose(handle);
            error_ = "module " + path.string() + " is broken: it has no entry point TescaroModuleEntry";
            return;
        }
        // Once its entry has run, the module stays loaded whatever it answered:
        // what it set up (a toolkit's state, say) may not survive its unloading.
        const void* table = entry();
        if (table == nullptr) {
            error_ = "module " + path.string() + " is broken: its entry point TescaroModuleEntry gave nothing";
        } else if (const int version = *static_cast<const int*>(table); version != version_) {
            error_ = "module " + path.string() + " is of version " + std::to_string(version) + ", not " +
                     std::to_string(version_);
        } else {
            table_ = table;
        }
    } catch (...) {
        // Only string building can throw here, for want of memory.
        table_ = nullptr;
        error_ = "module cannot be loaded: out of memory";
    }
}

}  // namespace tescaro::modules
