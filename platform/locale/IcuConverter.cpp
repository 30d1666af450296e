#include "platform/locale/IcuConverter.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include <unicode/ucnv_cb.h>
#include <unicode/unorm2.h>

#include "platform/locale/LocaleTables.h"

namespace tescaro::locale {
namespace {

void ThrowIfFailed(UErrorCode status, const char* what, unsigned codePage) {
    // Warnings such as U_AMBIGUOUS_ALIAS_WARNING are not failures.
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string(what) + " for code page " + std::to_string(codePage) + ": " +
                                 u_errorName(status));
    }
}

// The first code point of c's canonical decomposition (é -> e, Й -> И), or c
// itself when it has none.
UChar32 BaseLetter(UChar32 c) {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
    if (U_FAILURE(status)) return c;
    std::array<UChar, 32> decomposition{};
    const int32_t length =
        unorm2_getDecomposition(nfd, c, decomposition.data(), static_cast<int32_t>(decomposition.size()), &status);
    if (U_FAILURE(status) || length <= 0) return c;
    const UChar lead = decomposition[0];
    if (lead >= 0xD800 && lead <= 0xDBFF && length > 1) {
        return 0x10000 + ((static_cast<UChar32>(lead) - 0xD800) << 10) +
               (static_cast<UChar32>(decomposition[1]) - 0xDC00);
    }
    return lead;
}

// Called by ICU for each character the code page lacks and for each lone
// surrogate; everything else goes through ICU's tables untouched.
void BestFitFromUnicode(const void* context, UConverterFromUnicodeArgs* arguments, const UChar* /*codeUnits*/,
                        int32_t /*length*/, UChar32 codePoint, UConverterCallbackReason reason, UErrorCode* status) {
    if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) {
        return;  // reset, close and clone need nothing from us
    }
    *status = U_ZERO_ERROR;
    if (reason == UCNV_UNASSIGNED) {
        const auto* encodable = static_cast<const USet*>(context);
        const UChar32 base = BaseLetter(codePoint);
        if (base != codePoint && uset_contains(encodable, base) != 0) {
            std::array<UChar, 2> units{};
            int32_t count = 0;
            if (base > 0xFFFF) {
                units[0] = static_cast<UChar>(0xD7C0 + (base >> 10));
                units[1] = static_cast<UChar>(0xDC00 | (base & 0x3FF));
                count = 2;
            } else {
                units[0] = static_cast<UChar>(base);
                count = 1;
            }
            const UChar* source = units.data();
            ucnv_cbFromUWriteUChars(arguments, &source, units.data() + count, 0, status);
            return;
        }
    }
    // One substitute for the whole character: a surrogate pair arrives here
    // once, as one code point.
    ucnv_cbFromUWriteSub(arguments, 0, status);
}

// ICU would write U+001A for an unmapped byte of some single-byte pages;
// U+FFFD says "not a character" on every page alike.
void ReplacementToUnicode(const void* /*context*/, UConverterToUnicodeArgs* arguments, const char* /*codeUnits*/,
                          int32_t /*length*/, UConverterCallbackReason reason, UErrorCode* status) {
    if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) return;
    *status = U_ZERO_ERROR;
    static constexpr UChar kReplacement = 0xFFFD;
    ucnv_cbToUWriteUChars(arguments, &kReplacement, 1, 0, status);
}

// True when ICU maps U+0000-U+007F to the same bytes and back.
bool MapsAsciiToItself(UConverter* converter) {
    std::array<UChar, 128> ascii{};
    for (std::size_t i = 0; i < ascii.size(); ++i) ascii[i] = static_cast<UChar>(i);
    std::array<char, 128 * 4> bytes{};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_fromUChars(converter, bytes.data(), static_cast<int32_t>(bytes.size()), ascii.data(),
                                           static_cast<int32_t>(ascii.size()), &status);
    ucnv_reset(converter);
    if (U_FAILURE(status) || length != static_cast<int32_t>(ascii.size())) return false;
    for (std::size_t i = 0; i < ascii.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i]) != i) return false;
    }
    return true;
}

