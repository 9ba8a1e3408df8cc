#pragma once

// Points $HOME, $XDG_CONFIG_HOME and $XDG_RUNTIME_DIR at private folders for the length of
// a test that starts the program's desktop: its launch marker, settings, recent projects, recovery
// copy and single-instance socket are then the test's own. A marker another session
// left unclean would otherwise make the start ask "Start Velmora safely?" before any
// window opens, and a clean shutdown would overwrite the user's own marker.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/scratch_folder.h"

namespace velmora::tests {

// One environment variable set for a scope; the previous value (or none) comes back.
class ScopedEnvironmentValue {
public:
    ScopedEnvironmentValue(std::string name_, const std::string& value) : name(std::move(name_))
    {
        if (const char* previous = std::getenv(name.c_str()))
            saved = previous;
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~ScopedEnvironmentValue()
    {
        if (saved)
            ::setenv(name.c_str(), saved->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    ScopedEnvironmentValue(const ScopedEnvironmentValue&) = delete;
    ScopedEnvironmentValue& operator=(const ScopedEnvironmentValue&) = delete;

private:
    std::string name;
    std::optional<std::string> saved;
};

struct PrivateUserFolders {
    ScratchFolder scratch;
    const std::filesystem::path home = made(scratch.path / "home");
    const std::filesystem::path runtime = made(scratch.path / "run");
    const std::filesystem::path config = made(home / ".config");
    ScopedEnvironmentValue homeValue{"HOME", home.string()};
    ScopedEnvironmentValue configValue{"XDG_CONFIG_HOME", config.string()};
    ScopedEnvironmentValue runtimeValue{"XDG_RUNTIME_DIR", runtime.string()};

private:
    static std::filesystem::path made(const std::filesystem::path& folder)
    {
        std::filesystem::create_directories(folder);
        return folder;
    }
};

} // namespace velmora::tests
