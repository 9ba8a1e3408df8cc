#pragma once

// Small helpers of the scanner tests: executable scripts that stand in for the
// scanner, and whether a process still exists.

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <chrono>
#include <thread>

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
// asynchronously once the kernel schedules it, so allow it a moment.
inline bool processIsGone(pid_t pid)
{
    for (int i = 0; i < 200; ++i) {
        if (processIsGoneNow(pid))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace velmora::tests
