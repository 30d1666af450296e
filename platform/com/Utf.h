#pragma once
// UTF-8 <-> UTF-16 for texts that cross between the runtime's wide strings and
// the project's UTF-8 texts (exception messages, file paths), under the names
// the runtime's callers use. The codec is platform/text's, which the zone's
// transliteration shares: one treatment of malformed input everywhere (each
// malformed piece becomes U+FFFD; see platform/text/Utf8.h).

#include "platform/text/Utf8.h"

using tescaro::text::Utf16ToUtf8;
using tescaro::text::Utf8ToUtf16;
