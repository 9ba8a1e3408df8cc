#pragma once

// Whether this test program was built with AddressSanitizer. Its runtime makes
// the code several times slower and maps the shadow memory it checks on first
// use; the few tests that meet either say so where they look at this.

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

} // namespace velmora::tests
