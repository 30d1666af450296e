#pragma once
// Counts and indices of the service's collections: 32-bit signed at the
// interface, sizes inside.

#include "sdk/server/ServiceError.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace tescaro::server {

// The collection's size as the interface gives it (never above INT32_MAX).
template <class Collection>
std::int32_t CountOf(const Collection& items) {
    constexpr auto most = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(items.size() < most ? items.size() : most);
}

// `index` as a position in a collection of `count` items; E_INVALIDARG with
// the valid range when it lies outside. `what` names an item in the genitive
// case ("поля").
inline std::size_t CheckedIndex(std::int32_t index, std::size_t count, std::string_view what) {
    if (index < 0 || static_cast<std::size_t>(index) >= count) {
        std::string text = "Индекс " + std::string(what) + " " + std::to_string(index) + " вне диапазона";
        text += count == 0 ? std::string(": коллекция пуста") : " от 0 до " + std::to_string(count - 1);
        throw ServiceError(E_INVALIDARG, text);
    }
    return static_cast<std::size_t>(index);
}

}  // namespace tescaro::server
