#pragma once

// Whether this build runs under a sanitizer (GCC and clang spell it
// differently). Their shadow memory makes memory limits and timings of a
// plain build meaningless: code that sets or checks such bounds asks this.

namespace tescaro {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kUnderSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kUnderSanitizer = true;
#else
inline constexpr bool kUnderSanitizer = false;
#endif
#else
inline constexpr bool kUnderSanitizer = false;
#endif

}  // namespace tescaro
