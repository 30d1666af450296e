#include "sdk/tool/Inputs.h"

#include "sdk/tool/Records.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

namespace tescaro::tool {

namespace {

bool IsFolder(const std::string& path, bool followLink) {
    struct stat status {};
    const int done = followLink ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
    return done == 0 && S_ISDIR(status.st_mode);
}

void FolderUnreadable(const std::string& folder, int error, std::vector<Input>& out) {
    out.push_back({folder, "Не удалось прочитать папку «" + folder + "»: " + std::strerror(error),
                   error == ENOENT ? "FileNotFound" : "FileUnreadable"});
}

void Walk(const std::string& folder, std::vector<Input>& out) {
    // The folder's names, its stream closed before any subfolder is opened:
    // one stream at a time however deep the tree.
    std::vector<std::string> names;
    {
        const std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.c_str()), ::closedir);
        if (!directory) {
            FolderUnreadable(folder, errno, out);
            return;
        }
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(directory.get());
            if (entry == nullptr) {
                // The end, or an error: the names read so far are still walked.
                if (errno != 0) FolderUnreadable(folder, errno, out);
                break;
            }
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    for (const auto& name : names) {
        const std::string path = prefix + name;
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) continue;  // gone since it was listed
        if (S_ISDIR(status.st_mode)) {
            Walk(path, out);
        } else if (S_ISREG(status.st_mode)) {
            out.push_back({path, {}, {}});
        } else if (S_ISLNK(status.st_mode)) {
            struct stat target {};
            if (::stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode)) out.push_back({path, {}, {}});
        }
    }
}

std::optional<std::uint64_t> NumberIn(const char* path) {
    std::ifstream file(path);
    std::string text;
    if (!(file >> text) || text == "max") return std::nullopt;
    try {
        return std::stoull(text);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

std::vector<Input> ListInputs(const std::vector<std::string>& names, bool recursive) {
    std::vector<Input> inputs;
    inputs.reserve(names.size());
    for (const auto& name : names) {
        if (recursive && IsFolder(name, true))
            Walk(name, inputs);
        else
            inputs.push_back({name, {}, {}});
    }
    return inputs;
}

std::optional<std::uint64_t> AvailableMemory() {
    std::optional<std::uint64_t> available;
    std::ifstream meminfo("/proc/meminfo");
    for (std::string key; meminfo >> key;) {
        std::uint64_t kilobytes = 0;
        meminfo >> kilobytes;
        if (key == "MemAvailable:") {
            available = kilobytes * 1024;
            break;
        }
        meminfo.ignore(256, '\n');
    }
    // A control group's limit (cgroup v2, as a container or a systemd unit sets it).
    const auto limit = NumberIn("/sys/fs/cgroup/memory.max");
    const auto used = NumberIn("/sys/fs/cgroup/memory.current");
    if (limit) {
        const std::uint64_t left = used && *used < *limit ? *limit - *used : used ? 0 : *limit;
        available = available ? std::min(*available, left) : left;
    }
    return available;
}

int JobsWithinMemory(int wanted, std::optional<std::uint64_t> available, std::uint64_t perJob) {
    wanted = std::max(wanted, 1);
    if (!available || perJob == 0) return wanted;
    const std::uint64_t fit = *available / perJob;
    return static_cast<int>(std::clamp<std::uint64_t>(fit, 1, static_cast<std::uint64_t>(wanted)));
}

}  // namespace tescaro::tool