// Runs the converter over every BMP character (surrogates aside) and every
// byte at once. Each character must give exactly one byte and each byte one
// character, else the page keeps converting through ICU alone.
void ReadSingleByteTables(CodePageConverter& page) {
    UConverter* converter = page.converter.get();
    std::vector<UChar> characters;
    characters.reserve(0x10000);
    for (unsigned c = 0; c < 0x10000; ++c) {
        if (c < 0xD800 || c > 0xDFFF) characters.push_back(static_cast<UChar>(c));
    }
    std::vector<char> bytes(characters.size() + 1);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t byteCount = ucnv_fromUChars(converter, bytes.data(), static_cast<int32_t>(bytes.size()),
                                              characters.data(), static_cast<int32_t>(characters.size()), &status);
    ucnv_reset(converter);
    if (U_FAILURE(status) || static_cast<std::size_t>(byteCount) != characters.size()) return;

    std::array<char, 0x100> everyByte{};
    for (std::size_t b = 0; b < everyByte.size(); ++b) everyByte[b] = static_cast<char>(b);
    std::array<UChar, 0x101> units{};
    const int32_t unitCount = ucnv_toUChars(converter, units.data(), static_cast<int32_t>(units.size()),
                                            everyByte.data(), static_cast<int32_t>(everyByte.size()), &status);
    ucnv_reset(converter);
    if (U_FAILURE(status) || unitCount != static_cast<int32_t>(everyByte.size())) return;

    page.bytesOfCharacters = std::make_unique<std::array<char, 0x10000>>();
    for (std::size_t i = 0; i < characters.size(); ++i) (*page.bytesOfCharacters)[characters[i]] = bytes[i];
    page.charactersOfBytes = std::make_unique<std::array<char16_t, 0x100>>();
    std::copy_n(units.begin(), everyByte.size(), page.charactersOfBytes->begin());
}

std::unique_ptr<CodePageConverter> OpenConverter(unsigned codePage) {
    const std::string_view name = IcuConverterName(codePage);
    if (name.empty()) {
        throw std::invalid_argument("code page " + std::to_string(codePage) + " is not supported");
    }
    auto result = std::make_unique<CodePageConverter>();
    result->codePage = codePage;

    UErrorCode status = U_ZERO_ERROR;
    result->converter.reset(ucnv_open(std::string(name).c_str(), &status));
    ThrowIfFailed(status, "cannot open the ICU converter", codePage);
    UConverter* converter = result->converter.get();

    result->encodable.reset(uset_openEmpty());
    ucnv_getUnicodeSet(converter, result->encodable.get(), UCNV_ROUNDTRIP_AND_FALLBACK_SET, &status);
    ThrowIfFailed(status, "cannot read the character set", codePage);
    uset_freeze(result->encodable.get());

    ucnv_setFallback(converter, 1);
    ucnv_setSubstChars(converter, "?", 1, &status);
    ThrowIfFailed(status, "cannot set the substitute", codePage);
    ucnv_setFromUCallBack(converter, BestFitFromUnicode, result->encodable.get(), nullptr, nullptr, &status);
    ThrowIfFailed(status, "cannot set the best-fit callback", codePage);
    ucnv_setToUCallBack(converter, ReplacementToUnicode, nullptr, nullptr, nullptr, &status);
    ThrowIfFailed(status, "cannot set the replacement callback", codePage);

    const bool standsAlone = ucnv_getType(converter) == UCNV_UTF8 || ucnv_getMaxCharSize(converter) == 1;
    result->asciiTransparent = standsAlone && MapsAsciiToItself(converter);
    if (result->asciiTransparent && ucnv_getMaxCharSize(converter) == 1) ReadSingleByteTables(*result);
    return result;
}

}  // namespace

CodePageConverter& ThreadConverter(unsigned codePage) {
    // A program uses one or two code pages; a short list beats a map.
    thread_local std::vector<std::unique_ptr<CodePageConverter>> converters;
    for (const auto& entry : converters) {
        if (entry->codePage == codePage) return *entry;
    }
    converters.push_back(OpenConverter(codePage));
    return *converters.back();
}

}  // namespace tescaro::locale
