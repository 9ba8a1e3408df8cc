#pragma once

// A size in MiB read from an environment variable, so that a long run can use
// larger files than the default; the default when it is unset or empty.

#include <cstdint>
#include <cstdlib>

namespace velmora::bench {

inline std::uint64_t mebibytesSetting(const char* variable, std::uint64_t defaultMebibytes)
{
    const char* text = std::getenv(variable);
    return (text && *text ? std::strtoull(text, nullptr, 10) : defaultMebibytes) * 1'048'576;
}

} // namespace velmora::bench
