#pragma once

// The interpreter that runs the mido scripts beside these tests.

#include <cstdlib>
#include <string>

namespace velmora::tests {

// Debian's interpreter first: python3-mido is a Debian package, and another python3
// earlier on PATH may not see it. Empty when no interpreter has mido.
inline std::string pythonWithMido()
{
    for (const char* candidate : {"/usr/bin/python3", "python3"}) {
        const std::string probe = std::string(candidate) + " -c 'import mido' >/dev/null 2>&1";
        if (std::system(probe.c_str()) == 0)
            return candidate;
    }
    return {};
}

} // namespace velmora::tests
