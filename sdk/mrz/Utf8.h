#pragma once
// UTF-8 and letter case for the transliteration tables. The codec is
// platform/text's, shared with the runtime: the tables drop U+FFFD, so how
// many replacements a malformed piece gives never shows in a zone.

#include "platform/text/Utf8.h"

namespace tescaro::mrz {

using text::AppendUtf8;
using text::DecodeUtf8;

// Upper case for the Latin, Latin-1, Latin Extended-A and Cyrillic letters the
// tables know; other code points come back unchanged.
char32_t ToUpperLetter(char32_t cp);

}  // namespace tescaro::mrz
