#pragma once

// Windows-1251 text written readably in UTF-8 source and encoded by the
// compiler:
//
//   constexpr auto kNoScanners = "Сканеры не найдены"_cp1251;
//   std::string_view bytes = kNoScanners;   // 18 bytes of Windows-1251
//   AnsiString text = kNoScanners.Ansi();
//
// The operator is consteval: a character that Windows-1251 lacks, or source
// text that is not UTF-8, stops the compilation. The literal must be an
// ordinary string literal and the execution character set UTF-8 (the
// compiler's default).

#include <array>
#include <cstddef>
#include <string_view>

#include "platform/locale/CodePage.h"

namespace tescaro::locale {

static_assert(sizeof("\u0416") == 3 && "\u0416"[0] == '\xD0' && "\u0416"[1] == '\x96',
              "ordinary string literals must be UTF-8 (-fexec-charset=UTF-8)");

// The characters of bytes 0x80-0xFF in Windows-1251; 0 for 0x98, which the
// page leaves undefined. Bytes 0x00-0x7F are ASCII.
inline constexpr std::array<char32_t, 128> kWin1251UpperHalf{
    U'\u0402', U'\u0403', U'\u201A', U'\u0453', U'\u201E', U'\u2026', U'\u2020', U'\u2021',  // 80
    U'\u20AC', U'\u2030', U'\u0409', U'\u2039', U'\u040A', U'\u040C', U'\u040B', U'\u040F',  // 88
    U'\u0452', U'\u2018', U'\u2019', U'\u201C', U'\u201D', U'\u2022', U'\u2013', U'\u2014',  // 90
    0,         U'\u2122', U'\u0459', U'\u203A', U'\u045A', U'\u045C', U'\u045B', U'\u045F',  // 98
    U'\u00A0', U'\u040E', U'\u045E', U'\u0408', U'\u00A4', U'\u0490', U'\u00A6', U'\u00A7',  // A0
    U'\u0401', U'\u00A9', U'\u0404', U'\u00AB', U'\u00AC', U'\u00AD', U'\u00AE', U'\u0407',  // A8
    U'\u00B0', U'\u00B1', U'\u0406', U'\u0456', U'\u0491', U'\u00B5', U'\u00B6', U'\u00B7',  // B0
    U'\u0451', U'\u2116', U'\u0454', U'\u00BB', U'\u0458', U'\u0405', U'\u0455', U'\u0457',  // B8
    U'\u0410', U'\u0411', U'\u0412', U'\u0413', U'\u0414', U'\u0415', U'\u0416', U'\u0417',  // C0
    U'\u0418', U'\u0419', U'\u041A', U'\u041B', U'\u041C', U'\u041D', U'\u041E', U'\u041F',  // C8
    U'\u0420', U'\u0421', U'\u0422', U'\u0423', U'\u0424', U'\u0425', U'\u0426', U'\u0427',  // D0
    U'\u0428', U'\u0429', U'\u042A', U'\u042B', U'\u042C', U'\u042D', U'\u042E', U'\u042F',  // D8
    U'\u0430', U'\u0431', U'\u0432', U'\u0433', U'\u0434', U'\u0435', U'\u0436', U'\u0437',  // E0
    U'\u0438', U'\u0439', U'\u043A', U'\u043B', U'\u043C', U'\u043D', U'\u043E', U'\u043F',  // E8
    U'\u0440', U'\u0441', U'\u0442', U'\u0443', U'\u0444', U'\u0445', U'\u0446', U'\u0447',  // F0
    U'\u0448', U'\u0449', U'\u044A', U'\u044B', U'\u044C', U'\u044D', U'\u044E', U'\u044F',  // F8
};

// The Windows-1251 byte of a character, or -1 when the page lacks it.
constexpr int Win1251ByteOf(char32_t character) noexcept {
    if (character < 0x80) return static_cast<int>(character);
    if (character >= U'\u0410' && character <= U'\u044F') return static_cast<int>(character - 0x0410 + 0xC0);
    for (std::size_t i = 0; i < kWin1251UpperHalf.size(); ++i) {
        if (kWin1251UpperHalf[i] == character && character != 0) return static_cast<int>(0x80 + i);
    }
    return -1;
}

// A string literal as a template argument: its bytes including the terminator.
template <std::size_t N>
struct Utf8Literal {
    char bytes[N]{};
    consteval Utf8Literal(const char (&text)[N]) {  // NOLINT(google-explicit-constructor)
        for (std::size_t i = 0; i < N; ++i) bytes[i] = text[i];
    }
};

// Decodes the UTF-8 character at bytes[position], moving position past it.
// Not a constant expression (so a compile error) for malformed UTF-8.
template <std::size_t N>
consteval char32_t DecodeUtf8(const char (&bytes)[N], std::size_t& position) {
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned lead = byteAt(position);
    std::size_t length = 1;
    char32_t character = lead;
    if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        character = lead & 0x07U;
    } else if (lead >= 0xE0) {
        length = 3;
        character = lead & 0x0FU;
    } else if (lead >= 0xC2 && lead < 0xE0) {
        length = 2;
        character = lead & 0x1FU;
    } else if (lead >= 0x80) {
        throw "malformed UTF-8 in a _cp1251 literal";
    }
    if (position + length > N - 1) throw "malformed UTF-8 in a _cp1251 literal";
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned continuation = byteAt(position + i);
        if ((continuation & 0xC0U) != 0x80U) throw "malformed UTF-8 in a _cp1251 literal";
        character = (character << 6U) | (continuation & 0x3FU);
    }
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (character < kSmallest[length] || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) {
        throw "malformed UTF-8 in a _cp1251 literal";
    }
    position += length;
    return character;
}

// The number of characters, counted as the bytes that do not continue a
// UTF-8 sequence. It never fails, so that malformed text fails later in the
// constructor, where a concept can still catch it.
template <std::size_t N>
consteval std::size_t CountCharacters(const Utf8Literal<N>& literal) {
    std::size_t count = 0;
    for (std::size_t i = 0; i + 1 < N; ++i) {
        if ((static_cast<unsigned char>(literal.bytes[i]) & 0xC0U) != 0x80U) ++count;
    }
    return count;
}

// Windows-1251 bytes made at compile time; also null-terminated.
template <std::size_t Length>
class Win1251Text {
public:
    template <std::size_t N>
    consteval explicit Win1251Text(const Utf8Literal<N>& literal) {
        std::size_t position = 0;
        for (std::size_t i = 0; i < Length; ++i) {
            const int byte = Win1251ByteOf(DecodeUtf8(literal.bytes, position));
            if (byte < 0) throw "character not in Windows-1251 in a _cp1251 literal";
            bytes_[i] = static_cast<char>(byte);
        }
        if (position != N - 1) throw "malformed UTF-8 in a _cp1251 literal";
    }

    constexpr std::string_view View() const noexcept { return {bytes_, Length}; }
    constexpr operator std::string_view() const noexcept { return View(); }  // NOLINT(google-explicit-constructor)
    constexpr const char* CStr() const noexcept { return bytes_; }
    constexpr std::size_t Size() const noexcept { return Length; }
    AnsiString Ansi() const { return AnsiString(View()); }

private:
    char bytes_[Length + 1]{};
};

}  // namespace tescaro::locale

template <tescaro::locale::Utf8Literal Source>
consteval auto operator""_cp1251() {
    return tescaro::locale::Win1251Text<tescaro::locale::CountCharacters(Source)>(Source);
}
