#include "platform/com/WideString.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

// Layout of a string: a 32-bit length in bytes, then the UTF-16 code units,
// then a terminating zero. BSTR points at the first code unit.
namespace {

std::atomic<std::int64_t> liveStrings{0};  // atomic: strings are made on any thread

constexpr std::size_t kPrefix = sizeof(std::uint32_t);

std::uint32_t* PrefixOf(BSTR text) { return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(text) - kPrefix); }

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, std::uint32_t length) {
    if (length > (UINT32_MAX - kPrefix) / sizeof(OLECHAR) - 1) return nullptr;
    const std::size_t bytes = std::size_t{length} * sizeof(OLECHAR);
    auto* block = static_cast<char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
    if (block == nullptr) return nullptr;
    const auto byteLength = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &byteLength, kPrefix);
    auto* units = reinterpret_cast<OLECHAR*>(block + kPrefix);
    if (text != nullptr && length > 0)
        std::memcpy(units, text, bytes);
    else if (length > 0)
        std::memset(units, 0, bytes);
    units[length] = u'\0';
    liveStrings.fetch_add(1, std::memory_order_relaxed);
    return units;
}

BSTR SysAllocString(std::u16string_view text) {
    if (text.size() > UINT32_MAX) return nullptr;
    return SysAllocStringLen(text.data(), static_cast<std::uint32_t>(text.size()));
}

void SysFreeString(BSTR text) noexcept {
    if (text == nullptr) return;
    liveStrings.fetch_sub(1, std::memory_order_relaxed);
    std::free(PrefixOf(text));
}

std::uint32_t SysStringLen(BSTR text) noexcept {
    if (text == nullptr) return 0;
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, PrefixOf(text), kPrefix);
    return bytes / static_cast<std::uint32_t>(sizeof(OLECHAR));
}

std::int64_t SysLiveStringCount() noexcept { return liveStrings.load(std::memory_order_relaxed); }
