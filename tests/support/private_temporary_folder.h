#pragma once

// Points the temporary folder ($TMPDIR, where retained copies of recovery audio
// go) at a private place for one test, so that the copies of this test, and only
// they, are found there. The previous value comes back when it goes.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/scratch_folder.h"
#include "tests/support/waits.h"

namespace velmora::tests {

class PrivateTemporaryFolder {
public:
    explicit PrivateTemporaryFolder(std::filesystem::path folder) : path(std::move(folder))
    {
        std::filesystem::create_directories(path);
        if (const char* value = std::getenv("TMPDIR"))
            saved = value;
        ::setenv("TMPDIR", path.c_str(), 1);
    }
    ~PrivateTemporaryFolder()
    {
        if (saved)
            ::setenv("TMPDIR", saved->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    PrivateTemporaryFolder(const PrivateTemporaryFolder&) = delete;
    PrivateTemporaryFolder& operator=(const PrivateTemporaryFolder&) = delete;

    std::vector<std::filesystem::path> retainedCopies() const
    {
        std::vector<std::filesystem::path> copies;
        for (const auto& entry : std::filesystem::directory_iterator(path))
            if (entry.path().filename().string().starts_with("velmora-retained-pcm-"))
                copies.push_back(entry.path());
        return copies;
    }

    // Copies are removed by the retained-file worker once released elsewhere.
    bool waitUntilNoCopies() const
    {
        return waitUntil([this] { return retainedCopies().empty(); }, eventDeadline, std::chrono::milliseconds(10));
    }

    std::filesystem::path path;

private:
    std::optional<std::string> saved;
};

// A fresh scratch folder that is the temporary folder while it lives.
struct ScratchTemporaryFolder {
    ScratchFolder scratch;
    PrivateTemporaryFolder temporary{scratch.path};
};

} // namespace velmora::tests
