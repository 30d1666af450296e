// Conversions between UTF-16 and 8-bit text.
//
// ICU converts, with the callbacks of IcuConverter.cpp for what a page lacks.
// Its converters run at 100-300 MB/s here, too slow for the 50 MB texts this
// layer must write about as fast as the disk takes them. So:
// - a single-byte page converts by the tables read from its ICU converter
//   (the same bytes ICU and the best-fit callback give), with ASCII copied
//   16 units at a time;
// - UTF-8 copies runs of ASCII the same way and gives only the stretches
//   between them to ICU. A stretch ends where at least kShortestCopiedRun
//   ASCII units begin, always on an ASCII unit, so a surrogate pair or a
//   UTF-8 sequence is never cut and each stretch converts on its own;
// - other pages (double-byte) go to ICU whole.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/locale/CodePage.h"
#include "platform/locale/IcuConverter.h"

namespace {

using tescaro::locale::CodePageConverter;
using tescaro::locale::ThreadConverter;

// Shorter ASCII runs stay inside the stretch given to ICU: one ICU call costs
// about as much as converting a few dozen characters.
constexpr std::size_t kShortestCopiedRun = 32;

// ICU takes at most 2^30 source units and 2^31 target units in one call.
constexpr std::size_t kLargestIcuPiece = std::size_t{1} << 28U;

// Appends to a string, grown geometrically and cut to size at the end. The
// string's existing capacity is reused, so a caller converting piece by
// piece into the same string allocates nothing after the first piece.
template <typename String>
class OutputBuffer {
public:
    using Unit = typename String::value_type;

    OutputBuffer(String& text, std::size_t expectedSize) : text_(text), used_(text.size()) {
        text_.resize(used_ + expectedSize);
    }
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;
    ~OutputBuffer() { text_.resize(used_); }

    Unit* Cursor() { return text_.data() + used_; }
    Unit* Limit() { return text_.data() + text_.size(); }
    void MoveCursorTo(const Unit* cursor) { used_ = static_cast<std::size_t>(cursor - text_.data()); }

    void EnsureRoom(std::size_t count) {
        if (text_.size() - used_ < count) {
            text_.resize(std::max(used_ + count, text_.size() + text_.size() / 2));
        }
    }

private:
    String& text_;
    std::size_t used_;
};

void ThrowOnIcuFailure(UErrorCode status, unsigned codePage) {
    throw std::runtime_error("ICU conversion failed for code page " + std::to_string(codePage) + ": " +
                             u_errorName(status));
}

// Copies the leading ASCII units of [begin, end) as bytes; returns where it stopped.
const char16_t* CopyAsciiPrefix(const char16_t* begin, const char16_t* end, OutputBuffer<AnsiString>& out) {
    out.EnsureRoom(static_cast<std::size_t>(end - begin));
    char* target = out.Cursor();
    const char16_t* source = begin;
#if defined(__SSE2__)
    const __m128i nonAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    while (end - source >= 16) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 8));
        const __m128i highBits = _mm_and_si128(_mm_or_si128(low, high), nonAscii);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(highBits, zero)) != 0xFFFF) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target), _mm_packus_epi16(low, high));
        source += 16;
        target += 16;
    }
#endif
    while (source != end && *source < 0x80) *target++ = static_cast<char>(*source++);
    out.MoveCursorTo(target);
    return source;
}

// Copies the leading ASCII bytes of [begin, end) as UTF-16; returns where it stopped.
const char* CopyAsciiPrefix(const char* begin, const char* end, OutputBuffer<WideString>& out) {
    out.EnsureRoom(static_cast<std::size_t>(end - begin));
    char16_t* target = out.Cursor();
    const char* source = begin;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (end - source >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
        if (_mm_movemask_epi8(bytes) != 0) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 8), _mm_unpackhi_epi8(bytes, zero));
        source += 16;
        target += 16;
    }
#endif
    while (source != end && static_cast<unsigned char>(*source) < 0x80) {
        *target++ = static_cast<char16_t>(*source++);
    }
    out.MoveCursorTo(target);
    return source;
}

bool IsAscii(char16_t unit) { return unit < 0x80; }
bool IsAscii(char byte) { return static_cast<unsigned char>(byte) < 0x80; }

