#pragma once

// Where a program of the system is found on the PATH, as a shell finds it.

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace velmora::tests {

// The program's full path; empty when no folder of the PATH holds it.
inline std::string programOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = folder + "/" + name;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

} // namespace velmora::tests
