#pragma once

// Thread locale and 8-bit code pages, the way the Windows kernel offers them,
// with conversions between 8-bit text and UTF-16 done by ICU.
//
// Every thread has its own locale. Until a thread calls SetThreadLocale, its
// locale is the user's default locale and its code page the user's default
// code page, both derived once from the process's POSIX locale.

#include <cstdint>
#include <string>
#include <string_view>

using LCID = std::uint32_t;
using AnsiString = std::string;  // bytes of 8-bit text in some code page
using WideString = std::u16string;  // UTF-16

inline constexpr unsigned CP_UTF8 = 65001;

// Sets the calling thread's locale. Returns false, and changes nothing, for a
// locale id this layer does not know (CodePageOfLocale gives 0 for it).
bool SetThreadLocale(LCID locale);

// The calling thread's locale; before any SetThreadLocale on this thread, the
// user's default locale id (1033 when the POSIX locale names no language we
// know, e.g. C or POSIX).
LCID GetThreadLocale();

// The 8-bit code page of the calling thread: the code page of the locale it
// set, or GetUserDefaultCodePage() when it has set none.
unsigned GetThreadCodePage();

// The user's default code page, read once from the environment the way
// setlocale reads LC_CTYPE (LC_ALL, else LC_CTYPE, else LANG; empty counts as
// unset). A UTF-8 locale, C, POSIX and no locale at all give CP_UTF8; an
// 8-bit locale gives the Windows code page of its language (ru 1251, de 1252,
// pl 1250, ja 932, ...), or of its character set when the language is unknown.
unsigned GetUserDefaultCodePage();

// The Windows ANSI code page of a locale id (1049 -> 1251, 1033 -> 1252, ...);
// 0 when the locale is unknown. The sort-order bits of the id are ignored.
unsigned CodePageOfLocale(LCID locale);

// UTF-16 to 8-bit text in codePage. Never fails on content: a character the
// code page lacks becomes the base letter of its canonical decomposition
// where the code page has that letter (é -> e), else '?'; a surrogate pair the
// page lacks becomes one '?', a lone surrogate '?'.
// Throws std::invalid_argument for a code page this layer does not support.
AnsiString WideToAnsi(std::u16string_view text, unsigned codePage);
AnsiString WideToAnsi(std::u16string_view text);  // in GetThreadCodePage()

// 8-bit text in codePage to UTF-16. A byte the code page leaves undefined
// becomes what ICU's table gives for it (0x98 in 1251 -> U+0098, so every
// byte string of a single-byte page survives a round trip), or U+FFFD where
// the table has nothing; an invalid UTF-8 sequence becomes U+FFFD.
// Throws std::invalid_argument for a code page this layer does not support.
WideString AnsiToWide(std::string_view text, unsigned codePage);
WideString AnsiToWide(std::string_view text);  // in GetThreadCodePage()

// The same conversions, appending to result and reusing its capacity: for
// converting a long text piece by piece into one buffer that is written out
// and cleared between pieces, with no allocation per piece. A piece must not
// end between the two halves of a surrogate pair (nor, for UTF-8 input,
// inside a UTF-8 sequence); each piece converts on its own.
// If it throws, result holds what it held before plus possibly a converted prefix.
void AppendWideToAnsi(std::u16string_view text, unsigned codePage, AnsiString& result);
void AppendAnsiToWide(std::string_view text, unsigned codePage, WideString& result);

// Test seams, for tests only.
// Forgets the calling thread's SetThreadLocale, so it follows the user default again.
void ResetThreadLocaleForTesting();
// Reads the environment again for the user's default locale and code page.
void ReloadUserDefaultCodePageForTesting();