// Where the stretch that starts at begin (a non-ASCII unit) ends: at the
// start of the first run of kShortestCopiedRun ASCII units, or at end.
template <typename Unit>
const Unit* EndOfStretch(const Unit* begin, const Unit* end) {
    std::size_t run = 0;
    for (const Unit* unit = begin; unit != end; ++unit) {
        if (!IsAscii(*unit)) {
            run = 0;
        } else if (++run == kShortestCopiedRun) {
            return unit + 1 - kShortestCopiedRun;
        }
    }
    return end;
}

void FromUnicodeWithIcu(const CodePageConverter& converter, const char16_t* begin, const char16_t* end,
                        OutputBuffer<AnsiString>& out) {
    const auto maxBytes = static_cast<std::size_t>(ucnv_getMaxCharSize(converter.converter.get()));
    const char16_t* source = begin;
    while (true) {
        const char16_t* pieceEnd =
            end - source > static_cast<std::ptrdiff_t>(kLargestIcuPiece) ? source + kLargestIcuPiece : end;
        // Enough for the common case; ICU reports an overflow for the rest.
        out.EnsureRoom(static_cast<std::size_t>(pieceEnd - source) + maxBytes);
        char* target = out.Cursor();
        char* const targetLimit = out.Limit() - out.Cursor() > static_cast<std::ptrdiff_t>(2 * kLargestIcuPiece)
                                      ? target + 2 * kLargestIcuPiece
                                      : out.Limit();
        UErrorCode status = U_ZERO_ERROR;
        ucnv_fromUnicode(converter.converter.get(), &target, targetLimit, &source, pieceEnd, nullptr, pieceEnd == end,
                         &status);
        out.MoveCursorTo(target);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.EnsureRoom(static_cast<std::size_t>(pieceEnd - source) * maxBytes + maxBytes + 16);
            continue;
        }
        if (U_FAILURE(status)) ThrowOnIcuFailure(status, converter.codePage);
        if (source == end) return;
    }
}

void ToUnicodeWithIcu(const CodePageConverter& converter, const char* begin, const char* end,
                      OutputBuffer<WideString>& out) {
    const char* source = begin;
    while (true) {
        const char* pieceEnd =
            end - source > static_cast<std::ptrdiff_t>(kLargestIcuPiece) ? source + kLargestIcuPiece : end;
        out.EnsureRoom(static_cast<std::size_t>(pieceEnd - source) + 2);
        char16_t* target = out.Cursor();
        char16_t* const targetLimit = out.Limit() - out.Cursor() > static_cast<std::ptrdiff_t>(2 * kLargestIcuPiece)
                                          ? target + 2 * kLargestIcuPiece
                                          : out.Limit();
        UErrorCode status = U_ZERO_ERROR;
        ucnv_toUnicode(converter.converter.get(), &target, targetLimit, &source, pieceEnd, nullptr, pieceEnd == end,
                       &status);
        out.MoveCursorTo(target);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.EnsureRoom(2 * static_cast<std::size_t>(pieceEnd - source) + 16);
            continue;
        }
        if (U_FAILURE(status)) ThrowOnIcuFailure(status, converter.codePage);
        if (source == end) return;
    }
}

bool IsLeadSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsTrailSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// One unit through the table, or a surrogate: a pair is one character no
// single-byte page has and a lone surrogate is none at all, both '?'.
// Returns the next unit to read.
const char16_t* FromUnicodeOneByTable(const std::array<char, 0x10000>& bytesOf, const char16_t* source,
                                      const char16_t* end, char*& target) {
    const char16_t unit = *source++;
    if (unit < 0xD800 || unit > 0xDFFF) {
        *target++ = bytesOf[unit];
        return source;
    }
    if (IsLeadSurrogate(unit) && source != end && IsTrailSurrogate(*source)) ++source;
    *target++ = '?';
    return source;
}

