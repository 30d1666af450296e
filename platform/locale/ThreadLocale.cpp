// The thread's locale and the user's defaults.

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "platform/locale/CodePage.h"
#include "platform/locale/LocaleTables.h"

namespace {

using tescaro::locale::DefaultsOfPosixLocale;
using tescaro::locale::PosixLocaleDefaults;

// Guard: atomic. The user's defaults, packed as (locale << 32) | code page so
// that a reader never pairs the locale of one load with the code page of
// another; 0 until the environment has been read. Every thread may read it;
// the first reader fills it in, the test seam overwrites it.
std::atomic<std::uint64_t> userDefaults{0};

// Only this thread reads or writes it. 0: the thread has not set a locale.
thread_local LCID threadLocale = 0;

// The name setlocale(LC_CTYPE, "") would use. Reading the variables rather
// than asking setlocale keeps the answer independent of whether the program
// called setlocale and of which locales the machine has installed.
const char* PosixLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);  // NOLINT(concurrency-mt-unsafe): read-only use
        if (value != nullptr && *value != '\0') return value;
    }
    return "";
}

std::uint64_t ReadUserDefaults() {
    const PosixLocaleDefaults defaults = DefaultsOfPosixLocale(PosixLocaleName());
    return (std::uint64_t{defaults.locale} << 32U) | defaults.codePage;
}

std::uint64_t UserDefaults() {
    std::uint64_t value = userDefaults.load(std::memory_order_acquire);
    if (value == 0) {
        // Two threads may both read the environment; they get the same answer
        // and the first one to store wins.
        std::uint64_t expected = 0;
        value = ReadUserDefaults();
        if (!userDefaults.compare_exchange_strong(expected, value, std::memory_order_acq_rel)) {
            value = expected;
        }
    }
    return value;
}

LCID UserDefaultLocale() { return static_cast<LCID>(UserDefaults() >> 32U); }

}  // namespace

bool SetThreadLocale(LCID locale) {
    if (CodePageOfLocale(locale) == 0) return false;
    threadLocale = locale;
    return true;
}

LCID GetThreadLocale() { return threadLocale != 0 ? threadLocale : UserDefaultLocale(); }

unsigned GetThreadCodePage() { return threadLocale != 0 ? CodePageOfLocale(threadLocale) : GetUserDefaultCodePage(); }

unsigned GetUserDefaultCodePage() { return static_cast<unsigned>(UserDefaults() & 0xFFFFFFFFU); }

void ResetThreadLocaleForTesting() { threadLocale = 0; }

void ReloadUserDefaultCodePageForTesting() { userDefaults.store(ReadUserDefaults(), std::memory_order_release); }
