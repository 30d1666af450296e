#pragma once
// BSTR-like wide strings crossing the object boundary: length-prefixed UTF-16
// with a terminator, allocated by this runtime and freed by whoever receives
// them. A null BSTR counts as the empty string everywhere.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

using OLECHAR = char16_t;
using BSTR = OLECHAR*;

// A new string holding `text` (a copy); the receiver frees it with SysFreeString.
BSTR SysAllocString(std::u16string_view text);
BSTR SysAllocStringLen(const OLECHAR* text, std::uint32_t length);
// Frees a string of this runtime; null is fine.
void SysFreeString(BSTR text) noexcept;
// Length in UTF-16 code units; 0 for null.
std::uint32_t SysStringLen(BSTR text) noexcept;

// How many strings this runtime has handed out and not yet had back, for tests.
std::int64_t SysLiveStringCount() noexcept;

// The text of a string (empty for null), valid while the string lives.
inline std::u16string_view BstrView(BSTR text) noexcept {
    return text == nullptr ? std::u16string_view{} : std::u16string_view(text, SysStringLen(text));
}

// Owns one string; put() frees what it held and returns the out slot.
class Bstr {
public:
    Bstr() noexcept = default;
    explicit Bstr(std::u16string_view text) : text_(SysAllocString(text)) {}
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    Bstr(Bstr&& other) noexcept : text_(other.Detach()) {}
    Bstr& operator=(Bstr&& other) noexcept {
        if (this != &other) {
            Reset();
            text_ = other.Detach();
        }
        return *this;
    }
    ~Bstr() { Reset(); }

    BSTR get() const noexcept { return text_; }
    // Frees what it held, empties itself and returns the slot for an out argument.
    BSTR* put() noexcept {
        Reset();
        return &text_;
    }
    // The text; empty when null.
    std::u16string_view View() const noexcept { return BstrView(text_); }
    std::u16string Text() const { return std::u16string(View()); }
    [[nodiscard]] BSTR Detach() noexcept { return std::exchange(text_, nullptr); }
    void Reset() noexcept { SysFreeString(std::exchange(text_, nullptr)); }

private:
    BSTR text_ = nullptr;
};
