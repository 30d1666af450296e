#include "sdk/modules/PrivateModule.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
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

PrivateModule::PrivateModule(std::string fileName, std::string entryName)
    : fileName_(std::move(fileName)), entryName_(std::move(entryName)) {}

PrivateModule::PrivateModule(std::string fileName, std::string entryName, std::filesystem::path folder)
    : fileName_(std::move(fileName)), entryName_(std::move(entryName)), folder_(std::move(folder)) {}

void* PrivateModule::Entry() noexcept {
    std::call_once(loaded_, [this] { Load(); });
    return entry_;
}

void PrivateModule::Load() noexcept {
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
        void* entry = ::dlsym(handle, entryName_.c_str());
        if (entry == nullptr) {
            error_ = "module " + path.string() + " is broken: it has no entry point " + entryName_;
            ::dlclose(handle);
            return;
        }
        entry_ = entry;
    } catch (...) {
        // Only string building can throw here, for want of memory.
        entry_ = nullptr;
        error_ = "module cannot be loaded: out of memory";
    }
}

}  // namespace tescaro::modules
