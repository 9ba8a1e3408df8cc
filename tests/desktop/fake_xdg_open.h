#pragma once

// A stand-in for the desktop's xdg-open: with it first on PATH while a test opens a
// folder, it writes down the arguments it was given instead of starting a file manager.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/desktop/desktop_fixtures.h"

namespace velmora::tests {

class FakeXdgOpen {
public:
    explicit FakeXdgOpen(const std::filesystem::path& folder) : bin(folder / "bin"), record(folder / "arguments.txt")
    {
        std::filesystem::create_directories(bin);
        {
            // Written aside and moved, so that a reader never sees half of it.
            std::ofstream script(bin / "xdg-open");
            script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record.string() << ".part'\n/bin/mv '"
                   << record.string() << ".part' '" << record.string() << "'\n";
        }
        std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    }

    // Runs `action` with only the stand-in on PATH and pumps messages until it has been
    // called; false when it never was.
    template <class Action>
    bool open(Action&& action) const
    {
        const std::string savedPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        ::setenv("PATH", bin.c_str(), 1);
        action();
        const bool called = pumpUntil([this] { return std::filesystem::exists(record); });
        ::setenv("PATH", savedPath.c_str(), 1);
        return called;
    }

    // The arguments of the call, one per entry.
    std::vector<std::string> arguments() const
    {
        std::ifstream in(record);
        std::string line;
        std::getline(in, line);
        std::vector<std::string> result;
        for (int count = std::atoi(line.c_str()); count > 0 && std::getline(in, line); --count)
            result.push_back(line);
        return result;
    }

private:
    std::filesystem::path bin;
    std::filesystem::path record;
};

} // namespace velmora::tests
