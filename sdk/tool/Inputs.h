#pragma once
// What the tool works through: the names given, folders walked with -r, and
// the memory each recognising thread may need.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tescaro::tool {

struct Input {
    std::string file;  // bytes, as given or as found in a folder
    // Set when the input cannot be worked on (a folder that cannot be read):
    // it becomes a failed record with this text and code.
    std::string error, errorCode;
};

// The inputs in the order given. With `recursive`, a name that is a folder
// (or a link to one) is replaced by the regular files under it, each folder's
// entries in byte order of their names, subfolders where they sort; links to
// folders inside are not followed, and entries that are neither files nor
// folders (devices, FIFOs, sockets) are left out. A folder that cannot be
// read is an input with an error. Without `recursive`, names are kept as they
// are: the service refuses a folder as such.
std::vector<Input> ListInputs(const std::vector<std::string>& names, bool recursive);

// The memory one recognising thread may take at most: the loader's bound for
// the largest page it accepts (about 5 bytes a pixel of 100 megapixels, plus
// 64 MB a page).
inline constexpr std::uint64_t kMemoryPerJob = 5ull * 100'000'000ull + (64ull << 20);

// The memory this process may still take: the system's MemAvailable, and the
// control group's limit less its use when it has one; nullopt when unknown.
std::optional<std::uint64_t> AvailableMemory();

// The threads to run: `wanted` (at least 1), fewer when `available` bytes do
// not hold that many threads' `perJob`, never below 1.
int JobsWithinMemory(int wanted, std::optional<std::uint64_t> available, std::uint64_t perJob = kMemoryPerJob);

}  // namespace tescaro::tool
