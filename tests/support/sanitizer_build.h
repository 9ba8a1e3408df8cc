#pragma once

// Whether this test program was built with AddressSanitizer, ThreadSanitizer or the
// undefined-behaviour sanitizer. Their runtimes make the code several times slower and
// map the shadow memory they check on first use; the undefined-behaviour sanitizer checks
// an object's type through a pipe it opens. The few tests that meet one say so where they
// look at this.

namespace velmora::tests {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool addressSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool addressSanitizerBuild = true;
#else
inline constexpr bool addressSanitizerBuild = false;
#endif
#else
inline constexpr bool addressSanitizerBuild = false;
#endif

#if defined(__SANITIZE_THREAD__)
inline constexpr bool threadSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool threadSanitizerBuild = true;
#else
inline constexpr bool threadSanitizerBuild = false;
#endif
#else
inline constexpr bool threadSanitizerBuild = false;
#endif

#if defined(VELMORA_UNDEFINED_SANITIZER)
inline constexpr bool undefinedSanitizerBuild = true;
#else
inline constexpr bool undefinedSanitizerBuild = false;
#endif

} // namespace velmora::tests
