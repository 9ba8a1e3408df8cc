#pragma once

// Small helpers of the scanner tests: executable scripts that stand in for the
// scanner, and whether a process still exists.

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/types.h>

#include "tests/support/waits.h"

namespace velmora::tests {

inline std::filesystem::path writeScript(const std::filesystem::path& path, const std::string& body)
{
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// True when no process has this id, or only a zombie that nobody reaped yet
// (a grandchild reparented to an init that does not reap is already dead).
inline bool processIsGoneNow(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// A killed grandchild is not ours to wait for: its exit completes
// asynchronously once the kernel schedules it, which a loaded machine may hold up.
inline bool processIsGone(pid_t pid)
{
    return waitUntil([pid] { return processIsGoneNow(pid); }, eventDeadline, std::chrono::milliseconds(10));
}

} // namespace velmora::tests