void FromUnicodeByTable(const CodePageConverter& converter, std::u16string_view text, AnsiString& result) {
    const std::array<char, 0x10000>& bytesOf = *converter.bytesOfCharacters;
    OutputBuffer<AnsiString> out(result, text.size());  // never more bytes than units
    const char16_t* source = text.data();
    const char16_t* const end = source + text.size();
    char* target = out.Cursor();
#if defined(__SSE2__)
    const __m128i nonAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i surrogateBits = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
    const __m128i zero = _mm_setzero_si128();
    while (end - source >= 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, nonAscii), zero)) == 0xFFFF) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(target), _mm_packus_epi16(units, units));
            source += 8;
            target += 8;
        } else if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, surrogateBits), surrogate)) == 0) {
            // Eight independent lookups gathered into one word and stored once.
            const auto byteAt = [&](int i) -> std::uint64_t { return static_cast<unsigned char>(bytesOf[source[i]]); };
            const std::uint64_t eight = byteAt(0) | (byteAt(1) << 8U) | (byteAt(2) << 16U) | (byteAt(3) << 24U) |
                                        (byteAt(4) << 32U) | (byteAt(5) << 40U) | (byteAt(6) << 48U) |
                                        (byteAt(7) << 56U);
            std::memcpy(target, &eight, sizeof eight);
            source += 8;
            target += 8;
        } else {
            source = FromUnicodeOneByTable(bytesOf, source, end, target);
        }
    }
#endif
    while (source != end) source = FromUnicodeOneByTable(bytesOf, source, end, target);
    out.MoveCursorTo(target);
}

void ToUnicodeByTable(const CodePageConverter& converter, std::string_view text, WideString& result) {
    const std::array<char16_t, 0x100>& charactersOf = *converter.charactersOfBytes;
    OutputBuffer<WideString> out(result, text.size());
    const auto* source = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = source + text.size();
    char16_t* target = out.Cursor();
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (end - source >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
        if (_mm_movemask_epi8(bytes) == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(target), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 8), _mm_unpackhi_epi8(bytes, zero));
        } else {
#pragma GCC unroll 16
            for (int i = 0; i < 16; ++i) target[i] = charactersOf[source[i]];
        }
        source += 16;
        target += 16;
    }
#endif
    while (source != end) *target++ = charactersOf[*source++];
    out.MoveCursorTo(target);
}

}  // namespace

void AppendWideToAnsi(std::u16string_view text, unsigned codePage, AnsiString& result) {
    CodePageConverter& converter = ThreadConverter(codePage);
    if (converter.bytesOfCharacters) {
        FromUnicodeByTable(converter, text, result);
        return;
    }
    ucnv_resetFromUnicode(converter.converter.get());
    OutputBuffer<AnsiString> out(result, text.size());
    const char16_t* source = text.data();
    const char16_t* const end = source + text.size();
    if (!converter.asciiTransparent) {
        FromUnicodeWithIcu(converter, source, end, out);
        return;
    }
    while (source != end) {
        source = CopyAsciiPrefix(source, end, out);
        if (source == end) break;
        const char16_t* stretchEnd = EndOfStretch(source, end);
        FromUnicodeWithIcu(converter, source, stretchEnd, out);
        source = stretchEnd;
    }
}

void AppendAnsiToWide(std::string_view text, unsigned codePage, WideString& result) {
    CodePageConverter& converter = ThreadConverter(codePage);
    if (converter.charactersOfBytes) {
        ToUnicodeByTable(converter, text, result);
        return;
    }
    ucnv_resetToUnicode(converter.converter.get());
    OutputBuffer<WideString> out(result, text.size());
    const char* source = text.data();
    const char* const end = source + text.size();
    if (!converter.asciiTransparent) {
        ToUnicodeWithIcu(converter, source, end, out);
        return;
    }
    while (source != end) {
        source = CopyAsciiPrefix(source, end, out);
        if (source == end) break;
        const char* stretchEnd = EndOfStretch(source, end);
        ToUnicodeWithIcu(converter, source, stretchEnd, out);
        source = stretchEnd;
    }
}

AnsiString WideToAnsi(std::u16string_view text, unsigned codePage) {
    AnsiString result;
    AppendWideToAnsi(text, codePage, result);
    return result;
}

AnsiString WideToAnsi(std::u16string_view text) { return WideToAnsi(text, GetThreadCodePage()); }

WideString AnsiToWide(std::string_view text, unsigned codePage) {
    WideString result;
    AppendAnsiToWide(text, codePage, result);
    return result;
}

WideString AnsiToWide(std::string_view text) { return AnsiToWide(text, GetThreadCodePage()); }
