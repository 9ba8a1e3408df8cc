#pragma once

// This test program started afresh to run one test of its own as a child
// process, instead of a fork of a test that may run other threads by then: a
// fork keeps only the forking thread, and any lock another thread held (the
// allocator's, a library's) stays held in the child for good.

#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace velmora::tests {

inline std::string selfPath()
{
    char buffer[4096];
    const auto length = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

// Starts this program running only `test` ("Suite.Name"), its standard output
// dropped. `settings` ("NAME=value") replace the variables of those names;
// `descriptors` are (from, to) pairs duplicated into the child. -1 when it fails.
inline pid_t startSelf(const std::string& test, const std::vector<std::string>& settings,
                       const std::vector<std::pair<int, int>>& descriptors = {})
{
    const std::string program = selfPath();
    std::string filter = "--gtest_filter=" + test;
    std::vector<std::string> variables = settings;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable(*entry);
        bool replaced = false;
        for (const auto& setting : settings)
            replaced = replaced || variable.rfind(setting.substr(0, setting.find('=') + 1), 0) == 0;
        if (!replaced)
            variables.push_back(variable);
    }
    std::vector<char*> envp;
    for (auto& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(program.c_str()), filter.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    for (const auto& [from, to] : descriptors)
        posix_spawn_file_actions_adddup2(&actions, from, to);
    pid_t child = -1;
    if (::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        child = -1;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

} // namespace velmora::tests
